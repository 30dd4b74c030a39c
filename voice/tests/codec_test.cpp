// The AMR-NB codec, its storage frames and the codec adapter of the audio device.
#include <gtest/gtest.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <memory>
#include <string>

#include "voice/amr_codec.h"
#include "voice/codec_adapter.h"
#include "voice/tests/signals.h"

using voice_test::Noise;
using voice_test::SpeechLike;
using voice_test::Tone;

namespace {

// Bytes of one stored frame for modes 0 to 7, including the leading type byte: MR475 has 95 bits,
// which fill 12 bytes, and so takes 13.
constexpr int kSizes[8] = {13, 14, 16, 18, 20, 21, 27, 32};

// Owns one encoder or decoder handle and frees it even when an ASSERT leaves the test early. It
// must not be copied, since both copies would free the same handle.
struct State {
    void* handle;
    ~State() { AmrStateFree(handle); }
};

// Speech, a tone, silence and full-range noise, each exactly 25 frames of 160 samples, so no
// partial frame is left over.
std::vector<std::vector<int16_t>> Signals() {
    return {SpeechLike(160 * 25), Tone(160 * 25, 440, 12000), std::vector<int16_t>(160 * 25, 0),
            Noise(160 * 25, 7, 32767)};
}

}  // namespace

// Every mode and signal: our frames equal the reference library's (with the storage TOC byte
// FT*8+4), and our decoder reproduces the reference decoder's samples.
TEST(AmrCodec, MatchesReferenceForEveryModeAndSignal) {
    for (int mode = AMR_MR475; mode <= AMR_MR122; ++mode) {
        int signalIndex = 0;
        for (const auto& signal : Signals()) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " signal " + std::to_string(signalIndex++));
            // The codec states live through a whole signal, because each frame depends on those
            // before it. A small slip in the carried state thus shows up in later frames.
            State ours{AmrEncoderCreate(mode)}, oursDec{AmrDecoderCreate()};
            // The 0 turns discontinuous transmission off, so the reference gives a full speech
            // frame even for silence and the sizes stay comparable.
            void* ref = Encoder_Interface_init(0);
            void* refDec = Decoder_Interface_init();
            for (size_t at = 0; at + 160 <= signal.size(); at += 160) {
                uint8_t mine[kAmrMaxFrameBytes], theirs[64];
                ASSERT_EQ(AmrEncodeFrame(ours.handle, signal.data() + at, mine, mode), kSizes[mode]);
                ASSERT_EQ(Encoder_Interface_Encode(ref, Mode(mode), signal.data() + at, theirs, 0), kSizes[mode]);
                // The type byte is checked against the formula and the speech bits are compared
                // from byte 1 on. For MR122, mode 7, it is 7 * 8 + 4 = 60.
                EXPECT_EQ(mine[0], mode * 8 + 4);
                EXPECT_EQ(std::memcmp(mine + 1, theirs + 1, size_t(kSizes[mode] - 1)), 0) << "frame at " << at;
                int16_t a[160], b[160];
                ASSERT_EQ(AmrDecodeFrame(oursDec.handle, mine, kSizes[mode], a), 0);
                // Both decoders are fed our own frame, so a difference in the samples can only
                // come from decoding, not from the encoders.
                Decoder_Interface_Decode(refDec, mine, b, 0);
                ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "frame at " << at;
            }
            Encoder_Interface_exit(ref);
            Decoder_Interface_exit(refDec);
        }
    }
}

TEST(AmrCodec, HomingFrameLeavesTheEncoderFresh) {
    auto speech = SpeechLike(160 * 10);
    // A frame with every sample at 0x0008 is the AMR encoder homing frame, which puts the encoder
    // back in its initial state once it has been encoded.
    std::vector<int16_t> homing(160, 0x0008);
    State used{AmrEncoderCreate(AMR_MR475)}, fresh{AmrEncoderCreate(AMR_MR475)};
    uint8_t a[32], b[32];
    for (size_t at = 0; at < speech.size(); at += 160)
        ASSERT_GT(AmrEncodeFrame(used.handle, speech.data() + at, a, AMR_MR475), 0);
    ASSERT_GT(AmrEncodeFrame(used.handle, homing.data(), a, AMR_MR475), 0);
    // Sample 800 starts the sixth frame, ordinary speech. Ten frames of history would change its
    // bits, so equality with the fresh encoder shows that nothing of them is left.
    ASSERT_EQ(AmrEncodeFrame(used.handle, speech.data() + 800, a, AMR_MR475), 13);
    ASSERT_EQ(AmrEncodeFrame(fresh.handle, speech.data() + 800, b, AMR_MR475), 13);
    EXPECT_EQ(std::memcmp(a, b, 13), 0);
}

TEST(AmrCodec, DecoderReadsOnlyWhatTheFrameTypeAllows) {
    // Two decoders, because decoding changes the state: a second pass through the same one could
    // differ even for identical input.
    State enc{AmrEncoderCreate(AMR_MR475)}, dec{AmrDecoderCreate()}, dec2{AmrDecoderCreate()};
    auto speech = SpeechLike(160);
    uint8_t frame[32];
    ASSERT_EQ(AmrEncodeFrame(enc.handle, speech.data(), frame, AMR_MR475), 13);
    int16_t good[160], damaged[160];
    // The quality bit is ignored: Q = 0 decodes like Q = 1.
    uint8_t qZero[13];
    std::memcpy(qZero, frame, 13);
    qZero[0] &= uint8_t(~0x04);
    ASSERT_EQ(AmrDecodeFrame(dec.handle, frame, 13, good), 0);
    ASSERT_EQ(AmrDecodeFrame(dec2.handle, qZero, 13, damaged), 0);
    EXPECT_EQ(std::memcmp(good, damaged, sizeof good), 0);

    struct Case {
        std::vector<uint8_t> bytes;  // held in a buffer of exactly this size, so ASan sees an over-read
        int result;
    };
    // The frame type is the first byte divided by 8: 0x7C is type 15, 0x44 is type 8 (SID) and
    // 0x3C is type 7 (MR122). A frame shorter than its type needs gives -2.
    const Case cases[] = {
        {{0x7C}, 0},                        // no data: one byte
        {{0x4C}, 0},                        // FT 9: treated as no data
        {{0x3C, 1, 2, 3, 4, 5, 6, 7}, -2},  // MR122 needs 32 bytes
        {{0x44, 1, 2, 3, 4}, -2},           // SID needs 6
        {{0x44, 1, 2, 3, 4, 0x10}, 0},      // SID update
        {{}, -2},
    };
    for (const Case& c : cases) {
        // The empty case still gets one byte, so its -2 is due to the length of 0 and not to the
        // pointer.
        auto heap = std::make_unique<uint8_t[]>(c.bytes.size() + (c.bytes.empty() ? 1 : 0));
        std::copy(c.bytes.begin(), c.bytes.end(), heap.get());
        int16_t pcm[160];
        EXPECT_EQ(AmrDecodeFrame(dec.handle, heap.get(), int(c.bytes.size()), pcm), c.result)
            << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]);
    }
    int16_t pcm[160];
    EXPECT_EQ(AmrDecodeFrame(nullptr, frame, 13, pcm), -1);
    // The handle carries its own kind, so passing the wrong one gives -1 just like a null handle.
    EXPECT_EQ(AmrEncodeFrame(dec.handle, speech.data(), frame, AMR_MR475), -1);  // a decoder is no encoder
}

TEST(CodecAdapter, EncodesBlocksBehindTheHeaderGap) {
    CDSPAMRAudioCodec codec;
    auto speech = SpeechLike(640);
    uint8_t out[3200];
    std::memset(out, 0xAB, sizeof out);
    // The length goes in as the capacity of the buffer and comes back as the bytes used, so it has
    // to be set again before each call.
    int length = sizeof out;
    EXPECT_EQ(codec.Encode(reinterpret_cast<uint8_t*>(speech.data()), 1280, out, &length, 6), AUDIO_CODEC_FAILED)
        << "no encoder before Init";
    codec.Init(1);
    codec.Init(1);  // a second Init keeps the state
    length = sizeof out;
    ASSERT_EQ(codec.Encode(reinterpret_cast<uint8_t*>(speech.data()), 1280, out, &length, 6), AUDIO_OK);
    // 1280 bytes are 640 samples or four frames, which gives 6 + 4 * 13 = 58: the gap counts
    // towards the length.
    EXPECT_EQ(length, 58);
    // The gap is left untouched for the caller's header, so the fill value must still be there.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], 0xAB);
    for (int at : {6, 19, 32, 45}) EXPECT_EQ(out[at], 0x04) << at;

    length = sizeof out;
    // 300 bytes are less than the 320 of one frame, so there is nothing to encode, and the length
    // comes back as 0.
    EXPECT_EQ(codec.Encode(reinterpret_cast<uint8_t*>(speech.data()), 300, out, &length, 6), AUDIO_CODEC_FAILED);
    EXPECT_EQ(length, 0);
    // 57 is one byte less than the 58 needed.
    length = 6 + 51;  // room for three frames and a bit: refused rather than overrun
    EXPECT_EQ(codec.Encode(reinterpret_cast<uint8_t*>(speech.data()), 1280, out, &length, 6), AUDIO_CODEC_FAILED);
    // Reset drops the encoder, so Encode fails as it did before the first Init.
    codec.Reset(1);
    length = sizeof out;
    EXPECT_EQ(codec.Encode(reinterpret_cast<uint8_t*>(speech.data()), 1280, out, &length, 6), AUDIO_CODEC_FAILED);
}

TEST(CodecAdapter, DecodesByTheKindsFrameSize) {
    CDSPAMRAudioCodec codec;
    State enc{AmrEncoderCreate(AMR_MR475)};
    auto speech = SpeechLike(160 * 12);
    std::vector<uint8_t> frames;
    for (size_t at = 0; at < speech.size(); at += 160) {
        uint8_t f[32];
        int n = AmrEncodeFrame(enc.handle, speech.data() + at, f, AMR_MR475);
        frames.insert(frames.end(), f, f + n);
    }
    std::vector<uint8_t> pcm(3200);
    int length = 3200;
    EXPECT_EQ(codec.Decode(frames.data(), 26, pcm.data(), &length, 1), AUDIO_CODEC_FAILED) << "no decoder yet";
    // Init(0) creates the decoder, where Init(1) creates the encoder.
    codec.Init(0);
    struct Case {
        int bytes, kind, capacity, result, produced;
    };
    // A frame gives 320 bytes of PCM, so 27 bytes of kind 1 hold two whole frames and yield 640.
    // Twelve frames would yield 3840, but decoding ends after the ten that fill 3200.
    const Case cases[] = {
        {27, 1, 3200, AUDIO_OK, 640},           // two frames, the odd byte ignored
        {12 * 13, 1, 3200, AUDIO_OK, 3200},     // never more than the capacity holds
        {12, 1, 3200, AUDIO_CODEC_FAILED, 0},   // less than one frame
        {52, 16, 3200, AUDIO_CODEC_FAILED, 0},  // GSM: no frame size here
        {52, 17, 3200, AUDIO_CODEC_FAILED, 0}, {52, 18, 3200, AUDIO_CODEC_FAILED, 0},
        {52, 1, 319, AUDIO_CODEC_FAILED, 0},  // no room for one frame
    };
    for (const Case& c : cases) {
        length = c.capacity;
        EXPECT_EQ(codec.Decode(frames.data(), c.bytes, pcm.data(), &length, c.kind), c.result)
            << c.bytes << "/" << c.kind;
        EXPECT_EQ(length, c.produced) << c.bytes << "/" << c.kind;
    }
    // A kind-1 record whose second frame claims MR122: that frame is skipped, the others decode.
    std::vector<uint8_t> record(frames.begin(), frames.begin() + 39);
    // Byte 13 is where the second of the three frames starts. Decoding moves on by the kind's 13
    // bytes and not by the 32 the frame claims, so the third is still found and 2 * 320 = 640
    // bytes come out.
    record[13] = 0x3C;
    length = 3200;
    EXPECT_EQ(codec.Decode(record.data(), 39, pcm.data(), &length, 1), AUDIO_OK);
    EXPECT_EQ(length, 640);
}

#ifdef VELMO_FFMPEG
// An independent decoder reads our storage stream: every frame, and the same speech.
TEST(AmrStorage, FfmpegDecodesOurStream) {
    if (std::string(VELMO_FFMPEG).empty()) GTEST_SKIP() << "ffmpeg not installed";
    // A writable array, because mkdtemp puts the chosen name over the X characters.
    char dir[] = "/tmp/velmo-amr-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string amr = std::string(dir) + "/speech.amr", raw = std::string(dir) + "/speech.raw";
    auto speech = SpeechLike(8000 * 3, 3, 9000);
    State enc{AmrEncoderCreate(AMR_MR475)}, dec{AmrDecoderCreate()};
    // The signature that opens a single-channel AMR-NB file; the frames follow it directly, each
    // with its own type byte.
    std::string stream = "#!AMR\n";
    std::vector<int16_t> ours;
    for (size_t at = 0; at < speech.size(); at += 160) {
        uint8_t f[32];
        int n = AmrEncodeFrame(enc.handle, speech.data() + at, f, AMR_MR475);
        stream.append(reinterpret_cast<char*>(f), size_t(n));
        int16_t pcm[160];
        ASSERT_EQ(AmrDecodeFrame(dec.handle, f, n, pcm), 0);
        ours.insert(ours.end(), pcm, pcm + 160);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(amr, std::ios::binary).write(stream.data(), std::streamsize(stream.size()));
    std::string command = VELMO_FFMPEG;
    command.append(" -nostdin -loglevel error -y -i ").append(amr);
    // Raw 16-bit mono at 8000 Hz has no header, so the output can be compared with our samples one
    // for one.
    command.append(" -f s16le -acodec pcm_s16le -ar 8000 -ac 1 ").append(raw);
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> theirs(bytes.size() / 2);
    std::memcpy(theirs.data(), bytes.data(), theirs.size() * 2);
    // Removed ahead of the comparisons, so a mismatch leaves no files behind; rmdir needs the
    // directory to be empty.
    std::remove(amr.c_str());
    std::remove(raw.c_str());
    rmdir(dir);
    // Three seconds are 150 frames or 24000 samples. The sizes must agree before the loop below
    // uses one index for both.
    ASSERT_EQ(theirs.size(), ours.size()) << "every frame decoded";
    // Debian's ffmpeg only has its own floating-point decoder, so compare by signal-to-noise ratio.
    double signal = 0, noise = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        signal += double(ours[i]) * ours[i];
        noise += double(ours[i] - theirs[i]) * (ours[i] - theirs[i]);
    }
    // 20 dB means the difference has less than a hundredth of the signal's energy. The floor of
    // 1.0 avoids a division by zero if the samples are identical.
    EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 20.0);
}
#endif
