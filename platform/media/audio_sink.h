#pragma once
// Where decoded sound goes: a narrow sink of 16-bit PCM streams. The player writes to it from its
// own thread; Write blocks as a sound card would until the samples are played.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat::media {

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // A stream of source (a file path) begins; false when the sink cannot play that format.
    [[nodiscard]] virtual bool Begin(const std::string& source, int rate, int channels) = 0;
    // Plays interleaved frames; false when the stream must end now (Interrupt was called).
    [[nodiscard]] virtual bool Write(const int16_t* samples, size_t frames) = 0;
    virtual void End() = 0;
    // Makes a blocked or later Write of the current stream return false at once.
    virtual void Interrupt() = 0;
};

// A silent card that takes samples at their real pace on the platform clock.
std::shared_ptr<AudioSink> MakeSilentSink();
// The sink used when none is given: the device's sound card (platform/audio), opened for each
// stream; the stream is mixed down to mono and resampled to the card's rate.
std::shared_ptr<AudioSink> MakeCardSink();

}  // namespace plat::media
