#include <speex/speex_resampler.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/sound_card.h"
#include "platform/media/audio_sink.h"
#include "platform/base/log.h"

namespace plat::media {
namespace {

constexpr int kPeriodMs = 40;
// Samples queued ahead of the card: Write returns once its samples fit behind these.
constexpr int kQueuedPeriods = 2;

// Plays each stream on a sound card of its own, opened at the card's native rate: the samples are
// mixed down to mono, resampled and handed to the card one period at a time.
class CardSink : public AudioSink, private plat::audio::IDuplexClient {
public:
    ~CardSink() override { CloseCard(); }

    bool Begin(const std::string& source, int rate, int channels) override {
        CloseCard();
        if (rate <= 0 || channels <= 0) return false;
        auto card = plat::audio::CreateSoundCard();
        if (!card) return false;
        const int cardRate = card->NativeRate();
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.clear();
            interrupted_ = false;
            channels_ = channels;
            capacity_ = static_cast<size_t>(cardRate) * kPeriodMs / 1000 * kQueuedPeriods;
        }
        int error = 0;
        resampler_ =
            rate != cardRate ? speex_resampler_init(1, uint32_t(rate), uint32_t(cardRate), 5, &error) : nullptr;
        if (rate != cardRate && !resampler_) return false;
        if (!card->Open(plat::audio::StreamFormat{cardRate, cardRate * kPeriodMs / 1000}, this)) {
            plat::log::Warn("media", "the sound card cannot be opened for %s", source.c_str());
            DropResampler();
            return false;
        }
        card_ = std::move(card);
        return true;
    }

    bool Write(const int16_t* samples, size_t frames) override {
        std::vector<int16_t> mono(frames);
        for (size_t i = 0; i < frames; ++i) {
            int sum = 0;
            for (int c = 0; c < channels_; ++c) sum += samples[i * size_t(channels_) + size_t(c)];
            mono[i] = static_cast<int16_t>(sum / channels_);
        }
        std::vector<int16_t> out = Resample(mono);
        std::unique_lock<std::mutex> guard(lock_);
        for (size_t done = 0; done < out.size();) {
            changed_.wait(guard, [&] { return interrupted_ || queue_.size() < capacity_; });
            if (interrupted_) return false;
            const size_t take = std::min(out.size() - done, capacity_ - queue_.size());
            queue_.insert(queue_.end(), out.begin() + std::ptrdiff_t(done), out.begin() + std::ptrdiff_t(done + take));
            done += take;
        }
        return !interrupted_;
    }

    void End() override {
        {
            // The tail of the stream is heard before the card closes, unless the stream is cut.
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [&] { return interrupted_ || queue_.empty(); });
        }
        CloseCard();
    }

    void Interrupt() override {
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = true;
        changed_.notify_all();
    }

private:
    // The card's thread.
    void OnPeriod(const int16_t*, int16_t* playback, int frames) override {
        std::lock_guard<std::mutex> guard(lock_);
        const size_t take = std::min(queue_.size(), static_cast<size_t>(frames));
        std::copy_n(queue_.begin(), take, playback);
        queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(take));
        changed_.notify_all();
    }

    std::vector<int16_t> Resample(const std::vector<int16_t>& in) {
        if (!resampler_) return in;
        std::vector<int16_t> out;
        std::vector<int16_t> chunk(in.size() * 8 + 64);
        size_t offset = 0;
        while (offset < in.size()) {
            spx_uint32_t inLen = spx_uint32_t(in.size() - offset), outLen = spx_uint32_t(chunk.size());
            speex_resampler_process_int(resampler_, 0, in.data() + offset, &inLen, chunk.data(), &outLen);
            if (inLen == 0 && outLen == 0) break;
            out.insert(out.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(outLen));
            offset += inLen;
        }
        return out;
    }

    void DropResampler() {
        if (resampler_) speex_resampler_destroy(resampler_);
        resampler_ = nullptr;
    }

    // The card's thread has ended when this returns.
    void CloseCard() {
        if (card_) card_->Close();
        card_.reset();
        DropResampler();
    }

    std::unique_ptr<plat::audio::ISoundCard> card_;  // the player's thread only
    SpeexResamplerState* resampler_ = nullptr;       // the player's thread only
    int channels_ = 1;
    std::mutex lock_;  // the queue and the interrupt, shared with the card's thread
    std::condition_variable changed_;
    std::deque<int16_t> queue_;
    size_t capacity_ = 0;
    bool interrupted_ = false;
};

}  // namespace

std::shared_ptr<AudioSink> MakeCardSink() { return std::make_shared<CardSink>(); }

}  // namespace plat::media
