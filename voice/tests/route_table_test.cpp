// Output routes of every device variant: for each request in a given headset and Bluetooth state,
// the result, the route taken, what the engine is told and what the device drivers are told.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/registry.h"
#include "voice/audio_device.h"
#include "voice/headset_checker.h"
#include "voice/tests/fixtures.h"

using voice_test::AudioScope;
using voice_test::RecordingNotifications;
using voice_test::RouteListener;

namespace {

enum State { None, Headset, Bluetooth, Both };
using Pairs = std::vector<std::pair<int, int>>;
using Calls = std::vector<std::string>;

struct Row {
    uint16_t quirks;
    State state;
    int request;
    bool result;
    int route;
    Pairs notified;
    Calls calls;
    int audioStat = -1;  // Samsung's published audio state; -1: not written
};

const char* Name(uint16_t quirks) {
    switch (quirks) {
    case 0: return "generic";
    case QUIRK_MOTOROLA: return "Motorola";
    case QUIRK_TOSHIBA: return "Toshiba";
    case QUIRK_HP: return "HP";
    case QUIRK_HTC: return "HTC";
    case QUIRK_SAMSUNG: return "Samsung";
    default: return "Asus";
    }
}

const std::string kEarOn = "WAV1:0x8002201C(0)", kEarOff = "WAV1:0x8002201C(1)";
const std::string kHpMsg1 = "WAV1:0x1D000C(0,1024,0,1,0)", kHpMsg4 = "WAV1:0x1D000C(0,1024,0,4,0)";
const std::string kLink = "BAG0:1", kAsusHeadset = "waveOutMessage[0](1002,220,3)";

// The phone's published headset and Bluetooth (connected hands-free) state.
void Publish(State state) {
    CRegistryKey hardware;
    ASSERT_TRUE(hardware.Create(HKEY_LOCAL_MACHINE, kHardwareKey));
    (void)hardware.DeleteValue(u"Headset");  // absent is as good
    (void)hardware.DeleteValue(u"Bluetooth");
    if (state == Headset || state == Both) {
        EXPECT_TRUE(hardware.SetDWORD(u"Headset", 1));
    }
    if (state == Bluetooth || state == Both) {
        EXPECT_TRUE(hardware.SetDWORD(u"Bluetooth", 0x11));
    }
}

// The device calls of the request, without the radio interface's one-time start.
Calls DriverCalls() {
    Calls calls;
    for (auto& call : plat::audio::sim::Calls())
        if (call.rfind("RIL_Initialize", 0) != 0) calls.push_back(call);
    return calls;
}

}  // namespace

TEST(RouteTable, EveryVariantRequestAndState) {
    const uint16_t G = 0, MOT = QUIRK_MOTOROLA, TOS = QUIRK_TOSHIBA, HP = QUIRK_HP, HTC = QUIRK_HTC,
                   SAM = QUIRK_SAMSUNG, ASUS = QUIRK_ASUS;
    const Row rows[] = {
        // Generic: the route operations are empty except Bluetooth and the headset's own report.
        {G, None, 1, true, 1, {}, {}},
        {G, None, 2, true, 2, {{2, 0}}, {}},
        {G, None, 4, true, 4, {{4, 0}, {4, 0}}, {}},
        {G, None, 8, true, 8, {{8, 0}}, {kLink}},
        {G, None, 3, false, 1, {}, {}},
        {G, None, 16, false, 1, {}, {}},
        {G, Headset, 2, true, 2, {{2, 0}}, {}},
        {G, Bluetooth, 8, true, 8, {{8, 1}}, {kLink}},
        {G, Both, 8, true, 8, {{8, 4}}, {kLink}},
        // Motorola: the earpiece control, and its own headset report before every loudspeaker move.
        {MOT, None, 1, false, 1, {{2, 1}, {1, 1}}, {}},
        {MOT, None, 2, true, 2, {{2, 1}}, {kEarOn}},
        {MOT, None, 4, true, 4, {{4, 0}, {4, 0}}, {}},
        {MOT, None, 8, true, 8, {{4, 0}, {8, 0}}, {kLink}},
        {MOT, Bluetooth, 1, false, 1, {{8, 0}, {1, 8}}, {}},  // the link it never opened is not closed
        {MOT, None, 5, false, 1, {}, {}},
        // Toshiba: the earpiece control comes with every route but the loudspeaker.
        {TOS, None, 1, false, 1, {{1, 1}}, {}},
        {TOS, None, 2, true, 2, {{2, 1}}, {kEarOn}},
        {TOS, None, 4, true, 4, {{4, 1}}, {kEarOn}},
        {TOS, None, 8, true, 8, {{8, 0}}, {kEarOn, kLink}},
        {TOS, Headset, 1, false, 1, {{1, 4}}, {kEarOff}},
        // HP: audio messages and the vendor library's speaker output; Bluetooth opens no link.
        {HP, None, 1, false, 1, {{1, 1}}, {kHpMsg1}},
        {HP, None, 2, true, 2, {{2, 0}}, {kHpMsg4}},
        {HP, None, 4, true, 4, {{4, 0}}, {kHpMsg4, "iPAQAudioSetDefaultSpeakerOutput(1)"}},
        {HP, None, 8, false, 8, {{8, 0}}, {}},
        {HP, Headset, 1, true, 1, {{1, 4}}, {kHpMsg1, "iPAQAudioSetDefaultSpeakerOutput(0)"}},
        // HTC: the earpiece through the radio interface.
        {HTC, None, 2, true, 2, {{2, 1}}, {"RIL_SetAudioDevices(16,1,2,0)"}},
        {HTC, None, 8, true, 8, {{8, 1}}, {kLink}},
        // Samsung: the published audio state.
        {SAM, None, 2, true, 2, {{2, 1}}, {}, 1},
        {SAM, None, 4, true, 4, {{4, 0}, {4, 0}}, {}},
        // Asus: route messages, and the wired headset wins over Bluetooth.
        {ASUS, None, 2, true, 2, {{2, 1}}, {"waveOutMessage[0](1002,220,2)"}},
        {ASUS, None, 4, true, 4, {{4, 1}, {4, 1}}, {kAsusHeadset}},
        {ASUS, None, 8, true, 8, {{8, 1}}, {kLink, kAsusHeadset}},
        {ASUS, Both, 8, true, 8, {{8, 1}}, {kLink, kAsusHeadset}},
    };
    AudioScope scope;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(row.quirks)) + " state " + std::to_string(row.state) + " request " +
                     std::to_string(row.request));
        Publish(row.state);
        (void)CRegistryKey::DeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Samsung");  // absent is as good

        RouteListener listener;
        RecordingNotifications clients;
        std::unique_ptr<IAudioDevice> device(CreateAudioDevice(&listener, row.quirks));
        device->EnableOutputDevice(OUTPUT_EARPIECE | OUTPUT_BLUETOOTH, true);  // as the engine's settings do
        device->Open(&clients, &clients);
        listener.Take();
        plat::audio::sim::ClearCalls();

        EXPECT_EQ(device->SetCurrentOutputDevice(TOutputDevice(row.request)), row.result);
        EXPECT_EQ(int(device->GetCurrentOutputDevice()), row.route);
        EXPECT_EQ(listener.Take(), row.notified);
        EXPECT_EQ(DriverCalls(), row.calls);
        uint32_t stat = 0;
        EXPECT_EQ(ReadRegistryDWORD(u"Software\\Samsung\\Voip", u"AudioStat", stat) ? int(stat) : -1, row.audioStat);
    }
}

// The preferred pair follows what is usable (available and enabled); Asus puts the headset first.
TEST(RouteTable, PreferredRoutes) {
    struct Case {
        uint16_t quirks;
        State state;
        uint16_t disabled;
        int primary, alternative;
    };
    const Case cases[] = {
        {0, None, 0, 1, 0},
        {0, Headset, 0, 4, 0},
        {0, Bluetooth, 0, 8, 1},
        {0, Both, 0, 8, 4},
        {0, Both, OUTPUT_BLUETOOTH, 4, 0},
        {QUIRK_HTC, None, 0, 2, 1},
        {QUIRK_ASUS, Both, 0, 4, 1},
    };
    AudioScope scope;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Name(c.quirks)) + " state " + std::to_string(c.state));
        Publish(c.state);
        RouteListener listener;
        RecordingNotifications clients;
        std::unique_ptr<IAudioDevice> device(CreateAudioDevice(&listener, c.quirks));
        device->EnableOutputDevice(OUTPUT_BLUETOOTH, true);
        device->Open(&clients, &clients);
        device->EnableOutputDevice(c.disabled, false);
        TOutputDevice primary, alternative;
        static_cast<CAudioDevice*>(device.get())->GetPreferredOutputDevices(&primary, &alternative);
        EXPECT_EQ(int(primary), c.primary);
        EXPECT_EQ(int(alternative), c.alternative);
    }
}

TEST(RouteTable, QuirkPrecedencePicksTheFirstVariant) {
    AudioScope scope;
    RouteListener listener;
    struct Case {
        uint16_t quirks;
        const char* type;
    };
    const Case cases[] = {
        {QUIRK_MOTOROLA | QUIRK_HP, "CMotorolaAudioDevice"},
        {QUIRK_SAMSUNG | QUIRK_WAVE_DRIVER | QUIRK_DRIVER_VOLUME, "CSamsungAPIAudioDevice"},
        {QUIRK_HP | QUIRK_ASUS, "CHewlettAudioDevice"},
        {QUIRK_WAVE_DRIVER, "CAudioDevice"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<IAudioDevice> device(CreateAudioDevice(&listener, c.quirks));
        EXPECT_NE(std::string(typeid(*device).name()).find(c.type), std::string::npos) << c.quirks;
    }
}

// What each variant tells the device when a call's playback starts and stops.
TEST(RouteTable, CallStartAndStopPerVariant) {
    struct Row {
        uint16_t quirks;
        bool vendorLibrary;
        int openResult;
        Calls atStart;
        Pairs notifiedAtStart;  // what the call screen learns of the route the call starts on
        int routeInCall;
        Calls atStop;
        int routeAfter;
        int audioStat;
    };
    const std::string kMsg = "waveOutMessage(1024,4,100)";
    const std::string kSpeakerOn = "WAV1:0x3680034(1)", kSpeakerOff = "WAV1:0x3680034(0)";
    const Row rows[] = {
        {0, true, 0, {}, {{1, 0}}, 1, {}, 1, -1},
        {QUIRK_WAVE_DRIVER | QUIRK_DRIVER_VOLUME, true, 0, {kMsg}, {{1, 0}}, 1, {}, 1, -1},
        {QUIRK_MOTOROLA, true, 0, {kMsg}, {{2, 1}}, 2, {kEarOn}, 2, -1},
        {QUIRK_TOSHIBA, true, 0, {kSpeakerOn, kEarOn}, {{2, 1}}, 2, {kEarOn, kSpeakerOff}, 2, -1},
        {QUIRK_HP,
         true,
         0,
         {kHpMsg4, "iPAQAudioSetDefaultSpeakerOutput(1)"},
         {{2, 0}},
         2,
         {kHpMsg1, "iPAQAudioSetDefaultSpeakerOutput(0)"},
         2,
         -1},
        {QUIRK_HP, false, AUDIO_VENDOR_LIBRARY_MISSING, {kHpMsg4}, {{2, 0}}, 2, {kHpMsg1}, 2, -1},
        {QUIRK_HTC,
         true,
         0,
         {"RIL_SetAudioDevices(16,1,2,0)"},
         {{2, 1}, {2, 1}},
         2,
         {"RIL_SetAudioDevices(16,1,0,0)"},
         1,
         -1},
        {QUIRK_SAMSUNG, true, 0, {}, {{2, 1}, {2, 1}}, 2, {}, 1, 0},
        {QUIRK_ASUS,
         true,
         0,
         {"waveOutMessage[0](1002,220,2)"},
         {{2, 1}, {2, 1}},
         2,
         {"waveOutMessage[0](1002,220,1)", "waveOutMessage[0](1002,220,0)"},
         1,
         -1},
    };
    AudioScope scope;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(row.quirks)) + (row.vendorLibrary ? "" : " without its library"));
        Publish(None);
        (void)CRegistryKey::DeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Samsung");  // absent is as good
        plat::audio::sim::Config config;
        config.ipaqUtil = row.vendorLibrary;
        plat::audio::sim::Configure(config);
        RouteListener listener;
        RecordingNotifications clients;
        std::unique_ptr<IAudioDevice> device(CreateAudioDevice(&listener, row.quirks));
        device->EnableOutputDevice(OUTPUT_EARPIECE | OUTPUT_BLUETOOTH, true);
        EXPECT_EQ(device->Open(&clients, &clients), row.openResult);
        plat::audio::sim::ClearCalls();
        listener.Take();
        EXPECT_EQ(device->GetPlayer()->Start(), 0) << "the call plays in any case";
        EXPECT_EQ(DriverCalls(), row.atStart);
        EXPECT_EQ(listener.Take(), row.notifiedAtStart);
        EXPECT_EQ(int(device->GetCurrentOutputDevice()), row.routeInCall);
        plat::audio::sim::ClearCalls();
        device->GetPlayer()->Stop();
        EXPECT_EQ(DriverCalls(), row.atStop);
        EXPECT_EQ(int(device->GetCurrentOutputDevice()), row.routeAfter);
        EXPECT_FALSE(scope.card->IsOpen());
        uint32_t stat = 0;
        EXPECT_EQ(ReadRegistryDWORD(u"Software\\Samsung\\Voip", u"AudioStat", stat) ? int(stat) : -1, row.audioStat);
    }
    // Toshiba and Motorola keep their enabled routes whatever the engine asks.
    std::unique_ptr<IAudioDevice> toshiba(CreateAudioDevice(nullptr, QUIRK_TOSHIBA));
    uint16_t enabled = toshiba->GetEnabledOutputDevices();
    toshiba->EnableOutputDevice(OUTPUT_EARPIECE, false);
    EXPECT_EQ(toshiba->GetEnabledOutputDevices(), enabled);
}

// A wired headset or a Bluetooth hands-free set that comes or goes during a call: the route each
// variant takes, what the call screen is told and what the drivers are told. The handlers are the
// device's own, called as the watch calls them.
TEST(RouteTable, HeadsetAndBluetoothChangesDuringACall) {
    enum Step { HeadsetIn, HeadsetOut, HandsFreeConnects, AudioLinkOpens, BluetoothGoes };
    struct Row {
        uint16_t quirks;
        std::vector<Step> steps;
        int route;
        Pairs notified;
        Calls calls;
    };
    const uint16_t G = 0, MOT = QUIRK_MOTOROLA, TOS = QUIRK_TOSHIBA, HP = QUIRK_HP, ASUS = QUIRK_ASUS;
    const std::string kSpeakerOn = "WAV1:0x3680034(1)", kSpeakerOff = "WAV1:0x3680034(0)";
    const Row rows[] = {
        // Generic: the screen hears the preferred pair; a hands-free set that connects in a call
        // takes the call, and when it goes the call comes back to the loudspeaker (the link is left
        // to the phone: without hands-free audio the watch does not close it).
        {G, {HeadsetIn}, 1, {{4, 0}}, {}},
        {G, {HeadsetIn, HeadsetOut}, 1, {{4, 0}, {1, 0}}, {}},
        {G, {HandsFreeConnects}, 8, {{8, 1}}, {kLink}},
        {G, {HandsFreeConnects, BluetoothGoes}, 1, {{8, 1}, {1, 8}, {1, 0}}, {kLink}},
        {G, {AudioLinkOpens}, 1, {{1, 8}}, {}},
        // Motorola: the headset takes the call at once; Bluetooth connecting in a call is taken.
        {MOT, {HeadsetIn}, 4, {{4, 0}}, {}},
        {MOT, {HeadsetIn, HeadsetOut}, 2, {{4, 0}, {2, 1}}, {}},
        {MOT, {HandsFreeConnects}, 8, {{4, 0}, {8, 0}, {8, 0}}, {kLink}},
        {MOT, {AudioLinkOpens}, 8, {{8, 0}}, {}},
        {MOT, {HandsFreeConnects, BluetoothGoes}, 1, {{4, 0}, {8, 0}, {8, 0}, {8, 0}, {1, 8}, {1, 1}}, {kLink}},
        // Toshiba: the speaker control follows the headset and the hands-free set.
        {TOS, {HeadsetIn}, 4, {{4, 1}}, {kSpeakerOn}},
        {TOS, {HeadsetIn, HeadsetOut}, 2, {{4, 1}, {2, 1}}, {kSpeakerOn}},
        {TOS, {HandsFreeConnects}, 8, {{8, 0}, {8, 0}}, {kEarOn, kLink}},
        {TOS, {HandsFreeConnects, BluetoothGoes}, 1, {{8, 0}, {8, 0}, {1, 0}, {1, 1}}, {kEarOn, kLink, kSpeakerOn}},
        // HP: routes through its own operation; the hands-free set opens no link.
        {HP, {HeadsetIn}, 4, {{4, 0}}, {kHpMsg4, "iPAQAudioSetDefaultSpeakerOutput(1)"}},
        {HP, {HeadsetIn, HeadsetOut}, 2, {{4, 0}, {2, 0}}, {kHpMsg4, "iPAQAudioSetDefaultSpeakerOutput(1)"}},
        {HP, {HandsFreeConnects}, 8, {{8, 0}}, {}},
        {HP, {HandsFreeConnects, BluetoothGoes}, 2, {{8, 0}, {2, 0}, {2, 1}}, {kHpMsg4}},
        // Asus: the headset route message comes with the headset.
        {ASUS, {HeadsetIn}, 2, {{4, 1}}, {}},
        {ASUS, {HandsFreeConnects}, 8, {{8, 1}}, {kLink, kAsusHeadset}},
    };
    AudioScope scope;
    for (const Row& row : rows) {
        std::string name = Name(row.quirks);
        for (Step step : row.steps) name += " " + std::to_string(step);
        SCOPED_TRACE(name);
        Publish(None);
        RouteListener listener;
        RecordingNotifications clients;
        std::unique_ptr<IAudioDevice> device(CreateAudioDevice(&listener, row.quirks));
        device->EnableOutputDevice(OUTPUT_EARPIECE | OUTPUT_BLUETOOTH, true);
        ASSERT_EQ(device->Open(&clients, &clients), 0);
        ASSERT_EQ(device->BeginCall(), 0);
        ASSERT_EQ(device->GetPlayer()->Start(), 0);
        listener.Take();
        plat::audio::sim::ClearCalls();

        auto* watch = dynamic_cast<IHeadsetCheckerCallback*>(device.get());
        ASSERT_NE(watch, nullptr);
        for (Step step : row.steps) {
            switch (step) {
            case HeadsetIn: watch->OnHeadsetChanged(true); break;
            case HeadsetOut: watch->OnHeadsetChanged(false); break;
            case HandsFreeConnects: watch->OnBluetoothChanged(true, true, false); break;
            case AudioLinkOpens: watch->OnBluetoothChanged(true, true, true); break;
            case BluetoothGoes: watch->OnBluetoothChanged(false, false, false); break;
            }
        }
        EXPECT_EQ(int(device->GetCurrentOutputDevice()), row.route);
        EXPECT_EQ(listener.Take(), row.notified);
        EXPECT_EQ(DriverCalls(), row.calls);
        device->GetPlayer()->Stop();
        (void)device->EndCall();
    }
}

// The loudspeaker key during a call: each variant's route operations, the current route untouched.
TEST(RouteTable, SpeakerphoneDuringACall) {
    struct Row {
        uint16_t quirks;
        State state;
        Calls on, off;
        int audioStatOn, audioStatOff;
    };
    const Row rows[] = {
        {0, None, {}, {}, -1, -1},
        {QUIRK_HTC, None, {"RIL_SetAudioDevices(16,1,0,0)"}, {"RIL_SetAudioDevices(16,1,2,0)"}, -1, -1},
        {QUIRK_SAMSUNG, None, {}, {}, 2, 1},
        {QUIRK_ASUS,
         None,
         {"waveOutMessage[0](1002,220,1)"},
         {"waveOutMessage[0](1002,220,1)", "waveOutMessage[0](1002,220,2)"},
         -1,
         -1},
        // Motorola, Toshiba and HP keep the generic loudspeaker and earpiece operations, which do
        // nothing: their own speaker controls belong to their route changes, not to this key.
        {QUIRK_MOTOROLA, None, {}, {}, -1, -1},
        {QUIRK_TOSHIBA, None, {}, {}, -1, -1},
        {QUIRK_HP, None, {}, {}, -1, -1},
        {QUIRK_MOTOROLA, Headset, {}, {}, -1, -1},
        {QUIRK_TOSHIBA, Headset, {}, {}, -1, -1},
        {QUIRK_HP, Headset, {}, {}, -1, -1},
    };
    AudioScope scope;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(row.quirks)) + " state " + std::to_string(row.state));
        Publish(row.state);
        (void)CRegistryKey::DeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Samsung");
        RouteListener listener;
        RecordingNotifications clients;
        std::unique_ptr<IAudioDevice> device(CreateAudioDevice(&listener, row.quirks));
        device->EnableOutputDevice(OUTPUT_EARPIECE | OUTPUT_BLUETOOTH, true);
        ASSERT_EQ(device->Open(&clients, &clients), 0);
        ASSERT_EQ(device->BeginCall(), 0);
        ASSERT_EQ(device->GetPlayer()->Start(), 0);
        const int route = int(device->GetCurrentOutputDevice());
        listener.Take();
        uint32_t stat = 0;
        for (bool on : {true, false}) {
            SCOPED_TRACE(on ? "on" : "off");
            plat::audio::sim::ClearCalls();
            (void)CRegistryKey::DeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Samsung");
            device->SetSpeakerphone(on);
            EXPECT_EQ(DriverCalls(), on ? row.on : row.off);
            EXPECT_EQ(ReadRegistryDWORD(u"Software\\Samsung\\Voip", u"AudioStat", stat) ? int(stat) : -1,
                      on ? row.audioStatOn : row.audioStatOff);
            EXPECT_EQ(int(device->GetCurrentOutputDevice()), route);
            EXPECT_TRUE(listener.Take().empty());
        }
        plat::audio::sim::ClearCalls();
        device->SetSpeakerphone(false);
        EXPECT_TRUE(DriverCalls().empty()) << "unchanged: nothing";
        device->GetPlayer()->Stop();
        (void)device->EndCall();
    }
}
