#include "engine/command_queue.h"

#include "platform/base/types.h"

CCommandQueue::~CCommandQueue() {
    Stop();
    DropAll();
}

bool CCommandQueue::Start(ICommandHandler* handler) {
    m_handler = handler;
    m_stopping = false;
    if (!m_worker.Start(this)) return false;
    m_worker.SetPriority(1);
    m_worker.Signal();  // commands pushed before the start run now
    return true;
}

void CCommandQueue::Stop() {
    m_stopping = true;
    m_worker.Stop();
}

void CCommandQueue::Push(CCommand* command) {
    if (!command) return;
    {
        CScopedLock lock(m_lock);
        m_pending.push_back(command);
    }
    m_worker.Signal();
}

CCommand* CCommandQueue::Pop() {
    CScopedLock lock(m_lock);
    if (m_pending.empty()) return nullptr;
    CCommand* command = m_pending.front();
    m_pending.pop_front();
    return command;
}

void CCommandQueue::DropAll() {
    CScopedLock lock(m_lock);
    for (CCommand* command : m_pending) delete command;
    m_pending.clear();
}

size_t CCommandQueue::GetCount() {
    CScopedLock lock(m_lock);
    return m_pending.size();
}

uint32_t CCommandQueue::OnTask() {
    while (!m_stopping) {
        CCommand* command = Pop();
        if (!command) break;
        command->Execute(m_handler);  // the lock is not held: a handler may push
        delete command;
    }
    return plat::kInfinite;
}
