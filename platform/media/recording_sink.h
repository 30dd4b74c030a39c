/*
 * Lets a test watch a player: the player's thread calls Begin, Write and End, while the test's
 * thread looks on through Streams and WaitFor. One mutex guards the stream list and the interrupt
 * flag, and each change to them wakes the one condition variable, which serves both a held Write
 * and a waiting test. Begin must come first, as Write and End work on the last stream.
 */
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

    explicit RecordingSink(size_t framesPerStream = 1u << 30) : limit_(framesPerStream) {}

    [[nodiscard]] bool Begin(const std::string& source, int rate, int channels) override {
        std::lock_guard<std::mutex> guard(lock_);
        streams_.push_back({source, rate, channels, 0, false, true});
        // An Interrupt that came before this stream does not carry over into it.
        interrupted_ = false;
        changed_.notify_all();
        return true;
    }
    [[nodiscard]] bool Write(const int16_t* samples, size_t frames) override {
        std::unique_lock<std::mutex> guard(lock_);
        Stream& stream = streams_.back();
        // The inner min keeps the unsigned subtraction from wrapping. With a limit of 1000 and 900
        // frames counted, a chunk of 300 gives a take of 100.
        const size_t take = std::min(frames, limit_ - std::min(limit_, stream.frames));
        for (size_t i = 0; i < take * static_cast<size_t>(stream.channels); ++i) {
            if (samples[i] != 0) stream.silent = false;
        }
        stream.frames += take;
        changed_.notify_all();
        // Only a chunk that was cut holds; one that ends exactly on the limit returns, and the
        // next is held with a take of 0. The wait releases the lock, so Interrupt can get in.
        if (take < frames) changed_.wait(guard, [&] { return interrupted_; });
        return !interrupted_;
    }
    void End() override {
        std::lock_guard<std::mutex> guard(lock_);
        streams_.back().ended = true;
        changed_.notify_all();
    }
    void Interrupt() override {
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = true;
        changed_.notify_all();
    }

    std::vector<Stream> Streams() {
        std::lock_guard<std::mutex> guard(lock_);
        return streams_;
    }
    // Waits (bounded, real time) until cond(streams) holds.
    template <typename Cond>
    [[nodiscard]] bool WaitFor(Cond cond) {
        std::unique_lock<std::mutex> guard(lock_);
        // cond runs with the lock held, so it must use the list it is given and not call Streams,
        // which would lock again.
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return cond(streams_); });
    }

private:
    size_t limit_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Stream> streams_;
    bool interrupted_ = false;
};

}  // namespace plat::media
