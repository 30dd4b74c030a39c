#pragma once
// Sound files made by the tests: a PCM WAV and an mp3 of silent MPEG-1 layer III frames.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace media_test {

inline void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A mono 16-bit WAV of frames samples at rate, every sample equal to value.
inline bool WriteWav(const std::string& path, uint32_t frames, int16_t value = 1000, uint32_t rate = 8000) {
    std::string data;
    for (uint32_t i = 0; i < frames; ++i) Put16(data, static_cast<uint16_t>(value));
    std::string file = "RIFF";
    Put32(file, 36 + static_cast<uint32_t>(data.size()));
    file += "WAVEfmt ";
    Put32(file, 16);
    Put16(file, 1);
    Put16(file, 1);
    Put32(file, rate);
    Put32(file, rate * 2);
    Put16(file, 2);
    Put16(file, 16);
    file += "data";
    Put32(file, static_cast<uint32_t>(data.size()));
    file += data;
    std::ofstream out(path, std::ios::binary);
    out << file;
    return static_cast<bool>(out);
}

// count frames of MPEG-1 layer III, 128 kbit/s, 44.1 kHz, mono, with empty side information: a
// valid stream of silence, 1152 samples per frame.
inline bool WriteSilentMp3(const std::string& path, int count) {
    constexpr size_t kFrameBytes = 417;  // 144 * 128000 / 44100
    std::string file;
    for (int i = 0; i < count; ++i) {
        std::string frame(kFrameBytes, '\0');
        frame[0] = static_cast<char>(0xFF);
        frame[1] = static_cast<char>(0xFB);
        frame[2] = static_cast<char>(0x90);
        frame[3] = static_cast<char>(0xC0);
        file += frame;
    }
    std::ofstream out(path, std::ios::binary);
    out << file;
    return static_cast<bool>(out);
}

}  // namespace media_test
