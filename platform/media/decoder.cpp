/*
 * Turns WAV and MP3 files into interleaved 16-bit samples behind the Decoder interface.
 * OpenSoundFile looks at the first four bytes and picks a decoder, whose Load must succeed before
 * a caller gets it. A WAV file is converted in full while loading, and Read copies from memory; an
 * MP3 file stays open in libmpg123 and is decoded as Read asks for it. Rewind takes either back to
 * the start.
 */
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

// The top byte is widened to unsigned before the shift, because as an int a value of 0x80 or more
// would run into the sign bit.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

class WavDecoder : public Decoder {
public:
    bool Load(const std::string& path) {
        // Opening at the end makes tellg return the file size.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return false;
        const std::streamoff size = in.tellg();
        // Twelve bytes hold "RIFF", a length and "WAVE", so the comparisons below stay inside the
        // buffer. A failed tellg gives -1 and is refused here too.
        if (size < 12 || size > kMaxWavBytes) return false;
        std::vector<unsigned char> file(static_cast<size_t>(size));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(file.data()), size)) return false;
        if (std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) return false;
        bool haveFormat = false;
        int bits = 0;
        size_t at = 12;
        // Each chunk is a four-byte name, a four-byte length and its body; the condition keeps
        // name and length within the file. Unknown chunks, and a data chunk before the format, are
        // skipped.
        while (at + 8 <= file.size()) {
            const uint32_t length = Le32(&file[at + 4]);
            const size_t body = at + 8;
            if (length > file.size() - body) return false;  // a chunk past the end of the file
            // The fields read below reach up to byte 15 of the chunk, hence the minimum of 16.
            if (std::memcmp(&file[at], "fmt ", 4) == 0 && length >= 16) {
                if (Le16(&file[body]) != 1) return false;  // PCM only
                channels_ = Le16(&file[body + 2]);
                rate_ = static_cast<int>(Le32(&file[body + 4]));
                bits = Le16(&file[body + 14]);
                haveFormat = true;
            } else if (std::memcmp(&file[at], "data", 4) == 0 && haveFormat) {
                // These limits also keep frameBytes from being zero in the division below.
                if ((bits != 8 && bits != 16) || channels_ < 1 || channels_ > 2 || rate_ < 1000 || rate_ > 192000)
                    return false;
                const size_t frameBytes = static_cast<size_t>(bits / 8 * channels_);
                // Bytes that do not fill a frame are dropped: 10 bytes of 16-bit stereo, at 4
                // bytes a frame, give 2 frames and 4 samples.
                const size_t frames = length / frameBytes;
                samples_.resize(frames * static_cast<size_t>(channels_));
                for (size_t i = 0; i < samples_.size(); ++i) {
                    // 8-bit WAV samples are unsigned with silence at 128, so 0 becomes -32768, 128
                    // becomes 0 and 255 becomes 32512.
                    samples_[i] = bits == 16 ? static_cast<int16_t>(Le16(&file[body + i * 2]))
                                             : static_cast<int16_t>((file[body + i] - 128) << 8);
                }
                return true;
            }
            // Chunks start at even offsets, so a body of odd length is followed by a padding byte:
            // length 5 advances by 6.
            at = body + length + (length & 1);
        }
        return false;
    }

    // Returns fewer frames than asked near the end, and 0 once all samples are read.
    size_t Read(int16_t* samples, size_t maxFrames) override {
        const size_t channels = static_cast<size_t>(channels_);
        const size_t left = (samples_.size() - position_) / channels;
        const size_t frames = std::min(left, maxFrames);
        std::memcpy(samples, samples_.data() + position_, frames * channels * sizeof(int16_t));
        position_ += frames * channels;
        return frames;
    }

    bool Rewind() override {
        position_ = 0;
        return true;
    }

private:
    std::vector<int16_t> samples_;
    // Counts samples, not frames, so it moves by the channel count for each frame.
    size_t position_ = 0;
};

class Mp3Decoder : public Decoder {
public:
    ~Mp3Decoder() override {
        // The handle is null when Load could not create one. A Load that fails later leaves its
        // clean-up to this destructor.
        if (handle_) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }

    bool Load(const std::string& path) {
        static std::once_flag once;
        // The library is initialised once for the process, even when several threads open files at
        // the same time.
        std::call_once(once, [] { mpg123_init(); });
        int error = 0;
        handle_ = mpg123_new(nullptr, &error);
        if (!handle_) return false;
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Always 16-bit output, at whatever rate and channel count the file has.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open(handle_, path.c_str()) != MPG123_OK) return false;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || channels < 1 || channels > 2)
            return false;
        rate_ = static_cast<int>(rate);
        channels_ = channels;
        return true;
    }

    size_t Read(int16_t* samples, size_t maxFrames) override {
        size_t done = 0;
        const size_t bytes = maxFrames * static_cast<size_t>(channels_) * sizeof(int16_t);
        // The byte count is used whatever the return code, because the last samples can arrive
        // together with MPG123_DONE.
        const int rc = mpg123_read(handle_, reinterpret_cast<unsigned char*>(samples), bytes, &done);
        if (rc != MPG123_OK && rc != MPG123_DONE && rc != MPG123_NEW_FORMAT) failed_ = true;
        return done / (static_cast<size_t>(channels_) * sizeof(int16_t));
    }

    bool Rewind() override { return mpg123_seek(handle_, 0, SEEK_SET) >= 0; }

private:
    mpg123_handle* handle_ = nullptr;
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
    // Stays zeroed where the file is shorter than four bytes, so such a file does not match "RIFF"
    // and goes to the MP3 decoder, as does everything else that is not RIFF.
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
