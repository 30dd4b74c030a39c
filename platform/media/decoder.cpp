#include "platform/media/decoder.h"

#include <mpg123.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace plat::media {
namespace {

// Longest WAV file read (sounds of the client are short).
constexpr std::streamoff kMaxWavBytes = 64 * 1024 * 1024;

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

class WavDecoder : public Decoder {
public:
    bool Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return false;
        const std::streamoff size = in.tellg();
        if (size < 12 || size > kMaxWavBytes) return false;
        std::vector<unsigned char> file(static_cast<size_t>(size));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(file.data()), size)) return false;
        if (std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) return false;
        bool haveFormat = false;
        int bits = 0;
        size_t at = 12;
        while (at + 8 <= file.size()) {
            const uint32_t length = Le32(&file[at + 4]);
            const size_t body = at + 8;
            if (length > file.size() - body) return false;  // a chunk past the end of the file
            if (std::memcmp(&file[at], "fmt ", 4) == 0 && length >= 16) {
                if (Le16(&file[body]) != 1) return false;  // PCM only
                m_channels = Le16(&file[body + 2]);
                m_rate = static_cast<int>(Le32(&file[body + 4]));
                bits = Le16(&file[body + 14]);
                haveFormat = true;
            } else if (std::memcmp(&file[at], "data", 4) == 0 && haveFormat) {
                if ((bits != 8 && bits != 16) || m_channels < 1 || m_channels > 2 || m_rate < 1000 || m_rate > 192000)
                    return false;
                const size_t frameBytes = static_cast<size_t>(bits / 8 * m_channels);
                const size_t frames = length / frameBytes;
                m_samples.resize(frames * static_cast<size_t>(m_channels));
                for (size_t i = 0; i < m_samples.size(); ++i) {
                    m_samples[i] = bits == 16 ? static_cast<int16_t>(Le16(&file[body + i * 2]))
                                              : static_cast<int16_t>((file[body + i] - 128) << 8);
                }
                return true;
            }
            at = body + length + (length & 1);
        }
        return false;
    }

    size_t Read(int16_t* samples, size_t maxFrames) override {
        const size_t channels = static_cast<size_t>(m_channels);
        const size_t left = (m_samples.size() - m_position) / channels;
        const size_t frames = std::min(left, maxFrames);
        std::memcpy(samples, m_samples.data() + m_position, frames * channels * sizeof(int16_t));
        m_position += frames * channels;
        return frames;
    }

    bool Rewind() override {
        m_position = 0;
        return true;
    }

private:
    std::vector<int16_t> m_samples;
    size_t m_position = 0;
};

class Mp3Decoder : public Decoder {
public:
    ~Mp3Decoder() override {
        if (m_handle) {
            mpg123_close(m_handle);
            mpg123_delete(m_handle);
        }
    }

    bool Load(const std::string& path) {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        int error = 0;
        m_handle = mpg123_new(nullptr, &error);
        if (!m_handle) return false;
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Always 16-bit output, at whatever rate and channel count the file has.
        mpg123_format_none(m_handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open(m_handle, path.c_str()) != MPG123_OK) return false;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || channels < 1 || channels > 2)
            return false;
        m_rate = static_cast<int>(rate);
        m_channels = channels;
        return true;
    }

    size_t Read(int16_t* samples, size_t maxFrames) override {
        size_t done = 0;
        const size_t bytes = maxFrames * static_cast<size_t>(m_channels) * sizeof(int16_t);
        const int rc = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(samples), bytes, &done);
        if (rc != MPG123_OK && rc != MPG123_DONE && rc != MPG123_NEW_FORMAT) m_failed = true;
        return done / (static_cast<size_t>(m_channels) * sizeof(int16_t));
    }

    bool Rewind() override { return mpg123_seek(m_handle, 0, SEEK_SET) >= 0; }

private:
    mpg123_handle* m_handle = nullptr;
};

}  // namespace

std::unique_ptr<Decoder> OpenWav(const std::string& path) {
    auto decoder = std::make_unique<WavDecoder>();
    if (!decoder->Load(path)) return nullptr;
    return decoder;
}

std::unique_ptr<Decoder> OpenMp3(const std::string& path) {
    auto decoder = std::make_unique<Mp3Decoder>();
    if (!decoder->Load(path)) return nullptr;
    return decoder;
}

std::unique_ptr<Decoder> OpenSoundFile(const std::string& path) {
    char magic[4] = {};
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return nullptr;
        in.read(magic, 4);
    }
    if (std::memcmp(magic, "RIFF", 4) == 0) return OpenWav(path);
    return OpenMp3(path);
}

}  // namespace plat::media
