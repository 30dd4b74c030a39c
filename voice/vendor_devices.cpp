/*
 * Routes call audio between loudspeaker, earpiece, headset and Bluetooth on handsets whose vendors
 * each switch it differently. The device classes build on CAudioDevice and share its current_
 * route and its available_ and enabled_ bit masks. Some replace the whole route change and the
 * player start and stop, while others fill in only small route hooks. The hardware is reached
 * through controls to the wave driver, vendor libraries, a registry value or wave-out messages.
 * Where the player start is written out here, the driver starts first, the route is set next and
 * the player notification comes last.
 */
#include "voice/vendor_devices.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/registry.h"
#include "platform/audio/wave.h"
#include "voice/frame_queue.h"
#include "voice/wave_audio_driver.h"

using plat::audio::DeviceHandle;

namespace {

constexpr uint32_t kEarpieceSwitch = 0x8002201C;
constexpr uint32_t kWaveMessage = 0x1D000C;
constexpr uint32_t kToshibaSpeaker = 0x3680034;
// The HRESULT E_FAIL as a signed value, -2147467259, so it can be returned where the radio
// library's own signed results are.
constexpr int32_t E_FAIL_RESULT = int32_t(0x80004005u);

// One control to "WAV1:", opened for reading and writing with full sharing and closed again.
bool WaveControl(uint32_t code, const void* in, uint32_t inBytes, void* out = nullptr, uint32_t outBytes = 0) {
    DeviceHandle device = plat::audio::OpenDevice(u"WAV1:", 0xC0000000, 3, 0);
    // Nothing has been opened at this point, so there is no handle to close. The switch helpers
    // below drop this result, and a route change carries on even when the driver refuses the
    // control.
    if (device == plat::audio::kInvalidDevice) return false;
    bool ok = plat::audio::DeviceIoControl(device, code, in, inBytes, out, outBytes);
    plat::audio::CloseDevice(device);
    return ok;
}

void EarpieceSwitch(bool on) {
    // This control is inverted: 0 turns the earpiece on and 1 turns it off, the opposite of
    // ToshibaSpeakerSwitch.
    uint32_t value = on ? 0 : 1;
    WaveControl(kEarpieceSwitch, &value, 4);
}

void ToshibaSpeakerSwitch(bool on) {
    uint32_t value = on ? 1 : 0;
    WaveControl(kToshibaSpeaker, &value, 4);
}

// The wave driver's message record {device, message, user, parameter 1, parameter 2}.
bool WaveDriverMessage(uint32_t message, uint32_t param1, bool withOutput) {
    uint32_t record[5] = {0, message, 0, param1, 0};
    uint32_t out = 0;
    // The record is 20 bytes. The output word is passed only for messages that expect one, and its
    // content is discarded; the caller learns just whether the control succeeded.
    return WaveControl(kWaveMessage, record, sizeof record, withOutput ? &out : nullptr, withOutput ? 4 : 0);
}

// Binds the radio library at run time, so the program also starts on devices without it. Each
// entry point may be missing on its own, which is why every call checks both its function pointer
// and handle_, and answers E_FAIL_RESULT if either is null.
class CRILDLLSupportImpl : public CRILDLLSupport {
public:
    CRILDLLSupportImpl() {
        module_ = plat::audio::LoadVendorLibrary(u"ril.dll");
        // Leaves all pointers null, so the object still exists but its calls fail.
        if (!module_) return;
        initialize_ =
            reinterpret_cast<plat::audio::RilInitializeFn>(plat::audio::FindVendorFunction(module_, "RIL_Initialize"));
        setAudioDevices_ = reinterpret_cast<plat::audio::RilSetAudioDevicesFn>(
            plat::audio::FindVendorFunction(module_, "RIL_SetAudioDevices"));
        hangup_ = reinterpret_cast<plat::audio::RilHangupFn>(plat::audio::FindVendorFunction(module_, "RIL_Hangup"));
        deinitialize_ = reinterpret_cast<plat::audio::RilDeinitializeFn>(
            plat::audio::FindVendorFunction(module_, "RIL_Deinitialize"));
        if (initialize_) {
            plat::audio::RilHandle handle = nullptr;
            // Results and notifications are both ignored, so one empty callback serves for the
            // two. It captures nothing, which lets it convert to a plain function pointer.
            auto nothing = [](uint32_t, int32_t, const void*, uint32_t, uint32_t) {};
            // handle_ is stored only on a result of 0. After a failed initialization it stays
            // null, which disables the other calls and skips deinitialization.
            if (initialize_(1, nothing, nothing, 0xFFFFFFFFu, 0, &handle) == 0) handle_ = handle;
        }
    }
    ~CRILDLLSupportImpl() override {
        // Must come before the library is freed, because deinitialize_ points to code inside it.
        if (deinitialize_ && handle_) deinitialize_(handle_);
        handle_ = nullptr;
        plat::audio::FreeVendorLibrary(module_);
    }
    int32_t SetAudioDevices(const plat::audio::RilAudioDeviceInfo* info) override {
        return setAudioDevices_ && handle_ ? setAudioDevices_(handle_, info) : E_FAIL_RESULT;
    }
    int32_t Hangup(uint32_t param) override { return hangup_ && handle_ ? hangup_(handle_, param) : E_FAIL_RESULT; }

private:
    plat::audio::VendorLibrary* module_ = nullptr;
    plat::audio::RilInitializeFn initialize_ = nullptr;
    plat::audio::RilSetAudioDevicesFn setAudioDevices_ = nullptr;
    plat::audio::RilHangupFn hangup_ = nullptr;
    plat::audio::RilDeinitializeFn deinitialize_ = nullptr;
    plat::audio::RilHandle handle_ = nullptr;
};

}  // namespace

CRILDLLSupport& Singleton<CRILDLLSupport>::Instance() {
    static std::mutex lock;
    static std::unique_ptr<CRILDLLSupportImpl> instance;  // destroyed at exit
    // Guards the creation only: two threads asking first cannot build two objects, but calls made
    // through the returned reference are not serialized here. A library that failed to load is not
    // tried again, since the instance already exists.
    std::lock_guard<std::mutex> hold(lock);
    if (!instance) instance = std::make_unique<CRILDLLSupportImpl>();
    return *instance;
}

// ---- Motorola ----

CMotorolaAudioDevice::CMotorolaAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks)
    : CAudioDevice(listener, quirks) {
    available_ |= OUTPUT_EARPIECE;
    enabled_ |= OUTPUT_EARPIECE;
}

IAudioDriver* CMotorolaAudioDevice::CreateDriver() { return new CWaveAudioDriver; }

int CMotorolaAudioDevice::Open(IAudioRecorderNotification* recorder, IAudioPlayerNotification* player) {
    // Set before the base class opens, so anything it does there already sees Bluetooth as
    // enabled. Whether Bluetooth can be used now is a separate matter, tracked in available_ by
    // BluetoothChanged.
    enabled_ |= OUTPUT_BLUETOOTH;
    return CAudioDevice::Open(recorder, player);
}

void CMotorolaAudioDevice::SetCallSetupMode(bool settingUp) { WaveDriverMessage(1026, settingUp ? 1 : 0, true); }

bool CMotorolaAudioDevice::SetCurrentOutputDevice(TOutputDevice route) {
    // Read before anything changes, because the steps needed to leave a route depend on which one
    // was active, and the helpers called below move the route themselves.
    const TOutputDevice previous = TOutputDevice(current_.load());
    switch (route) {
    case OUTPUT_LOUDSPEAKER: {
        // Tells how leaving the old route went, not whether the route changed: the link result
        // from Bluetooth, true from the earpiece and false from elsewhere. The loudspeaker becomes
        // current in each case.
        bool result = false;
        if (previous == OUTPUT_BLUETOOTH) {
            result = checker_->SetBluetoothLink(false);
        } else if (previous == OUTPUT_EARPIECE) {
            EarpieceSwitch(false);
            result = true;
        }
        OnHeadsetChanged(false);
        // Has to follow OnHeadsetChanged(false), which itself picks Bluetooth or the earpiece as
        // the route.
        current_ = OUTPUT_LOUDSPEAKER;
        Notify(OUTPUT_LOUDSPEAKER, previous);
        return result;
    }
    case OUTPUT_EARPIECE:
        EarpieceSwitch(true);
        MoveTo(OUTPUT_EARPIECE, OUTPUT_LOUDSPEAKER);
        return true;
    case OUTPUT_HEADSET:
        OnHeadsetChanged(true);
        MoveTo(OUTPUT_HEADSET, OUTPUT_NONE);
        return true;
    case OUTPUT_BLUETOOTH: {
        bool result = checker_->SetBluetoothLink(true);
        // Takes the audio off the internal path but also moves to the headset, so the move to
        // Bluetooth must come after it. That move happens whether or not the link came up; only
        // the return value shows the link result.
        OnHeadsetChanged(true);
        MoveTo(OUTPUT_BLUETOOTH, OUTPUT_NONE);
        return result;
    }
    default: return false;
    }
}

// Without a headset, Bluetooth is preferred if available and the earpiece is the fallback. The
// headset bit in available_ is left alone here.
void CMotorolaAudioDevice::OnHeadsetChanged(bool present) {
    SetInternalAudio(!present);
    if (present) {
        MoveTo(OUTPUT_HEADSET, OUTPUT_NONE);
    } else if (available_ & OUTPUT_BLUETOOTH) {
        MoveTo(OUTPUT_BLUETOOTH, OUTPUT_NONE);
    } else {
        MoveTo(OUTPUT_EARPIECE, OUTPUT_LOUDSPEAKER);
    }
}

// Settles current_ and the alternative d from the three status bits, then reports both at the end.
// With bit1 set, a clear bit10 withdraws Bluetooth again, and bit20 confirms it as the route. The
// Toshiba class shares this method and passes speakerOn as true to have its speaker switched on
// when Bluetooth goes away.
void CMotorolaAudioDevice::BluetoothChanged(bool bit1, bool bit10, bool bit20, bool speakerOn) {
    TOutputDevice d;
    if (bit1) {
        available_ |= OUTPUT_BLUETOOTH;
        current_ = OUTPUT_BLUETOOTH;
        if (!bit10) {
            available_ &= uint16_t(~OUTPUT_BLUETOOTH);
            current_ = OUTPUT_EARPIECE;
            d = OUTPUT_LOUDSPEAKER;
        } else if (bit20) {
            current_ = OUTPUT_BLUETOOTH;
            d = OUTPUT_NONE;
        } else if (inCall_ && !bluetoothAtCallStart_) {
            // Limits the automatic switch to once until the flag is cleared. With bit1 and bit10
            // set during a call, the first event routes to Bluetooth; the same event again falls
            // to the branch below and selects the loudspeaker, with Bluetooth as the alternative.
            bluetoothAtCallStart_ = true;
            SetCurrentOutputDevice(OUTPUT_BLUETOOTH);
            d = OUTPUT_NONE;
        } else {
            current_ = OUTPUT_LOUDSPEAKER;
            d = OUTPUT_BLUETOOTH;
        }
    } else {
        if (current_ == OUTPUT_BLUETOOTH) {
            if (speakerOn) ToshibaSpeakerSwitch(true);
            // Done while current_ still says Bluetooth, because SetCurrentOutputDevice drops the
            // link only when that was the previous route.
            SetCurrentOutputDevice(OUTPUT_LOUDSPEAKER);
        }
        available_ &= uint16_t(~OUTPUT_BLUETOOTH);
        d = OUTPUT_LOUDSPEAKER;
    }
    // Reached on every path, including those where SetCurrentOutputDevice has already notified, so
    // the last report carries the final route and d.
    Notify(TOutputDevice(current_.load()), d);
}

void CMotorolaAudioDevice::OnBluetoothChanged(bool bit1, bool bit10, bool bit20) {
    BluetoothChanged(bit1, bit10, bit20, false);
}

int CMotorolaAudioDevice::PlayerStart() {
    // Without a driver nothing is saved or routed, and no start notification is sent.
    if (!driver_) return AUDIO_KIT_FAILED;
    SaveSoundProfile();
    int r = StartDecoderAndDriver();
    driver_->DriverMessage(4);
    if (available_ & OUTPUT_BLUETOOTH) {
        MoveTo(OUTPUT_BLUETOOTH, OUTPUT_NONE);
    } else {
        MoveTo(OUTPUT_EARPIECE, OUTPUT_LOUDSPEAKER);
    }
    // The start result is passed on unchanged. Routing has been done even if r reports a failure,
    // so a caller must check r and not the route.
    if (playerNotification_) playerNotification_->OnPlayerStarted(r);
    return r;
}

int CMotorolaAudioDevice::PlayerStop() {
    if (!driver_) return 0;
    // Leaves the loudspeaker, headset or Bluetooth route while the driver is still running. The
    // sound profile saved by PlayerStart is restored last, after the stop notification.
    SetCurrentOutputDevice(OUTPUT_EARPIECE);
    StopDecoderAndDriver();
    if (playerNotification_) playerNotification_->OnPlayerStopped(0);
    RestoreSoundProfile();
    return 0;
}

// ---- Toshiba ----

bool CToshibaAudioDevice::SetCurrentOutputDevice(TOutputDevice route) {
    const TOutputDevice previous = TOutputDevice(current_.load());
    switch (route) {
    case OUTPUT_LOUDSPEAKER: {
        bool result = false;
        // If the loudspeaker is already current, none of the branches below runs: the route stays,
        // the result is false and the notification names the loudspeaker twice.
        TOutputDevice alternative = previous;
        if (previous == OUTPUT_BLUETOOTH) {
            result = checker_->SetBluetoothLink(false);
            current_ = OUTPUT_LOUDSPEAKER;
            alternative = OUTPUT_NONE;
        } else if (previous == OUTPUT_EARPIECE) {
            EarpieceSwitch(false);
            current_ = OUTPUT_LOUDSPEAKER;
            result = true;
        } else if (previous == OUTPUT_HEADSET) {
            current_ = OUTPUT_LOUDSPEAKER;
            EarpieceSwitch(false);
        }
        Notify(TOutputDevice(current_.load()), alternative);
        return result;
    }
    case OUTPUT_EARPIECE:
        EarpieceSwitch(true);
        MoveTo(OUTPUT_EARPIECE, OUTPUT_LOUDSPEAKER);
        return true;
    case OUTPUT_HEADSET:
        // On this device the earpiece switch is turned on for every route other than the
        // loudspeaker, and off only when the loudspeaker is chosen.
        EarpieceSwitch(true);
        MoveTo(OUTPUT_HEADSET, OUTPUT_LOUDSPEAKER);
        return true;
    case OUTPUT_BLUETOOTH: {
        EarpieceSwitch(true);
        bool result = checker_->SetBluetoothLink(true);
        MoveTo(OUTPUT_BLUETOOTH, OUTPUT_NONE);
        return result;
    }
    default: return false;
    }
}

void CToshibaAudioDevice::OnHeadsetChanged(bool present) {
    SetInternalAudio(!present);
    if (present) {
        current_ = OUTPUT_HEADSET;
        available_ |= OUTPUT_HEADSET;
        ToshibaSpeakerSwitch(true);
        Notify(OUTPUT_HEADSET, OUTPUT_LOUDSPEAKER);
        return;
    }
    available_ &= uint16_t(~OUTPUT_HEADSET);
    // The headset bit is cleared first, so the fallback looks only at what remains: Bluetooth if
    // available, otherwise the earpiece.
    if (available_ & OUTPUT_BLUETOOTH) {
        current_ = OUTPUT_BLUETOOTH;
        ToshibaSpeakerSwitch(false);
        Notify(OUTPUT_BLUETOOTH, OUTPUT_NONE);
    } else {
        MoveTo(OUTPUT_EARPIECE, OUTPUT_LOUDSPEAKER);
    }
}

void CToshibaAudioDevice::OnBluetoothChanged(bool bit1, bool bit10, bool bit20) {
    BluetoothChanged(bit1, bit10, bit20, true);
}

int CToshibaAudioDevice::PlayerStart() {
    if (!driver_) return AUDIO_KIT_FAILED;
    {
        // The codec is reset under the decode lock, in a scope of its own so that the lock is
        // released before the driver starts.
        CScopedLock hold(decodeLock_);
        codec_->Init(0);
    }
    SaveSoundProfile();
    int r = driver_->Start();
    ToshibaSpeakerSwitch(true);
    // One copy serves all the tests below, so they agree even if a device comes or goes meanwhile.
    // Bluetooth outranks the headset, and the earpiece is taken only when both are absent: with
    // the earpiece and headset bits set, the first test fails and the headset branch runs.
    const uint16_t available = available_;
    if ((available & OUTPUT_EARPIECE) && !(available & (OUTPUT_BLUETOOTH | OUTPUT_HEADSET))) {
        EarpieceSwitch(true);
        current_ = OUTPUT_EARPIECE;
    }
    if (available & OUTPUT_BLUETOOTH) {
        SetCurrentOutputDevice(OUTPUT_BLUETOOTH);  // tells the route itself
    } else {
        if (available & OUTPUT_HEADSET) {
            current_ = OUTPUT_HEADSET;
            EarpieceSwitch(true);
        }
        // The call screen learns the route the call starts on, the earpiece as well as the headset.
        Notify(TOutputDevice(current_.load()), OUTPUT_LOUDSPEAKER);
    }
    if (playerNotification_) playerNotification_->OnPlayerStarted(r);
    return r;
}

int CToshibaAudioDevice::PlayerStop() {
    if (!driver_) return 0;
    SetCurrentOutputDevice(OUTPUT_EARPIECE);
    // Undoes the switch made in PlayerStart. It follows the route change and precedes the driver
    // stop.
    ToshibaSpeakerSwitch(false);
    StopDecoderAndDriver();
    if (playerNotification_) playerNotification_->OnPlayerStopped(0);
    RestoreSoundProfile();
    return 0;
}

// ---- HP ----

CHewlettAudioDevice::CHewlettAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks)
    : CAudioDevice(listener, quirks) {
    available_ |= OUTPUT_EARPIECE;
    enabled_ |= OUTPUT_EARPIECE;
}

CHewlettAudioDevice::~CHewlettAudioDevice() { plat::audio::FreeVendorLibrary(library_); }

int CHewlettAudioDevice::Open(IAudioRecorderNotification* recorder, IAudioPlayerNotification* player) {
    int bound = AUDIO_VENDOR_LIBRARY_MISSING;
    // Loaded once and kept until the destructor, since the two function pointers refer into it.
    // Opening again reuses it.
    if (!library_) library_ = plat::audio::LoadVendorLibrary(u"iPAQUtil.dll");
    if (library_) {
        getSpeakerOutput_ = reinterpret_cast<plat::audio::IpaqSpeakerOutputFn>(
            plat::audio::FindVendorFunction(library_, "iPAQAudioGetDefaultSpeakerOutput"));
        setSpeakerOutput_ = reinterpret_cast<plat::audio::IpaqSpeakerOutputFn>(
            plat::audio::FindVendorFunction(library_, "iPAQAudioSetDefaultSpeakerOutput"));
        if (getSpeakerOutput_ && setSpeakerOutput_) bound = AUDIO_OK;
    }
    // The functions are used as a pair, so if one is missing both are cleared and SpeakerOutput
    // answers -1.
    if (bound != AUDIO_OK) getSpeakerOutput_ = setSpeakerOutput_ = nullptr;
    const int opened = CAudioDevice::Open(recorder, player);
    // A failure of the base class takes precedence. If that succeeded but the library is absent,
    // the device is open and the caller still receives AUDIO_VENDOR_LIBRARY_MISSING, so that code
    // does not mean the open failed.
    return opened != AUDIO_OK ? opened : bound;
}

int CHewlettAudioDevice::SpeakerOutput(uint32_t value) {
    if (!setSpeakerOutput_) return -1;
    return setSpeakerOutput_(&value);
}

void CHewlettAudioDevice::AudioMessage(uint32_t value) { WaveDriverMessage(1024, value, false); }

bool CHewlettAudioDevice::SetCurrentOutputDevice(TOutputDevice route) {
    const TOutputDevice previous = TOutputDevice(current_.load());
    switch (route) {
    case OUTPUT_LOUDSPEAKER: {
        // Sent whatever the previous route was. Message value 1 goes with the loudspeaker and 4
        // with the earpiece and headset; PlayerStart and PlayerStop send the same two values.
        AudioMessage(1);
        bool result = false;
        TOutputDevice alternative = OUTPUT_LOUDSPEAKER;
        if (previous == OUTPUT_BLUETOOTH) {
            current_ = OUTPUT_LOUDSPEAKER;
            alternative = OUTPUT_NONE;
            result = true;
        } else if (previous == OUTPUT_EARPIECE || previous == OUTPUT_HEADSET) {
            result = SpeakerOutput(0) != 0;
            current_ = OUTPUT_LOUDSPEAKER;
            alternative = previous;
        }
        Notify(TOutputDevice(current_.load()), alternative);
        return result;
    }
    case OUTPUT_EARPIECE:
        AudioMessage(4);
        MoveTo(OUTPUT_EARPIECE, OUTPUT_NONE);
        return true;
    case OUTPUT_HEADSET:
        AudioMessage(4);
        SpeakerOutput(1);
        MoveTo(OUTPUT_HEADSET, OUTPUT_NONE);
        return true;
    // Only the recorded route changes here; no link or driver call is made, and the result is
    // false even though the move took place.
    case OUTPUT_BLUETOOTH: MoveTo(OUTPUT_BLUETOOTH, OUTPUT_NONE); return false;
    default: return false;
    }
}

void CHewlettAudioDevice::OnHeadsetChanged(bool present) {
    SetInternalAudio(!present);
    if (present) {
        available_ |= OUTPUT_HEADSET;
        SetCurrentOutputDevice(OUTPUT_HEADSET);
        return;
    }
    available_ &= uint16_t(~OUTPUT_HEADSET);
    if (available_ & OUTPUT_BLUETOOTH) {
        SetCurrentOutputDevice(OUTPUT_BLUETOOTH);
    } else {
        MoveTo(OUTPUT_EARPIECE, OUTPUT_NONE);
    }
}

// Reads the bits in the same order as BluetoothChanged, but each branch does its own reporting. If
// bit1 and bit10 are set and no later branch applies, current_ stays on Bluetooth and nothing is
// notified.
void CHewlettAudioDevice::OnBluetoothChanged(bool bit1, bool bit10, bool bit20) {
    if (bit1) {
        available_ |= OUTPUT_BLUETOOTH;
        current_ = OUTPUT_BLUETOOTH;
        if (!bit10) {
            available_ &= uint16_t(~OUTPUT_BLUETOOTH);
            MoveTo(OUTPUT_EARPIECE, OUTPUT_NONE);
        } else if (bit20) {
            Notify(OUTPUT_BLUETOOTH, OUTPUT_NONE);
        } else if (inCall_ && !bluetoothAtCallStart_) {
            bluetoothAtCallStart_ = true;
            SetCurrentOutputDevice(OUTPUT_BLUETOOTH);
        }
        return;
    }
    // When Bluetooth goes away this device falls back to the earpiece, not the loudspeaker.
    if (current_ == OUTPUT_BLUETOOTH) SetCurrentOutputDevice(OUTPUT_EARPIECE);
    available_ &= uint16_t(~OUTPUT_BLUETOOTH);
    Notify(TOutputDevice(current_.load()), OUTPUT_LOUDSPEAKER);
}

int CHewlettAudioDevice::PlayerStart() {
    if (!driver_) return AUDIO_KIT_FAILED;
    SaveSoundProfile();
    int r = StartDecoderAndDriver();
    AudioMessage(4);
    SpeakerOutput(1);
    // The headset outranks Bluetooth here, the reverse of the Toshiba order.
    if (available_ & OUTPUT_HEADSET) {
        SetCurrentOutputDevice(OUTPUT_HEADSET);
    } else {
        current_ = (available_ & OUTPUT_BLUETOOTH) ? OUTPUT_BLUETOOTH : OUTPUT_EARPIECE;
        Notify(TOutputDevice(current_.load()), OUTPUT_NONE);
    }
    if (playerNotification_) playerNotification_->OnPlayerStarted(r);
    return r;
}

int CHewlettAudioDevice::PlayerStop() {
    if (!driver_) return 0;
    // Reverses the two settings made in PlayerStart, before the driver is stopped.
    AudioMessage(1);
    SpeakerOutput(0);
    StopDecoderAndDriver();
    if (playerNotification_) playerNotification_->OnPlayerStopped(0);
    RestoreSoundProfile();
    return 0;
}

// ---- HTC ----

CHTCAudioDevice::CHTCAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks) : CAudioDevice(listener, quirks) {
    available_ |= OUTPUT_EARPIECE;
    EnableOutputDevice(OUTPUT_EARPIECE, true);
}

void CHTCAudioDevice::SetEarpieceRoute(bool on) {
    // Only the third field depends on the route, 2 for on and 0 for off. The first call also
    // creates the radio library object, so the library is loaded no earlier than needed.
    plat::audio::RilAudioDeviceInfo info = {16, 1, on ? 2u : 0u, 0};
    (void)Singleton<CRILDLLSupport>::Instance().SetAudioDevices(&info);  // a failure is ignored
}

// ---- Samsung ----

namespace {
void WriteAudioStat(uint32_t value) {
    // The value is written only if the key could be created or opened.
    CRegistryKey key;
    // A hint for the vendor's audio service; without it that service keeps its own state.
    (void)(key.Create(HKEY_LOCAL_MACHINE, u"Software\\Samsung\\Voip") && key.SetDWORD(u"AudioStat", value));
}
}  // namespace

CSamsungAPIAudioDevice::CSamsungAPIAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks)
    : CAudioDevice(listener, quirks) {
    available_ |= OUTPUT_EARPIECE;
    EnableOutputDevice(OUTPUT_EARPIECE, true);
}

void CSamsungAPIAudioDevice::SetLoudspeakerRoute(bool on) {
    // Only switching on writes a value, 2 here and 1 for the earpiece. Switching the old route off
    // writes nothing, so it cannot overwrite the new route's value, whichever call comes first.
    if (on) WriteAudioStat(2);
}

void CSamsungAPIAudioDevice::SetEarpieceRoute(bool on) {
    if (on) WriteAudioStat(1);
}

int CSamsungAPIAudioDevice::PlayerStop() {
    int r = CAudioDevice::PlayerStop();
    // Written after the base class has stopped, so a route change made during the stop cannot
    // replace the 0.
    WriteAudioStat(0);
    return r;
}

// ---- Asus ----

CAsusAudioDevice::CAsusAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks) : CAudioDevice(listener, quirks) {
    available_ |= OUTPUT_EARPIECE;
    EnableOutputDevice(OUTPUT_EARPIECE, true);
}

void CAsusAudioDevice::RouteMessage(uint32_t code) {
    plat::audio::WaveOutMessage(nullptr, 1002, 220, code);
    // Applies the current volume again after each route message, so the level also holds on the
    // new route.
    SetVolume(GetVolume());
}

void CAsusAudioDevice::SetLoudspeakerRoute(bool on) {
    if (on) RouteMessage(1);
}

void CAsusAudioDevice::SetEarpieceRoute(bool on) {
    if (on) RouteMessage(2);
}

void CAsusAudioDevice::SetHeadsetRoute(bool on) {
    CAudioDevice::SetHeadsetRoute(on);
    // Headset and Bluetooth share code 3. The base class does its part first, and switching off
    // sends no message.
    if (on) RouteMessage(3);
}

void CAsusAudioDevice::SetBluetoothRoute(bool on) {
    CAudioDevice::SetBluetoothRoute(on);
    if (on) RouteMessage(3);
}

void CAsusAudioDevice::GetPreferredOutputDevices(TOutputDevice* primary, TOutputDevice* alternative) {
    CAudioDevice::GetPreferredOutputDevices(primary, alternative);
    // A usable headset overrides whatever the base class chose, Bluetooth included, with the
    // loudspeaker as the alternative. Otherwise the base choice stands.
    if (IsUsable(OUTPUT_HEADSET)) {
        *primary = OUTPUT_HEADSET;
        *alternative = OUTPUT_LOUDSPEAKER;
    }
}

int CAsusAudioDevice::PlayerStop() {
    int r = CAudioDevice::PlayerStop();
    // Code 0 ends the routing once the base class has stopped; the base result is what the caller
    // gets.
    RouteMessage(0);
    return r;
}
