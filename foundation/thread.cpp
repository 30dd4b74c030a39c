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

CThread::CThread() : m_started(false, false) {}

CThread::~CThread() = default;

bool CThread::Start() {
    if (!m_thread.Start([this] { ThreadProc(); }, kStackBytes)) return false;
    m_hasThread = true;
    // The thread exists, so it will run: wait for it without a limit. A limit on the platform clock
    // would report a running thread as failed when a test moves the clock, and nobody would join it.
    m_running = m_started.Wait(plat::kInfinite);
    return m_running;
}

void CThread::ThreadProc() {
    m_threadId = plat::Thread::CurrentId();
    m_started.Set();
    Run();
    m_running = false;
}

bool CThread::Wait(uint32_t ms) {
    if (!m_hasThread) return true;
    if (!m_thread.Join(ms)) return false;
    m_hasThread = false;
    return true;
}

void CThread::SetPriority(int level) { m_thread.SetPriority(ToPlatformPriority(level)); }

// ---- CTask

CTask::CTask() : m_wakeEvent(new CSyncEvent(false, false)) {}

CTask::CTask(WStringView eventName)
    : m_wakeEvent(new CSyncEvent(false, false)), m_namedEvent(new CSyncEvent(false, false, eventName)) {}

CTask::~CTask() {
    delete m_wakeEvent;
    delete m_namedEvent;
}

bool CTask::Start(ITaskCallback* client) {
    m_client = client;
    m_taskRunning = true;
    if (!CThread::Start()) {
        m_taskRunning = false;
        return false;
    }
    return true;
}

void CTask::Signal() {
    if (m_taskRunning) m_wakeEvent->Set();
}

void CTask::Stop() {
    if (m_taskRunning) {
        m_taskRunning = false;
        m_wakeEvent->Set();
        CThread::Wait(plat::kInfinite);
    }
    m_client = nullptr;
}

void CTask::SetPriority(int level) {
    m_priority = level;
    CThread::SetPriority(level);
}

void CTask::Run() {
    std::vector<CSyncEvent*> events{m_wakeEvent};
    if (m_namedEvent) events.push_back(m_namedEvent);
    uint32_t wait = plat::kInfinite;
    while (m_taskRunning) {
        int index = 0;
        const bool woken = CSyncEvent::WaitForAny(events, index, wait);
        m_lastWake = !woken ? TimedOut : index == 0 ? Signalled : NamedEvent;
        // The events are manual-reset: clear them before calling the client, so that a signal
        // arriving while the client runs wakes the next wait at once.
        for (CSyncEvent* e : events) e->Reset();
        if (m_taskRunning) wait = m_client->OnTask();
    }
}

// ---- CTimerTask

CTimerTask::CTimerTask() : m_task(new CTask()) { Construct(); }

CTimerTask::CTimerTask(WStringView eventName) : m_task(new CTask(eventName)) { Construct(); }

void CTimerTask::Construct() { m_taskStarted = m_task->Start(this); }

bool CTimerTask::EnsureThread() {
    // A thread that could not start is tried again when the timer is armed, and reported when it
    // still cannot: an armed timer never waits on a thread that does not exist.
    if (!m_taskStarted) m_taskStarted = m_task->Start(this);
    if (!m_taskStarted) plat::log::Warn("timer", "its thread cannot start; the timer will not fire");
    return m_taskStarted;
}

CTimerTask::~CTimerTask() {
    m_task->Stop();
    delete m_task;
}

void CTimerTask::Start(uint32_t interval, ITimerTaskCallback* client) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!EnsureThread()) return;
        m_interval = interval;
        m_client = client;
        m_state = Armed;
    }
    m_task->Signal();
}

void CTimerTask::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_state = Cancelled;
    }
    m_task->Signal();
}

CTimerTask::State CTimerTask::GetState() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state;
}

uint32_t CTimerTask::OnTask() {
    ITimerTaskCallback* fire = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        switch (m_state) {
        case Armed:
            m_state = Waiting;
            m_deadline = m_interval == plat::kInfinite ? UINT64_MAX : plat::NowMs() + m_interval;
            return m_interval;
        case Waiting: {
            // A wake by a Start or Stop that the armed pass already took is no expiry: wait on
            // for the rest of the interval.
            const uint64_t now = plat::NowMs();
            if (m_task->GetLastWake() == CTask::Signalled && now < m_deadline) {
                return m_deadline == UINT64_MAX ? plat::kInfinite : static_cast<uint32_t>(m_deadline - now);
            }
            // Idle before the client runs: a restart from OnTimer or from another thread during
            // the call is kept and handled at the next wake-up.
            m_state = Idle;
            fire = m_client;
            break;
        }
        case Cancelled:
        case Idle: m_state = Idle; return plat::kInfinite;
        }
    }
    if (fire) fire->OnTimer();
    return plat::kInfinite;
}
