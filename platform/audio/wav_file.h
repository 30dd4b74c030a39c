#pragma once
// 16-bit PCM WAV files: the virtual sound card's capture source and playback sink.
#include <cstdint>
#include <string>
#include <vector>

namespace plat::audio {

struct WavData {
    int rate = 8000;
    int channels = 1;
    std::vector<int16_t> samples;  // interleaved when channels > 1
};

// Reads a RIFF/WAVE file of 16-bit PCM; false for any other format or a damaged file.
[[nodiscard]] bool ReadWav(const std::string& path, WavData& out);
// Writes 16-bit PCM; false when the file cannot be written.
[[nodiscard]] bool WriteWav(const std::string& path, const WavData& data);

}  // namespace plat::audio
