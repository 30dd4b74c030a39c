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
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.clear();
            m_interrupted = false;
            m_channels = channels;
            m_capacity = static_cast<size_t>(cardRate) * kPeriodMs / 1000 * kQueuedPeriods;
        }
        int error = 0;
        m_resampler =
            rate != cardRate ? speex_resampler_init(1, uint32_t(rate), uint32_t(cardRate), 5, &error) : nullptr;
        if (rate != cardRate && !m_resampler) return false;
        if (!card->Open(plat::audio::StreamFormat{cardRate, cardRate * kPeriodMs / 1000}, this)) {
            plat::log::Warn("media", "the sound card cannot be opened for %s", source.c_str());
            DropResampler();
            return false;
        }
        m_card = std::move(card);
        return true;
    }

    bool Write(const int16_t* samples, size_t frames) override {
        std::vector<int16_t> mono(frames);
        for (size_t i = 0; i < frames; ++i) {
            int sum = 0;
            for (int c = 0; c < m_channels; ++c) sum += samples[i * size_t(m_channels) + size_t(c)];
            mono[i] = static_cast<int16_t>(sum / m_channels);
        }
        std::vector<int16_t> out = Resample(mono);
        std::unique_lock<std::mutex> guard(m_lock);
        for (size_t done = 0; done < out.size();) {
            m_changed.wait(guard, [&] { return m_interrupted || m_queue.size() < m_capacity; });
            if (m_interrupted) return false;
            const size_t take = std::min(out.size() - done, m_capacity - m_queue.size());
            m_queue.insert(m_queue.end(), out.begin() + std::ptrdiff_t(done),
                           out.begin() + std::ptrdiff_t(done + take));
            done += take;
        }
        return !m_interrupted;
    }

    void End() override {
        {
            // The tail of the stream is heard before the card closes, unless the stream is cut.
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [&] { return m_interrupted || m_queue.empty(); });
        }
        CloseCard();
    }

    void Interrupt() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_interrupted = true;
        m_changed.notify_all();
    }

private:
    // The card's thread.
    void OnPeriod(const int16_t*, int16_t* playback, int frames) override {
        std::lock_guard<std::mutex> guard(m_lock);
        const size_t take = std::min(m_queue.size(), static_cast<size_t>(frames));
        std::copy_n(m_queue.begin(), take, playback);
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(take));
        m_changed.notify_all();
    }

    std::vector<int16_t> Resample(const std::vector<int16_t>& in) {
        if (!m_resampler) return in;
        std::vector<int16_t> out;
        std::vector<int16_t> chunk(in.size() * 8 + 64);
        size_t offset = 0;
        while (offset < in.size()) {
            spx_uint32_t inLen = spx_uint32_t(in.size() - offset), outLen = spx_uint32_t(chunk.size());
            speex_resampler_process_int(m_resampler, 0, in.data() + offset, &inLen, chunk.data(), &outLen);
            if (inLen == 0 && outLen == 0) break;
            out.insert(out.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(outLen));
            offset += inLen;
        }
        return out;
    }

    void DropResampler() {
        if (m_resampler) speex_resampler_destroy(m_resampler);
        m_resampler = nullptr;
    }

    // The card's thread has ended when this returns.
    void CloseCard() {
        if (m_card) m_card->Close();
        m_card.reset();
        DropResampler();
    }

    std::unique_ptr<plat::audio::ISoundCard> m_card;  // the player's thread only
    SpeexResamplerState* m_resampler = nullptr;       // the player's thread only
    int m_channels = 1;
    std::mutex m_lock;  // the queue and the interrupt, shared with the card's thread
    std::condition_variable m_changed;
    std::deque<int16_t> m_queue;
    size_t m_capacity = 0;
    bool m_interrupted = false;
};

}  // namespace

std::shared_ptr<AudioSink> MakeCardSink() { return std::make_shared<CardSink>(); }

}  // namespace plat::media
