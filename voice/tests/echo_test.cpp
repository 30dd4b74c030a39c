// Echo cancellation of the kit driver on the virtual sound card: with an acoustic echo path the
// far end's speech is removed from what is sent; without one, the near end's speech is kept.
#include <gtest/gtest.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/audio/wav_file.h"
#include "voice/full_duplex_audio.h"
#include "voice/tests/fixtures.h"
#include "voice/tests/signals.h"

using voice_test::AudioScope;

namespace {

constexpr int kBlock = 640;  // 80 ms
constexpr int kSeconds = 20;

// Speech from espeak-ng when it is installed (resampled to 8000 Hz), else the synthetic signal.
std::vector<int16_t> FarEndSpeech(size_t samples) {
    std::string espeak = VELMO_ESPEAK;
    if (!espeak.empty()) {
        char path[] = "/tmp/velmo-speech-XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) {
            close(fd);
            std::string command = espeak + " -w " + path +
                                  " -s 150 \"The quick brown fox jumps over the lazy dog. Please call me back when "
                                  "you hear this message, we are testing the echo canceller of the phone.\"";
            plat::audio::WavData wav;
            bool ok = std::system(command.c_str()) == 0 && plat::audio::ReadWav(path, wav) && wav.channels == 1;
            std::remove(path);
            if (ok && !wav.samples.empty()) {
                int error = 0;
                SpeexResamplerState* r = speex_resampler_init(1, uint32_t(wav.rate), 8000, 5, &error);
                std::vector<int16_t> speech(wav.samples.size() * 8000 / size_t(wav.rate) + 64);
                uint32_t in = uint32_t(wav.samples.size()), out = uint32_t(speech.size());
                speex_resampler_process_int(r, 0, wav.samples.data(), &in, speech.data(), &out);
                speex_resampler_destroy(r);
                speech.resize(out);
                std::vector<int16_t> looped(samples);
                for (size_t i = 0; i < samples; ++i) looped[i] = int16_t(speech[i % speech.size()] / 2);
                return looped;
            }
        }
    }
    return voice_test::SpeechLike(samples, 11, 8000);
}

struct Recording {
    std::vector<int16_t> mic, out;
};

// 20 s without double talk: the far end plays through the loudspeaker for farSeconds, the near
// end speaks into the microphone as given; returns what the microphone heard and what the kit
// handed on.
Recording Converse(const plat::audio::EchoPath& echo, std::vector<int16_t> nearEnd, int farSeconds = kSeconds) {
    plat::audio::VirtualCardConfig config;
    config.source = std::move(nearEnd);
    config.echo = echo;
    AudioScope scope(config);
    CAudioFrameQueue record(20, 3200), play(20, 3200);
    struct : IAudioDriverCallback {
        void OnDriverStarted(int) override {}
        void OnDataRecorded() override {}
        void OnFramePlayed() override {}
        void OnPlaybackFailed(int) override {}
        void OnCaptureFailed(int) override {}
    } events;
    CFullDuplexAudio driver(0);
    EXPECT_EQ(driver.Init(&record, &play, &events), 0);
    EXPECT_EQ(driver.Start(), 0);
    auto far = FarEndSpeech(size_t(kSeconds) * 8000);
    std::fill(far.begin() + farSeconds * 8000, far.end(), int16_t(0));
    Recording run;
    AudioBuffer block = record.AllocBuffer();
    for (int k = 0; k < kSeconds * 8000 / kBlock; ++k) {
        play.Put(AudioBuffer{reinterpret_cast<uint8_t*>(far.data() + k * kBlock), kBlock * 2});
        if (!scope.card->RunPeriods(1)) {
            ADD_FAILURE() << "card stalled at period " << k;
            break;
        }
        block.length = 3200;
        while (record.GetFilled(block) > 0) {
            auto* samples = reinterpret_cast<int16_t*>(block.data);
            run.out.insert(run.out.end(), samples, samples + block.length / 2);
            block.length = 3200;
        }
    }
    CAudioFrameQueue::FreeBuffer(block);
    driver.Stop();
    run.mic = scope.card->Captured();
    return run;
}

double Db(double ratio) { return 10 * std::log10(ratio); }

}  // namespace

TEST(EchoCanceller, RemovesTheLoudspeakerEcho) {
    auto noiseFloor = voice_test::Noise(size_t(kSeconds) * 8000, 3, 20);
    Recording run = Converse(plat::audio::EchoPath{true, 40, 0.5}, noiseFloor);
    ASSERT_EQ(run.out.size(), run.mic.size());
    const size_t from = run.mic.size() / 2;  // the last 10 s
    double micEnergy = voice_test::Energy(run.mic.data() + from, run.mic.size() - from);
    double outEnergy = voice_test::Energy(run.out.data() + from, run.out.size() - from);
    double erle = Db(micEnergy / std::max(outEnergy, 1.0));
    std::printf("ERLE over the last 10 s: %.1f dB\n", erle);
    EXPECT_GE(erle, 15.0);
}

TEST(EchoCanceller, KeepsNearEndSpeechWithoutAnEchoPath) {
    // The far end speaks for the first 10 s, the near end for the last 10 s.
    auto nearEnd = voice_test::SpeechLike(size_t(kSeconds) * 8000, 29, 6000);
    std::fill(nearEnd.begin(), nearEnd.begin() + nearEnd.size() / 2, int16_t(0));
    auto floor = voice_test::Noise(nearEnd.size(), 5, 20);
    for (size_t i = 0; i < nearEnd.size(); ++i) nearEnd[i] = int16_t(nearEnd[i] + floor[i]);
    Recording run = Converse(plat::audio::EchoPath{false, 40, 0.5}, nearEnd, kSeconds / 2);
    ASSERT_EQ(run.out.size(), run.mic.size());
    const size_t from = run.mic.size() / 2;
    double micEnergy = voice_test::Energy(run.mic.data() + from, run.mic.size() - from);
    double outEnergy = voice_test::Energy(run.out.data() + from, run.out.size() - from);
    double change = Db(outEnergy / micEnergy);
    // The speech's envelope survives: 20 ms levels in and out move together.
    std::vector<double> a, b;
    for (size_t at = from; at + 160 <= run.mic.size(); at += 160) {
        a.push_back(std::sqrt(voice_test::Energy(run.mic.data() + at, 160)));
        b.push_back(std::sqrt(voice_test::Energy(run.out.data() + at, 160)));
    }
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
    ma /= double(a.size());
    mb /= double(b.size());
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    double correlation = sab / std::sqrt(saa * sbb);
    std::printf("near-end level change %.1f dB, envelope correlation %.3f\n", change, correlation);
    EXPECT_GT(change, -3.0);
    EXPECT_LT(change, 13.0);  // the gain control raises at most 12 dB
    EXPECT_GT(correlation, 0.9);
}
