/*
 * Tries a list of candidate connections one after another on a probe instance of its own and stops
 * at the first that works. OnTimer rewinds the list and calls ProbeNext, which connects the probe;
 * the answer returns through OnConnectResult, which either moves to the next candidate or hands
 * over the find. The list, the cursor and the armed flag are shared under lock_, which is released
 * before the probe's Connect and Stop and before the notifier is called.
 */
#include "connection/autoroaming_engine.h"

CAutoroamingEngine::CAutoroamingEngine(IConnectionHost& host, const ConnectionConfig& config, CWiFiAdapter& adapter,
                                       CWiMAXEngine& wimax, IAutoroamingEngineNotifier* notifier)
    : notifier_(notifier),
      timer_(std::make_unique<CTimerTask>()),
      probe_(std::make_unique<CConnectionInstance>(host, config, adapter, wimax,
                                                   static_cast<IConnectionInstanceCallback*>(this))) {
    probeReady_ = probe_->Start();  // tried again when roaming starts
}

CAutoroamingEngine::~CAutoroamingEngine() {
    Shutdown();
    probe_.reset();
}

void CAutoroamingEngine::Shutdown() {
    Stop();
    std::unique_ptr<CTimerTask> timer;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Emptied under the lock, so that a later Start returns at once. The join waits until the
        // lock is free, because OnTimer takes it and could not finish otherwise.
        timer.swap(timer_);
    }
    timer.reset();  // joins the timer's thread
    probe_->Shutdown();
}

void CAutoroamingEngine::Start(const std::vector<TConnectionEntry>& candidates) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!timer_) return;
    // A probe that cannot run would leave roaming armed but never probing.
    if (!probeReady_) probeReady_ = probe_->Start();
    if (!probeReady_) return;
    ++generation_;
    candidates_ = candidates;
    cursor_ = 0;
    armed_ = true;
    timer_->Start(kRoundMs, this);
}

void CAutoroamingEngine::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++generation_;
        armed_ = false;
        if (timer_) timer_->Stop();
    }
    // Outside the engine's lock: the probe's threads take that lock to report.
    probe_->Stop();
}

bool CAutoroamingEngine::IsArmed() const {
    std::lock_guard<std::mutex> guard(lock_);
    return armed_;
}

void CAutoroamingEngine::OnTimer() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!armed_) return;
        cursor_ = 0;
    }
    ProbeNext();
}

void CAutoroamingEngine::ProbeNext() {
    TConnectionEntry next;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!armed_) return;
        // The next round is timed from the end of this one: three candidates of 20 s each put 120
        // s between two round starts.
        if (cursor_ >= candidates_.size()) {
            if (timer_) timer_->Start(kRoundMs, this);
            return;
        }
        next = probing_ = candidates_[cursor_++];
        generation = generation_;
    }
    probe_->Connect(next, true, false);
    bool stoppedMeanwhile;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Both tests are needed: a success also clears armed_ but leaves generation_ alone, so it
        // is not taken for a Stop.
        stoppedMeanwhile = generation != generation_ && !armed_;
    }
    if (stoppedMeanwhile) probe_->Stop();  // a Stop that came before this probe began
}

void CAutoroamingEngine::OnConnectResult(bool connected) {
    TConnectionEntry found;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!armed_) return;
        if (connected) {
            armed_ = false;
            found = probing_;
        }
    }
    if (!connected) {
        ProbeNext();
        return;
    }
    notifier_->OnBetterConnection(found);
}
