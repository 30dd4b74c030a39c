/*
 * A thread paced by the platform clock plays the part of a sound card. In each period it mixes the
 * source with the echo of earlier playback, offers the result and a zeroed speaker buffer to the
 * client, then keeps what the client wrote for echo and recording. lock_ guards this state but is
 * released around client calls; stopping_ belongs to the clock's wait lock, so Close can cut a
 * wait short. Where both locks are needed, lock_ is taken first.
 */
#include "platform/audio/virtual_card.h"

#include <algorithm>
#include <chrono>

#include "platform/audio/wav_file.h"
#include "platform/base/clock.h"
#include "platform/base/wait.h"
#include "platform/base/log.h"

namespace plat::audio {

VirtualSoundCard::VirtualSoundCard(VirtualCardConfig config) : config_(std::move(config)) {}

VirtualSoundCard::~VirtualSoundCard() { Close(); }

bool VirtualSoundCard::Open(const StreamFormat& format, IDuplexClient* client) {
    std::lock_guard<std::mutex> hold(lock_);
    if (open_ || failOpen_ || !client || format.rate <= 0 || format.periodFrames <= 0) return false;
    format_ = format;
    client_ = client;
    echoHistory_.clear();
    // Echo positions restart at 0 with this opening, whereas sourceIndex_, periods_ and the
    // recordings run on across openings.
    echoHistoryStart_ = 0;
    lost_ = false;
    loseNext_ = false;
    openedAt_ = NowMs();  // periods count from here, whenever the thread first runs
    {
        std::lock_guard<std::mutex> clock(detail::WaitMutex());
        stopping_ = false;
    }
    // Without its thread the card would never run a period: not open.
    if (!thread_.Start([this] { Run(); }, 256 * 1024)) return false;
    open_ = true;
    return true;
}

void VirtualSoundCard::Close() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!open_) return;
        detail::Wakeups wakeups;
        std::lock_guard<std::mutex> clock(detail::WaitMutex());
        stopping_ = true;
        detail::Wake(waiter_, wakeups);
    }
    // Joined without lock_, which Run needs to finish a period it has begun; holding it here would
    // deadlock.
    thread_.Join(kInfinite);
    std::lock_guard<std::mutex> hold(lock_);
    open_ = false;
    client_ = nullptr;
    // played_ is not cleared, so a later close rewrites the file with the playback of all openings
    // so far, at the latest rate.
    if (!config_.sinkPath.empty()) {
        WavData wav;
        wav.rate = format_.rate;
        wav.samples = played_;
        if (!WriteWav(config_.sinkPath, wav))
            plat::log::Warn("virtual card", "cannot write %s", config_.sinkPath.c_str());
    }
}

void VirtualSoundCard::SetEcho(const EchoPath& echo) {
    std::lock_guard<std::mutex> hold(lock_);
    config_.echo = echo;
}

void VirtualSoundCard::SetFailOpen(bool fail) {
    std::lock_guard<std::mutex> hold(lock_);
    failOpen_ = fail;
}

void VirtualSoundCard::LoseDevice() {
    std::lock_guard<std::mutex> hold(lock_);
    if (open_) loseNext_ = true;
}

std::vector<int16_t> VirtualSoundCard::Played() const {
    std::lock_guard<std::mutex> hold(lock_);
    return played_;
}

std::vector<int16_t> VirtualSoundCard::Captured() const {
    std::lock_guard<std::mutex> hold(lock_);
    return captured_;
}

uint64_t VirtualSoundCard::PeriodsDone() const {
    std::lock_guard<std::mutex> hold(lock_);
    return periods_;
}

bool VirtualSoundCard::IsOpen() const {
    std::lock_guard<std::mutex> hold(lock_);
    return open_;
}

int VirtualSoundCard::PeriodMs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return format_.periodFrames * 1000 / format_.rate;
}

bool VirtualSoundCard::WaitPeriods(uint64_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    return progress_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return periods_ >= count; });
}

bool VirtualSoundCard::RunPeriods(uint64_t count) {
    uint64_t target = PeriodsDone();
    for (uint64_t i = 0; i < count; ++i) {
        AdvanceClock(uint64_t(PeriodMs()));
        if (!WaitPeriods(++target)) return false;
    }
    return true;
}

// Takes the source sample at or before the same moment, without interpolation: with a 16000 Hz
// format and an 8000 Hz source, index 3 reads 3 * 8000 / 16000 = 1.
int16_t VirtualSoundCard::SourceSample(uint64_t index) const {
    if (config_.generator) return config_.generator(index);
    uint64_t at = index * uint64_t(config_.sourceRate) / uint64_t(format_.rate);
    return at < config_.source.size() ? config_.source[at] : 0;
}

// The window includes its start and excludes its end: startMs 100 and durationMs 50 at 8000 Hz hit
// samples 800 to 1199, as 1200 * 1000 / 8000 is already 150.
bool VirtualSoundCard::Faulted(uint64_t sampleIndex, Fault fault) const {
    uint64_t ms = sampleIndex * 1000 / uint64_t(format_.rate);
    for (const Injection& injection : config_.injections) {
        if (injection.fault != fault || ms < injection.startMs) continue;
        if (fault == Fault::DeviceLost || ms < injection.startMs + injection.durationMs) return true;
    }
    return false;
}

bool VirtualSoundCard::WaitUntil(uint64_t deadline) {
    // An absolute deadline: a clock advanced just before the wait begins is not missed.
    std::unique_lock<std::mutex> clock(detail::WaitMutex());
    while (!stopping_ && detail::NowLocked() < deadline) detail::SleepUntil(clock, waiter_, deadline);
    return stopping_;
}

void VirtualSoundCard::Run() {
    const int frames = format_.periodFrames;
    std::vector<int16_t> mic(size_t(frames), 0);
    std::vector<int16_t> speaker(size_t(frames), 0);
    const uint64_t start = openedAt_;
    // Deadlines are derived from the start, so rounding never adds up: periods of 100 frames at
    // 8000 Hz end at 12, 25, 37 and 50 ms. A late thread catches up without sleeping.
    for (uint64_t k = 0;; ++k) {
        // Period k is complete once the clock has passed its end.
        const uint64_t deadline = start + (k + 1) * uint64_t(frames) * 1000 / uint64_t(format_.rate);
        if (WaitUntil(deadline)) return;
        std::unique_lock<std::mutex> hold(lock_);
        const uint64_t first = k * uint64_t(frames);  // this opening's sample index
        // What plays now is what the client handed over one period ago.
        const int64_t delay = int64_t(config_.echo.delayMs) * format_.rate / 1000 + frames;
        for (int i = 0; i < frames; ++i) {
            double value = SourceSample(sourceIndex_ + uint64_t(i));
            // With 640 frames at 8000 Hz and a 40 ms echo, delay is 320 + 640 = 960, so sample
            // 1280 picks up playback sample 320. The first 960 samples give a negative position
            // and get no echo.
            const int64_t echoAt = int64_t(first) + i - delay - int64_t(echoHistoryStart_);
            if (config_.echo.on && echoAt >= 0 && size_t(echoAt) < echoHistory_.size())
                value += config_.echo.gain * echoHistory_[size_t(echoAt)];
            if (Faulted(first + uint64_t(i), Fault::Clip)) value *= 8;
            if (Faulted(first + uint64_t(i), Fault::Silence)) value = 0;
            mic[size_t(i)] = int16_t(std::clamp(value, -32768.0, 32767.0));
        }
        sourceIndex_ += uint64_t(frames);
        std::fill(speaker.begin(), speaker.end(), int16_t(0));
        // A lost device hands over nothing more: its client hears of it once, on this thread.
        const bool lostNow = !lost_ && (loseNext_ || Faulted(first, Fault::DeviceLost));
        if (lostNow) lost_ = true;
        // Only the period's first sample is tested: with 80 ms periods, a Dropout from 100 to 170
        // ms loses the period starting at 160 ms, not the one at 80 ms.
        const bool dropped = lost_ || Faulted(first, Fault::Dropout);
        // Unlocking for the calls lets the client use getters such as PeriodsDone(), which take
        // the same non-recursive lock.
        IDuplexClient* client = client_;
        hold.unlock();
        if (lostNow) client->OnDeviceLost();
        if (!dropped) client->OnPeriod(mic.data(), speaker.data(), frames);
        hold.lock();
        if (!dropped && config_.record) captured_.insert(captured_.end(), mic.begin(), mic.end());
        if (config_.record || !config_.sinkPath.empty()) played_.insert(played_.end(), speaker.begin(), speaker.end());
        KeepForEcho(speaker, delay);
        // Counted last, so that whoever waits for this period also finds its samples in the
        // recordings. Periods of a lost device count too, which keeps WaitPeriods from stalling.
        ++periods_;
        progress_.notify_all();
    }
}

void VirtualSoundCard::KeepForEcho(const std::vector<int16_t>& played, int64_t delay) {
    echoHistory_.insert(echoHistory_.end(), played.begin(), played.end());
    // A second more than the echo path reaches now, so that a longer delay set later still finds
    // what was played; trimmed in large steps to keep the copying rare.
    const size_t keep = size_t(std::max<int64_t>(delay, 0)) + size_t(format_.rate);
    if (echoHistory_.size() < 2 * keep) return;
    // At 8000 Hz with a delay of 960, keep is 8960: the history grows to 17920 samples, then loses
    // its oldest 8960. echoHistoryStart_ moves by as much, so echo positions still match.
    const size_t drop = echoHistory_.size() - keep;
    echoHistory_.erase(echoHistory_.begin(), echoHistory_.begin() + long(drop));
    echoHistoryStart_ += drop;
}

void UseVirtualSoundCard(std::shared_ptr<VirtualSoundCard> card) {
    SetSoundCardFactory([card] { return std::make_unique<SharedVirtualCard>(card); });
}

}  // namespace plat::audio
