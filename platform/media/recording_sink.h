#pragma once
// A sink for tests: records every stream (source, format, frames) and plays at most a given
// number of frames per stream, then holds like a paused card until the stream is interrupted.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/audio_sink.h"

namespace plat::media {

class RecordingSink : public AudioSink {
public:
    struct Stream {
        std::string source;
        int rate = 0;
        int channels = 0;
        size_t frames = 0;
        bool ended = false;
        bool silent = true;  // every sample was 0
    };

    explicit RecordingSink(size_t framesPerStream = 1u << 30) : m_limit(framesPerStream) {}

    [[nodiscard]] bool Begin(const std::string& source, int rate, int channels) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_streams.push_back({source, rate, channels, 0, false, true});
        m_interrupted = false;
        m_changed.notify_all();
        return true;
    }
    [[nodiscard]] bool Write(const int16_t* samples, size_t frames) override {
        std::unique_lock<std::mutex> guard(m_lock);
        Stream& stream = m_streams.back();
        const size_t take = std::min(frames, m_limit - std::min(m_limit, stream.frames));
        for (size_t i = 0; i < take * static_cast<size_t>(stream.channels); ++i) {
            if (samples[i] != 0) stream.silent = false;
        }
        stream.frames += take;
        m_changed.notify_all();
        if (take < frames) m_changed.wait(guard, [&] { return m_interrupted; });
        return !m_interrupted;
    }
    void End() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_streams.back().ended = true;
        m_changed.notify_all();
    }
    void Interrupt() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_interrupted = true;
        m_changed.notify_all();
    }

    std::vector<Stream> Streams() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_streams;
    }
    // Waits (bounded, real time) until cond(streams) holds.
    template <typename Cond>
    [[nodiscard]] bool WaitFor(Cond cond) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return cond(m_streams); });
    }

private:
    size_t m_limit;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Stream> m_streams;
    bool m_interrupted = false;
};

}  // namespace plat::media
