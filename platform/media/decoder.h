#pragma once
// Sound file decoders: WAV (PCM, 8 or 16 bit) and mp3 (libmpg123), both giving 16-bit frames.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat::media {

class Decoder {
public:
    virtual ~Decoder() = default;
    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // Up to maxFrames interleaved frames; 0 at the end or on a decoding error (Failed tells).
    virtual size_t Read(int16_t* samples, size_t maxFrames) = 0;
    [[nodiscard]] virtual bool Rewind() = 0;
    bool Failed() const { return failed_; }

protected:
    int rate_ = 0;
    int channels_ = 0;
    bool failed_ = false;
};

// A WAV file by its Linux path; null when it is no PCM WAV file this reader knows.
std::unique_ptr<Decoder> OpenWav(const std::string& path);
// An mp3 file; null when it cannot be opened or shows no valid frame.
std::unique_ptr<Decoder> OpenMp3(const std::string& path);
// By the file's contents: a RIFF header is WAV, anything else is tried as mp3.
std::unique_ptr<Decoder> OpenSoundFile(const std::string& path);

}  // namespace plat::media
