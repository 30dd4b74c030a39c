#include "foundation/thread.h"

#include "platform/base/clock.h"
#include "platform/base/log.h"

namespace {
constexpr size_t kStackBytes = 100000;

plat::ThreadPriority ToPlatformPriority(int level) {
    switch (level) {
    case 0: return plat::ThreadPriority::TimeCritical;
    case 1: return plat::ThreadPriority::Highest;
    case 3: return plat::ThreadPriority::Lowest;
    default: return plat::ThreadPriority::Normal;
    }
}
}  // namespace

// ---- CThread

CThread::CThread() : started_(false, false) {}

CThread::~CThread() = default;

bool CThread::Start() {
    if (!thread_.Start([this] { ThreadProc(); }, kStackBytes)) return false;
    hasThread_ = true;
    // The thread exists, so it will run: wait for it without a limit. A limit on the platform clock
    // would report a running thread as failed when a test moves the clock, and nobody would join it.
    running_ = started_.Wait(plat::kInfinite);
    return running_;
}

void CThread::ThreadProc() {
    threadId_ = plat::Thread::CurrentId();
    started_.Set();
    Run();
    running_ = false;
}

bool CThread::Wait(uint32_t ms) {
    if (!hasThread_) return true;
    if (!thread_.Join(ms)) return false;
    hasThread_ = false;
    return true;
}

void CThread::SetPriority(int level) { thread_.SetPriority(ToPlatformPriority(level)); }

// ---- CTask

CTask::CTask() : wakeEvent_(new CSyncEvent(false, false)) {}

CTask::CTask(WStringView eventName)
    : wakeEvent_(new CSyncEvent(false, false)), namedEvent_(new CSyncEvent(false, false, eventName)) {}

CTask::~CTask() {
    delete wakeEvent_;
    delete namedEvent_;
}

bool CTask::Start(ITaskCallback* client) {
    client_ = client;
    taskRunning_ = true;
    if (!CThread::Start()) {
        taskRunning_ = false;
        return false;
    }
    return true;
}

void CTask::Signal() {
    if (taskRunning_) wakeEvent_->Set();
}

void CTask::Stop() {
    if (taskRunning_) {
        taskRunning_ = false;
        wakeEvent_->Set();
        CThread::Wait(plat::kInfinite);
    }
    client_ = nullptr;
}

void CTask::SetPriority(int level) {
    priority_ = level;
    CThread::SetPriority(level);
}

void CTask::Run() {
    std::vector<CSyncEvent*> events{wakeEvent_};
    if (namedEvent_) events.push_back(namedEvent_);
    uint32_t wait = plat::kInfinite;
    while (taskRunning_) {
        int index = 0;
        const bool woken = CSyncEvent::WaitForAny(events, index, wait);
        lastWake_ = !woken ? TimedOut : index == 0 ? Signalled : NamedEvent;
        // The events are manual-reset: clear them before calling the client, so that a signal
        // arriving while the client runs wakes the next wait at once.
        for (CSyncEvent* e : events) e->Reset();
        if (taskRunning_) wait = client_->OnTask();
    }
}

// ---- CTimerTask

CTimerTask::CTimerTask() : task_(new CTask()) { Construct(); }

CTimerTask::CTimerTask(WStringView eventName) : task_(new CTask(eventName)) { Construct(); }

void CTimerTask::Construct() { taskStarted_ = task_->Start(this); }

bool CTimerTask::EnsureThread() {
    // A thread that could not start is tried again when the timer is armed, and reported when it
    // still cannot: an armed timer never waits on a thread that does not exist.
    if (!taskStarted_) taskStarted_ = task_->Start(this);
    if (!taskStarted_) plat::log::Warn("timer", "its thread cannot start; the timer will not fire");
    return taskStarted_;
}

CTimerTask::~CTimerTask() {
    task_->Stop();
    delete task_;
}

void CTimerTask::Start(uint32_t interval, ITimerTaskCallback* client) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!EnsureThread()) return;
        interval_ = interval;
        client_ = client;
        state_ = Armed;
    }
    task_->Signal();
}

void CTimerTask::Stop() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        state_ = Cancelled;
    }
    task_->Signal();
}

CTimerTask::State CTimerTask::GetState() const {
    std::lock_guard<std::mutex> lock(lock_);
    return state_;
}

uint32_t CTimerTask::OnTask() {
    ITimerTaskCallback* fire = nullptr;
    {
        std::lock_guard<std::mutex> lock(lock_);
        switch (state_) {
        case Armed:
            state_ = Waiting;
            deadline_ = interval_ == plat::kInfinite ? UINT64_MAX : plat::NowMs() + interval_;
            return interval_;
        case Waiting: {
            // A wake by a Start or Stop that the armed pass already took is no expiry: wait on
            // for the rest of the interval.
            const uint64_t now = plat::NowMs();
            if (task_->GetLastWake() == CTask::Signalled && now < deadline_) {
                return deadline_ == UINT64_MAX ? plat::kInfinite : static_cast<uint32_t>(deadline_ - now);
            }
            // Idle before the client runs: a restart from OnTimer or from another thread during
            // the call is kept and handled at the next wake-up.
            state_ = Idle;
            fire = client_;
            break;
        }
        case Cancelled:
        case Idle: state_ = Idle; return plat::kInfinite;
        }
    }
    if (fire) fire->OnTimer();
    return plat::kInfinite;
}
