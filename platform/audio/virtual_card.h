#pragma once
// The virtual sound card for tests: the microphone reads a recorded or generated signal, the
// loudspeaker writes into memory (and a WAV file at close), both paced by the platform clock one
// period at a time. An acoustic echo path feeds what was played back into the microphone, and
// faults can be injected: silence, clipping, dropped periods, and the device lost.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/sound_card.h"
#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "platform/base/wait.h"

namespace plat::audio {

enum class Fault {
    Silence,  // the microphone delivers zeros
    Clip,     // the microphone signal is amplified eight times and saturates
    Dropout,  // whole periods are lost: no capture is delivered and nothing is played
    // The device goes away (unplugged, taken by another program): the client is told once, and
    // no period reaches it again until the card is closed. The duration does not matter.
    DeviceLost,
};

struct Injection {
    uint64_t startMs;  // from the card's opening
    uint64_t durationMs;
    Fault fault;
};

struct EchoPath {
    bool on = false;
    int delayMs = 40;  // from the loudspeaker back into the microphone
    double gain = 0.5;
};

struct VirtualCardConfig {
    int nativeRate = 8000;
    std::vector<int16_t> source;  // microphone signal at sourceRate, then zeros
    int sourceRate = 8000;
    std::function<int16_t(uint64_t)> generator;  // used instead of source when set
    EchoPath echo;
    std::vector<Injection> injections;
    std::string sinkPath;  // the played signal is written here at each close
    // Keeps everything played and captured for Played(), Captured() and the sink. A long run that
    // reads none of them (a benchmark) turns it off, so that the card's memory stays flat.
    bool record = true;
};

class VirtualSoundCard : public ISoundCard {
public:
    explicit VirtualSoundCard(VirtualCardConfig config);
    ~VirtualSoundCard() override;

    int NativeRate() const override { return config_.nativeRate; }
    [[nodiscard]] bool Open(const StreamFormat& format, IDuplexClient* client) override;
    void Close() override;

    // Test controls. Changes apply from the next period.
    void SetEcho(const EchoPath& echo);
    void SetFailOpen(bool fail);
    // The open device goes away at the next period, as Fault::DeviceLost does at its time.
    void LoseDevice();
    // Everything played and captured (microphone after the echo path and faults) since creation;
    // empty when the card does not record.
    std::vector<int16_t> Played() const;
    std::vector<int16_t> Captured() const;
    uint64_t PeriodsDone() const;
    int PeriodMs() const;
    bool IsOpen() const;
    // Waits in real time (bounded) until count periods have been handed over since creation.
    bool WaitPeriods(uint64_t count, int timeoutMs = 5000) const;
    // Manual clock: advances it one period at a time and waits for each period to be handled.
    bool RunPeriods(uint64_t count);

private:
    void Run();
    int16_t SourceSample(uint64_t index) const;
    bool Faulted(uint64_t sampleIndex, Fault fault) const;
    // Keeps what was played this period for the echo path, as far back as it can reach.
    void KeepForEcho(const std::vector<int16_t>& played, int64_t delay);

    VirtualCardConfig config_;
    StreamFormat format_;
    IDuplexClient* client_ = nullptr;
    // Waits for the clock to reach deadline; true when the card is closing instead.
    bool WaitUntil(uint64_t deadline);

    plat::Thread thread_;
    detail::Waiter waiter_;  // guarded by the clock's wait lock, as is stopping_
    bool stopping_ = false;
    mutable std::mutex lock_;
    mutable std::condition_variable progress_;
    bool open_ = false;
    bool failOpen_ = false;
    bool lost_ = false;
    bool loseNext_ = false;     // this opening's device has gone
    uint64_t sourceIndex_ = 0;  // next microphone sample of the source, across openings
    // The end of what this opening played, as far back as the echo path can still reach.
    std::vector<int16_t> echoHistory_;
    uint64_t echoHistoryStart_ = 0;  // this opening's sample index of echoHistory_[0]
    std::vector<int16_t> played_;
    std::vector<int16_t> captured_;
    uint64_t periods_ = 0;
    uint64_t openedAt_ = 0;
};

// An ISoundCard that forwards to a shared virtual card, so a test keeps its card while the code
// under test opens and closes "new" cards.
class SharedVirtualCard : public ISoundCard {
public:
    explicit SharedVirtualCard(std::shared_ptr<VirtualSoundCard> card) : card_(std::move(card)) {}
    ~SharedVirtualCard() override { card_->Close(); }
    int NativeRate() const override { return card_->NativeRate(); }
    [[nodiscard]] bool Open(const StreamFormat& format, IDuplexClient* client) override {
        return card_->Open(format, client);
    }
    void Close() override { card_->Close(); }

private:
    std::shared_ptr<VirtualSoundCard> card_;
};

// Makes every later CreateSoundCard hand out this card.
void UseVirtualSoundCard(std::shared_ptr<VirtualSoundCard> card);

}  // namespace plat::audio
