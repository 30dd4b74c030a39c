// A whole call through the audio device on the virtual sound card, with the kit driver and with
// the wave driver: speech is captured, coded and sent in records; records received are decoded
// and played; stopping and tearing down leave no thread behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "platform/audio/wave.h"
#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "voice/amr_codec.h"
#include "voice/audio_clients.h"
#include "voice/audio_device.h"
#include "voice/tests/fixtures.h"
#include "voice/tests/signals.h"
#include "testing/support/threads.h"

using velmo::test::WaitUntil;
using voice_test::AudioScope;
using voice_test::RouteListener;

namespace {

struct Sender : IAudioSender {
    bool Send(const void* data, int length) override {
        std::lock_guard<std::mutex> hold(lock);
        auto* bytes = static_cast<const uint8_t*>(data);
        packets.emplace_back(bytes, bytes + length);
        return true;
    }
    std::vector<std::vector<uint8_t>> Packets() {
        std::lock_guard<std::mutex> hold(lock);
        return packets;
    }
    std::mutex lock;
    std::vector<std::vector<uint8_t>> packets;
};

struct Errors : IErrorNotifier {
    void ReportError(int code) override {
        std::lock_guard<std::mutex> hold(lock);
        codes.push_back(code);
    }
    std::vector<int> Codes() {
        std::lock_guard<std::mutex> hold(lock);
        return codes;
    }
    std::mutex lock;
    std::vector<int> codes;
};

plat::audio::VirtualCardConfig SpeechCard() {
    plat::audio::VirtualCardConfig config;
    config.source = voice_test::SpeechLike(8000 * 4, 5, 8000);
    return config;
}

class Call : public ::testing::TestWithParam<uint16_t> {
protected:
    void SetUp() override {
        // The far-end gain control would change what the loudspeaker plays; this test compares it.
        EXPECT_TRUE(WriteRegistryDWORD(u"\\SOFTWARE\\Velmo\\CANEC", u"EnableFesAgc", 0));
        device.reset(CreateAudioDevice(&listener, GetParam()));
        ASSERT_EQ(device->Open(&recorder, &receiver), 0);
        ASSERT_EQ(receiver.Init(device->GetPlayer()), 0);
        ASSERT_EQ(recorder.Init(device->GetRecorder()), 0);
    }
    void StartCall() {
        ASSERT_EQ(device->BeginCall(), 0);
        receiver.StartCall();
        recorder.StartCall();
        ASSERT_EQ(receiver.GetState(), CAudioClient::Playing);
        ASSERT_EQ(recorder.GetState(), CRecorderClient::Recording);
    }
    // Runs the card one period at a time until count records have been sent.
    bool RunUntilSent(size_t count) {
        for (int guard = 0; guard < 200 && sender.Packets().size() < count; ++guard) {
            if (!scope.card->RunPeriods(1)) return false;
            WaitUntil([&] { return sender.Packets().size() >= std::min(count, size_t(scope.card->PeriodsDone())); },
                      500);
        }
        return sender.Packets().size() >= count;
    }

    AudioScope scope{SpeechCard()};
    RouteListener listener;
    Sender sender;
    Errors errors;
    CAudioClient receiver{&errors};
    CRecorderClient recorder{&sender, &errors};
    std::unique_ptr<IAudioDevice> device;
};

}  // namespace

TEST_P(Call, SpeechGoesOutInRecordsAndComesBackOutOfTheLoudspeaker) {
    SetActiveSoundProfile(u"Normal");
    StartCall();
    ASSERT_TRUE(RunUntilSent(12)) << "sent " << sender.Packets().size();
    auto packets = sender.Packets();
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto& p = packets[i];
        ASSERT_EQ(p.size(), 58u) << i;
        EXPECT_EQ(p[0], 'A');
        EXPECT_EQ(p[1], 0x84);
        EXPECT_EQ(p[4] | (p[5] << 8), int(i + 1)) << "sequence";
        for (int at : {6, 19, 32, 45}) EXPECT_EQ(p[size_t(at)], 0x04) << i << "@" << at;
    }

    // The records come back as received audio; the loudspeaker plays exactly their decoding.
    std::vector<int16_t> expected;
    void* decoder = AmrDecoderCreate();
    for (size_t i = 0; i < 12; ++i) {
        receiver.OnAudioData(packets[i][1], packets[i].data() + 2, 56);
        for (int f = 0; f < 4; ++f) {
            int16_t pcm[160];
            ASSERT_EQ(AmrDecodeFrame(decoder, packets[i].data() + 6 + 13 * f, 13, pcm), 0);
            expected.insert(expected.end(), pcm, pcm + 160);
        }
    }
    AmrStateFree(decoder);
    EXPECT_EQ(receiver.GetCounters().played, 12u);
    SetActiveSoundProfile(u"Silent");  // the user changes it during the call
    ASSERT_TRUE(scope.card->RunPeriods(16));
    ASSERT_TRUE(WaitUntil([&] { return receiver.GetCounters().played == 12; }));
    receiver.StopCall();
    recorder.StopCall();
    device->EndCall();
    EXPECT_FALSE(scope.card->IsOpen()) << "the last stop closes the hardware";

    auto played = scope.card->Played();
    size_t first = 0, lead = 0;
    while (first < played.size() && played[first] == 0) ++first;
    while (lead < expected.size() && expected[lead] == 0) ++lead;
    ASSERT_GE(first, lead);
    first -= lead;
    ASSERT_GE(played.size(), first + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + long(first)))
        << "played from sample " << first;
    EXPECT_EQ(GetActiveSoundProfile(), u"Normal") << "profile given back";
    EXPECT_TRUE(errors.Codes().empty());
    EXPECT_EQ(int(device->GetCurrentOutputDevice()), 1);
}

TEST_P(Call, TearDownDuringACallStopsEverything) {
    StartCall();
    ASSERT_TRUE(RunUntilSent(3));
    device.reset();  // no stop first: the engine is going away
    EXPECT_FALSE(scope.card->IsOpen());
    size_t sent = sender.Packets().size();
    scope.card->RunPeriods(0);
    EXPECT_EQ(sender.Packets().size(), sent);
}

TEST_P(Call, SecondCallStartsAgainWithSequenceOne) {
    StartCall();
    ASSERT_TRUE(RunUntilSent(2));
    receiver.StopCall();
    recorder.StopCall();
    device->EndCall();
    size_t before = sender.Packets().size();
    StartCall();
    ASSERT_TRUE(RunUntilSent(before + 2));
    auto p = sender.Packets()[before];
    EXPECT_EQ(p[4] | (p[5] << 8), 1);
    receiver.StopCall();
    recorder.StopCall();
}

INSTANTIATE_TEST_SUITE_P(Drivers, Call, ::testing::Values(uint16_t(0), uint16_t(QUIRK_WAVE_DRIVER)),
                         [](const auto& p) { return p.param ? "Wave" : "Kit"; });

// Calls stopped while capture and encoding run: a stop never meets an encode in progress
// (the sanitizer watches the codec's state).
TEST_P(Call, StopsWhileAudioFlows) {
    for (int i = 0; i < 10; ++i) {
        StartCall();
        ASSERT_TRUE(scope.card->RunPeriods(2));
        recorder.StopCall();
        receiver.StopCall();
        device->EndCall();
    }
    EXPECT_TRUE(errors.Codes().empty());
    EXPECT_FALSE(scope.card->IsOpen());
}

// The wave-driver devices: the plain one and the two makers' variants that always use it.
class WaveCall : public Call {};

INSTANTIATE_TEST_SUITE_P(Devices, WaveCall,
                         ::testing::Values(uint16_t(QUIRK_WAVE_DRIVER), uint16_t(QUIRK_MOTOROLA),
                                           uint16_t(QUIRK_TOSHIBA)),
                         [](const auto& p) {
                             return p.param == QUIRK_MOTOROLA  ? "Motorola"
                                    : p.param == QUIRK_TOSHIBA ? "Toshiba"
                                                               : "Wave";
                         });

// The engine stops the player first, and on these devices that stop closes the wave input too,
// while the device thread may be inside its request for the next capture buffer (holding the
// recorder client's lock). The request is held there while the player stops: the stop must not
// leave that buffer behind, and the next call captures and sends from its first buffer on.
TEST_P(WaveCall, PlayerStoppedFirstWhileACaptureBufferIsRequested) {
    StartCall();
    ASSERT_TRUE(RunUntilSent(2));
    // The hook holds the first capture request inside its buffer preparation and keeps, in order,
    // the wave calls made from then on, with who made them.
    plat::Event inRequest(true, false), release(true, false), outputClosed(true, false);
    std::atomic<bool> armed{true}, stopped{false};
    std::atomic<int> requester{0};
    std::mutex callsLock;
    std::vector<std::string> calls;
    plat::audio::SetWaveHook([&](const char* call) {
        const std::string name(call);
        const int self = velmo::test::CurrentThreadId();
        if (name == "waveInPrepareHeader" && armed.exchange(false)) {
            requester = self;
            inRequest.Set();
            release.Wait(plat::kInfinite);
            return;
        }
        if (requester == 0) return;
        {
            std::lock_guard<std::mutex> hold(callsLock);
            calls.push_back((self == requester ? "request " : "stop ") + name + (release.Wait(0) ? "" : " while held"));
        }
        if (name == "waveOutClose") outputClosed.Set();
    });
    struct Unhook {
        ~Unhook() { plat::audio::SetWaveHook(nullptr); }
    } unhook;
    auto seen = [&] {
        std::lock_guard<std::mutex> hold(callsLock);
        std::string all;
        for (const auto& c : calls) all += c + "; ";
        return all;
    };
    ASSERT_TRUE(scope.card->RunPeriods(1));
    ASSERT_TRUE(WaitUntil([&] { return inRequest.Wait(0); })) << "no capture request after a period";

    velmo::test::ProbedThread stopper([&] {
        receiver.StopCall();
        stopped = true;
        release.Wait(plat::kInfinite);
    });
    struct Release {
        plat::Event& event;
        ~Release() { event.Set(); }
    } releaseOnExit{release};
    // Once the output is closed the stop's next sleep is on the request in progress; a stop that
    // does not wait for it goes on to the input, or ends, before it sleeps.
    ASSERT_TRUE(WaitUntil([&] { return outputClosed.Wait(0); })) << "the player's stop closed no output";
    ASSERT_TRUE(stopper.WaitBlocked());
    EXPECT_FALSE(stopped) << "the stop ended while a capture request was in progress";
    EXPECT_EQ(seen(), "stop waveOutClose while held; ") << "the stop touched the input during the request";
    release.Set();
    stopper.Join();
    // The request ends with its buffer given to the input before the stop closes it.
    const auto added = std::find(calls.begin(), calls.end(), "request waveInAddBuffer");
    const auto stop = std::find(calls.begin(), calls.end(), "stop waveInStop");
    EXPECT_TRUE(added < stop && stop != calls.end()) << "calls: " << seen();
    recorder.StopCall();
    device->EndCall();
    EXPECT_FALSE(scope.card->IsOpen()) << "the stops close the hardware";

    const size_t before = sender.Packets().size();
    StartCall();
    ASSERT_TRUE(RunUntilSent(before + 3)) << "the next call sent " << sender.Packets().size() - before;
    const auto packets = sender.Packets();
    for (size_t i = before; i < before + 3; ++i) {
        EXPECT_EQ(packets[i].size(), 58u) << i;
        EXPECT_EQ(packets[i][4] | (packets[i][5] << 8), int(i - before + 1)) << "sequence";
    }
    receiver.StopCall();
    recorder.StopCall();
    device->EndCall();
    EXPECT_TRUE(errors.Codes().empty());
    EXPECT_FALSE(scope.card->IsOpen());
}

// A device whose thread cannot start would capture and never send, and the call would report
// nothing: it does not open, the engine maps its result to the call's audio error, and a later
// Open, with room for the thread, gives a working call.
class OpenWithoutThread : public Call {};

INSTANTIATE_TEST_SUITE_P(Devices, OpenWithoutThread,
                         ::testing::Values(uint16_t(0), uint16_t(QUIRK_WAVE_DRIVER), uint16_t(QUIRK_MOTOROLA),
                                           uint16_t(QUIRK_HP)),
                         [](const auto& p) { return "Quirks" + std::to_string(p.param); });

TEST_P(OpenWithoutThread, FailsAndOpensOnTheNextTry) {
    device.reset(CreateAudioDevice(&listener, GetParam()));
    plat::FailThreadStarts(1);
    const int opened = device->Open(&recorder, &receiver);
    plat::FailThreadStarts(0);
    EXPECT_NE(opened, 0);
    EXPECT_EQ(MapAudioError(opened), -10);

    ASSERT_EQ(device->Open(&recorder, &receiver), 0);
    ASSERT_EQ(receiver.Init(device->GetPlayer()), 0);
    ASSERT_EQ(recorder.Init(device->GetRecorder()), 0);
    StartCall();
    ASSERT_TRUE(RunUntilSent(3)) << "sent " << sender.Packets().size();
    receiver.StopCall();
    recorder.StopCall();
    device->EndCall();
    EXPECT_TRUE(errors.Codes().empty());
}
