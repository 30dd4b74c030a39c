/*
 * Passes commands from pushing threads to one worker through a locked list of owned pointers. A
 * push appends and then signals; the worker's pass pops one command at a time, runs it outside the
 * lock and deletes it. Stopping ends the pass between commands.
 */
#include "engine/command_queue.h"

#include "platform/base/types.h"

CCommandQueue::~CCommandQueue() {
    // The worker must be joined before the rest is freed, so it cannot run a command during the
    // cleanup.
    Stop();
    DropAll();
}

bool CCommandQueue::Start(ICommandHandler* handler) {
    handler_ = handler;
    stopping_ = false;
    if (!worker_.Start(this)) return false;
    worker_.SetPriority(1);
    worker_.Signal();  // commands pushed before the start run now
    return true;
}

void CCommandQueue::Stop() {
    // Set before the join, so the worker leaves its loop instead of draining the queue.
    stopping_ = true;
    worker_.Stop();
}

void CCommandQueue::Push(CCommand* command) {
    if (!command) return;
    {
        CScopedLock lock(lock_);
        pending_.push_back(command);
    }
    worker_.Signal();
}

CCommand* CCommandQueue::Pop() {
    CScopedLock lock(lock_);
    if (pending_.empty()) return nullptr;
    CCommand* command = pending_.front();
    pending_.pop_front();
    return command;
}

void CCommandQueue::DropAll() {
    CScopedLock lock(lock_);
    for (CCommand* command : pending_) delete command;
    pending_.clear();
}

size_t CCommandQueue::GetCount() {
    CScopedLock lock(lock_);
    return pending_.size();
}

uint32_t CCommandQueue::OnTask() {
    while (!stopping_) {
        CCommand* command = Pop();
        if (!command) break;
        command->Execute(handler_);  // the lock is not held: a handler may push
        delete command;
    }
    return plat::kInfinite;
}
