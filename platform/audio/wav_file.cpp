/*
 * Reading loads the whole file and walks its RIFF chunks; writing builds the whole file in a
 * string before opening the target. Both handle numbers byte by byte in little-endian order,
 * whatever the machine's own order.
 */
#include "platform/audio/wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace plat::audio {
namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

}  // namespace

bool ReadWav(const std::string& path, WavData& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        uint32_t size = Le32(chunk + 4);
        size_t body = pos + 8;
        if (size > bytes.size() - body) size = uint32_t(bytes.size() - body);  // tolerate a short tail
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The size check comes first because the fields tested here reach byte 15 of the chunk
            // body.
            if (size < 16 || Le16(chunk + 8) != 1 || Le16(chunk + 22) != 16) return false;
            // out is filled as the walk goes, so a later false can leave a new rate and channel
            // count behind.
            out.channels = Le16(chunk + 10);
            out.rate = int(Le32(chunk + 12));
            if (out.channels < 1 || out.rate < 1) return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return false;
            out.samples.resize(size / 2);
            for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = int16_t(Le16(bytes.data() + body + 2 * i));
            return true;
        }
        // Chunks are padded to an even length: after a 5-byte body one more byte is skipped.
        pos = body + size + (size & 1);
    }
    return false;
}

bool WriteWav(const std::string& path, const WavData& data) {
    std::string s = "RIFF";
    uint32_t dataBytes = uint32_t(data.samples.size() * 2);
    // Counts everything after this field: 4 for WAVE, 24 for the fmt chunk, 8 for the data header,
    // then the samples; 160 samples give 36 + 320 = 356.
    Put32(s, 36 + dataBytes);
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, uint16_t(data.channels));
    Put32(s, uint32_t(data.rate));
    Put32(s, uint32_t(data.rate * data.channels * 2));
    Put16(s, uint16_t(data.channels * 2));
    Put16(s, 16);
    s += "data";
    Put32(s, dataBytes);
    for (int16_t v : data.samples) Put16(s, uint16_t(v));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(s.data(), std::streamsize(s.size()));
    return bool(f);
}

}  // namespace plat::audio
