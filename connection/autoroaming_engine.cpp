#include "connection/autoroaming_engine.h"

CAutoroamingEngine::CAutoroamingEngine(IConnectionHost& host, const ConnectionConfig& config, CWiFiAdapter& adapter,
                                       CWiMAXEngine& wimax, IAutoroamingEngineNotifier* notifier)
    : m_notifier(notifier),
      m_timer(std::make_unique<CTimerTask>()),
      m_probe(std::make_unique<CConnectionInstance>(host, config, adapter, wimax,
                                                    static_cast<IConnectionInstanceCallback*>(this))) {
    m_probeReady = m_probe->Start();  // tried again when roaming starts
}

CAutoroamingEngine::~CAutoroamingEngine() {
    Shutdown();
    m_probe.reset();
}

void CAutoroamingEngine::Shutdown() {
    Stop();
    std::unique_ptr<CTimerTask> timer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        timer.swap(m_timer);
    }
    timer.reset();  // joins the timer's thread
    m_probe->Shutdown();
}

void CAutoroamingEngine::Start(const std::vector<TConnectionEntry>& candidates) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_timer) return;
    // A probe that cannot run would leave roaming armed but never probing.
    if (!m_probeReady) m_probeReady = m_probe->Start();
    if (!m_probeReady) return;
    ++m_generation;
    m_candidates = candidates;
    m_cursor = 0;
    m_armed = true;
    m_timer->Start(kRoundMs, this);
}

void CAutoroamingEngine::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_generation;
        m_armed = false;
        if (m_timer) m_timer->Stop();
    }
    // Outside the engine's lock: the probe's threads take that lock to report.
    m_probe->Stop();
}

bool CAutoroamingEngine::IsArmed() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_armed;
}

void CAutoroamingEngine::OnTimer() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_armed) return;
        m_cursor = 0;
    }
    ProbeNext();
}

void CAutoroamingEngine::ProbeNext() {
    TConnectionEntry next;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_armed) return;
        if (m_cursor >= m_candidates.size()) {
            if (m_timer) m_timer->Start(kRoundMs, this);
            return;
        }
        next = m_probing = m_candidates[m_cursor++];
        generation = m_generation;
    }
    m_probe->Connect(next, true, false);
    bool stoppedMeanwhile;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        stoppedMeanwhile = generation != m_generation && !m_armed;
    }
    if (stoppedMeanwhile) m_probe->Stop();  // a Stop that came before this probe began
}

void CAutoroamingEngine::OnConnectResult(bool connected) {
    TConnectionEntry found;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_armed) return;
        if (connected) {
            m_armed = false;
            found = m_probing;
        }
    }
    if (!connected) {
        ProbeNext();
        return;
    }
    m_notifier->OnBetterConnection(found);
}
