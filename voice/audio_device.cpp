/*
 * Joins a driver, a codec and two frame queues into one device, and chooses its output among
 * loudspeaker, earpiece, headset and Bluetooth. Captured PCM enters the record queue, and an event
 * wakes the device thread, which encodes it for the recorder. Play decodes on its caller's thread
 * into the play queue and prompts the driver. Open builds these parts, and most calls fail or do
 * nothing before it. Encoding, decoding and routing have a lock each; routing methods call one
 * another with lock_ held, so that lock must allow re-entry.
 */
#include "voice/audio_device.h"

#include <vector>

#include "foundation/registry.h"
#include "platform/audio/wave.h"
#include "voice/codec_adapter.h"
#include "voice/frame_queue.h"
#include "voice/full_duplex_audio.h"
#include "voice/vendor_devices.h"
#include "voice/wave_audio_driver.h"

namespace {
// More than the 16 frames the receiving client lets stand unplayed.
constexpr uint32_t kQueueSlots = 20;
constexpr uint32_t kSlotBytes = 3200;

// Puts the same 16-bit level in both halves, one for each channel. Rounding up makes GetVolume,
// which rounds down, return the percentage that was set: 50 becomes 32768 and reads back as 50,
// where 32767 would read as 49.
uint32_t VolumeWord(int percent) {
    uint32_t v = uint32_t((int64_t(percent) * 65535 + 99) / 100);  // rounded up
    if (v > 0xFFFF) v = 0xFFFF;
    return v | (v << 16);
}
}  // namespace

// Everything but the missing library becomes -10, even 0, so callers test for success before they
// map.
int MapAudioError(int driverResult) { return driverResult == AUDIO_VENDOR_LIBRARY_MISSING ? -14 : -10; }

CAudioDevice::CAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks) : listener_(listener), quirks_(quirks) {
    // The checker lives from here to the destructor and is used without a null test; the driver,
    // codec and queues exist only after Open.
    checker_ = (quirks & QUIRK_MOTOROLA) ? new CMotoHeadsetChecker : new CHeadsetChecker;
}

CAudioDevice::~CAudioDevice() {
    // The checker reports to this object, so it is stopped before anything is torn down.
    if (checker_) checker_->StopWatching();
    delete checker_;
    checker_ = nullptr;
    // The device thread ends before the driver, the queues and the codec it uses are freed.
    if (threadStarted_) {
        // Event 2 is the one that ends the loop in Run.
        events_[2].Set();
        CThread::Wait(plat::kInfinite);
    }
    inCall_ = false;
    if (driver_) driver_->Close();
    delete driver_;
    delete playQueue_;
    delete recordQueue_;
    delete codec_;
}

IAudioDriver* CAudioDevice::CreateDriver() {
    if (quirks_ & QUIRK_WAVE_DRIVER) return new CWaveAudioDriver;
    return new CFullDuplexAudio(quirks_);
}

int CAudioDevice::Open(IAudioRecorderNotification* recorder, IAudioPlayerNotification* player) {
    // Opening an open device succeeds and keeps the first pair of notifications.
    if (driver_) return AUDIO_OK;
    driver_ = CreateDriver();
    codec_ = new CDSPAMRAudioCodec;
    playQueue_ = new CAudioFrameQueue(kQueueSlots, kSlotBytes);
    recordQueue_ = new CAudioFrameQueue(kQueueSlots, kSlotBytes);
    (void)driver_->Init(recordQueue_, playQueue_, this);  // only takes the queues; never fails
    checker_->Start(this);
    recorderNotification_ = recorder;
    playerNotification_ = player;
    // The notifications are set before the thread starts because Run reads them without a lock.
    threadStarted_ = CThread::Start();
    if (threadStarted_) (void)inRun_.Wait(plat::kInfinite);
    if (!threadStarted_) {
        // Without its thread nothing captured would ever be sent: the device stays closed, so a
        // later Open tries again, and the engine reports the failure at each call start.
        checker_->StopWatching();
        recorderNotification_ = nullptr;
        playerNotification_ = nullptr;
        driver_->Close();
        delete driver_;
        delete codec_;
        delete playQueue_;
        delete recordQueue_;
        // A null driver_ is what marks the device as closed in the other methods and lets a later
        // Open start afresh.
        driver_ = nullptr;
        codec_ = nullptr;
        playQueue_ = recordQueue_ = nullptr;
        return AUDIO_KIT_FAILED;
    }
    return AUDIO_OK;
}

void CAudioDevice::Run() {
    inRun_.Set();
    // One buffer for PCM and one for coded data serve the whole life of the thread.
    AudioBuffer pcm = recordQueue_->AllocBuffer();
    AudioBuffer coded = recordQueue_->AllocBuffer();
    CThread::SetPriority(1);
    // The index tells the reason for waking: 0 for captured data or a capture failure, 1 for a
    // driver start, which needs no action here, and 2 for the end.
    std::vector<CSyncEvent*> events = {&events_[0], &events_[1], &events_[2]};
    for (;;) {
        int which = -1;
        if (!CSyncEvent::WaitForAny(events, which, plat::kInfinite)) continue;
        if (which == 2) {
            recordQueue_->Clear();
            break;
        }
        if (which != 0) continue;
        // Reading and clearing in one step means a failure stored at the same moment by another
        // thread is neither lost nor reported twice.
        const int failed = captureError_.exchange(0);
        if (failed != 0 && recorderNotification_) recorderNotification_->OnRecordedData(failed, nullptr, 0);
        // Several blocks may have arrived before the thread woke, so the queue is emptied on each
        // wake.
        for (;;) {
            // The length goes in as the capacity and is then used as the PCM size, so it is set
            // afresh each time round.
            pcm.length = int32_t(recordQueue_->SlotSize());
            if (recordQueue_->GetFilled(pcm) <= 0) break;
            int length = int(recordQueue_->SlotSize());
            int result;
            {
                // The lock covers the encoding alone; the recorder's callback, which may send to
                // the network, runs without it.
                CScopedLock hold(encodeLock_);
                result = codec_->Encode(pcm.data, pcm.length, coded.data, &length, headerGap_);
            }
            if (!recorderNotification_) continue;
            // An encoding failure is passed on as null data with result 0, so the recorder sees a
            // block to skip and not a device error.
            if (result == AUDIO_OK)
                recorderNotification_->OnRecordedData(0, coded.data, length);
            else
                recorderNotification_->OnRecordedData(0, nullptr, 0);
        }
    }
    CAudioFrameQueue::FreeBuffer(pcm);
    CAudioFrameQueue::FreeBuffer(coded);
}

void CAudioDevice::OnDriverStarted(int) { events_[1].Set(); }
void CAudioDevice::OnDataRecorded() { events_[0].Set(); }
void CAudioDevice::OnFramePlayed() {
    if (playerNotification_) playerNotification_->OnFramePlayed(0);
}
void CAudioDevice::OnPlaybackFailed(int result) {
    if (playerNotification_) playerNotification_->OnFramePlayed(result);
}
// The recorder hears of it on the device thread, as it hears of recorded data.
void CAudioDevice::OnCaptureFailed(int result) {
    // The value is stored before the event is set, so the thread finds it on waking. A second
    // failure before then replaces the first.
    captureError_ = result;
    events_[0].Set();
}

int CAudioDevice::Play(const uint8_t* frames, int length, int kind) {
    if (!playQueue_) return AUDIO_CODEC_FAILED;
    int32_t capacity = 0;
    uint8_t* slot = playQueue_->GetFree(&capacity);
    if (!slot) return AUDIO_OK;
    // Goes in as the room in the slot and comes out as the number of bytes decoded.
    int decoded = capacity;
    int result;
    {
        CScopedLock hold(decodeLock_);
        result = codec_->Decode(frames, length, slot, &decoded, kind);
    }
    // A slot taken with GetFree is committed even when decoding failed, then with length 0, so
    // that it does not stay taken. The driver is not prompted for it.
    playQueue_->Commit(slot, result == AUDIO_OK ? decoded : 0);
    if (result == AUDIO_OK) (void)driver_->PlayNext();  // a failed buffer shows as a drop
    return result;
}

int CAudioDevice::StartDecoderAndDriver() {
    {
        CScopedLock hold(decodeLock_);
        // The codec takes 0 for the decoding side and 1 for the encoding side, each under its own
        // lock, so one direction can restart while the other runs.
        codec_->Init(0);
    }
    return driver_->Start();
}

void CAudioDevice::StopDecoderAndDriver() {
    {
        CScopedLock hold(decodeLock_);
        codec_->Reset(0);
    }
    playQueue_->Clear();
    driver_->Stop();
}

int CAudioDevice::PlayerStart() {
    if (!driver_) return AUDIO_KIT_FAILED;
    CScopedLock hold(lock_);
    // Saved before the driver and the routes are touched, so that PlayerStop can put back the
    // profile from before the call.
    SaveSoundProfile();
    int r = StartDecoderAndDriver();
    if ((quirks_ & QUIRK_DRIVER_VOLUME) && r == AUDIO_OK) driver_->DriverMessage(4);
    TOutputDevice primary, alternative;
    GetPreferredOutputDevices(&primary, &alternative);
    if (primary != OUTPUT_LOUDSPEAKER) SetCurrentOutputDevice(primary);
    // The player hears of the start from within this call, so it must be in its starting state
    // before it calls PlayerStart.
    if (playerNotification_) playerNotification_->OnPlayerStarted(r);
    checker_->RefreshHeadset();
    return r;
}

int CAudioDevice::PlayerStop() {
    if (!driver_) return 0;
    CScopedLock hold(lock_);
    StopDecoderAndDriver();
    // Bluetooth and earpiece are given up when playing ends; a headset route stays.
    if (current_ == OUTPUT_BLUETOOTH || current_ == OUTPUT_EARPIECE) SetCurrentOutputDevice(OUTPUT_LOUDSPEAKER);
    if (playerNotification_) playerNotification_->OnPlayerStopped(0);
    RestoreSoundProfile();
    return 0;
}

int CAudioDevice::RecorderStart(int headerGap) {
    if (!driver_) return AUDIO_KIT_FAILED;
    // Set before capture starts because the device thread passes it to the encoder with each
    // block.
    headerGap_ = headerGap;
    {
        CScopedLock hold(encodeLock_);
        codec_->Init(1);
    }
    int r = driver_->Start();
    if (recorderNotification_) recorderNotification_->OnRecorderStarted(r);
    return r;
}

int CAudioDevice::RecorderStop() {
    if (!driver_) return 0;
    {
        // Waits for a block being encoded on the device thread before the encoder is reset.
        CScopedLock hold(encodeLock_);
        codec_->Reset(1);
    }
    recordQueue_->Clear();
    driver_->Stop();
    if (recorderNotification_) recorderNotification_->OnRecorderStopped(0);
    return 0;
}

int CAudioDevice::RequestData(int count) {
    if (driver_) driver_->RequestData(count);
    return 0;
}

void CAudioDevice::SetInternalAudio(bool internal) {
    if (driver_) driver_->SetInternalAudio(internal);
}

void CAudioDevice::GetPreferredOutputDevices(TOutputDevice* primary, TOutputDevice* alternative) {
    // Tries Bluetooth, headset, earpiece and then loudspeaker, which is the fallback and is not
    // tested as the primary. With Bluetooth and a headset usable the pair is Bluetooth and
    // headset; with only an earpiece it is earpiece and loudspeaker. OUTPUT_NONE means there is
    // nothing to switch to.
    if (IsUsable(OUTPUT_BLUETOOTH)) {
        *primary = OUTPUT_BLUETOOTH;
        *alternative = IsUsable(OUTPUT_HEADSET) ? OUTPUT_HEADSET : OUTPUT_LOUDSPEAKER;
    } else if (IsUsable(OUTPUT_HEADSET)) {
        *primary = OUTPUT_HEADSET;
        *alternative = OUTPUT_NONE;
    } else if (IsUsable(OUTPUT_EARPIECE)) {
        *primary = OUTPUT_EARPIECE;
        *alternative = OUTPUT_LOUDSPEAKER;
    } else {
        *primary = OUTPUT_LOUDSPEAKER;
        *alternative = OUTPUT_NONE;
    }
}

void CAudioDevice::Notify(TOutputDevice current, TOutputDevice alternative) {
    if (listener_) listener_->OnOutputDeviceChanged(current, alternative);
}

void CAudioDevice::RouteOperation(uint16_t route, bool on) {
    switch (route) {
    case OUTPUT_LOUDSPEAKER: SetLoudspeakerRoute(on); break;
    case OUTPUT_EARPIECE: SetEarpieceRoute(on); break;
    case OUTPUT_HEADSET: SetHeadsetRoute(on); break;
    case OUTPUT_BLUETOOTH: SetBluetoothRoute(on); break;
    default: break;
    }
}

bool CAudioDevice::SetCurrentOutputDevice(TOutputDevice route) {
    CScopedLock hold(lock_);
    // Nothing changes and the listener is not called when the route is already current.
    if (route == current_) return true;
    // OUTPUT_NONE and combined masks are refused before the present route is switched off.
    if (route != OUTPUT_LOUDSPEAKER && route != OUTPUT_EARPIECE && route != OUTPUT_HEADSET && route != OUTPUT_BLUETOOTH)
        return false;
    RouteOperation(current_, false);
    RouteOperation(route, true);
    // Worked out after the switching, because a headset route operation changes the masks the
    // preferences rest on.
    TOutputDevice primary, alternative;
    GetPreferredOutputDevices(&primary, &alternative);
    current_ = route;
    // The listener should get a second device that differs from the new one. With earpiece and
    // loudspeaker preferred, switching to the loudspeaker reports loudspeaker and earpiece.
    Notify(route, alternative == route ? primary : alternative);
    return true;
}

// Takes the same path as plugging or unplugging a headset, so it also changes both masks and the
// internal audio setting.
void CAudioDevice::SetHeadsetRoute(bool on) { OnHeadsetChanged(on); }

void CAudioDevice::SetBluetoothRoute(bool on) {
    if (!driver_) return;
    // Internal audio goes off before the link comes up and returns only after the link goes down,
    // and the driver is told of the start and end of the switch.
    driver_->BeginBluetoothSwitch(on);
    if (on) driver_->SetInternalAudio(false);
    (void)checker_->SetBluetoothLink(on);  // false also when nothing had to change; the checker reports the link
    if (!on) driver_->SetInternalAudio(true);
    driver_->EndBluetoothSwitch(on);
}

void CAudioDevice::SetSpeakerphone(bool on) {
    CScopedLock hold(lock_);
    if (on == speakerphone_) return;
    TOutputDevice primary, alternative;
    GetPreferredOutputDevices(&primary, &alternative);
    speakerphone_ = on;
    if (on) {
        // With the earpiece preferred the alternative is the loudspeaker, which then takes over.
        // An alternative of OUTPUT_NONE also ends at the loudspeaker.
        SetEarpieceRoute(false);
        if (alternative == OUTPUT_HEADSET)
            SetHeadsetRoute(true);
        else if (alternative == OUTPUT_BLUETOOTH)
            SetBluetoothRoute(true);
        else
            SetLoudspeakerRoute(true);
    } else {
        if (alternative == OUTPUT_LOUDSPEAKER)
            SetLoudspeakerRoute(true);
        else if (alternative == OUTPUT_HEADSET)
            SetHeadsetRoute(true);
        else if (alternative == OUTPUT_BLUETOOTH)
            SetBluetoothRoute(true);
        else
            return;
        SetEarpieceRoute(true);
    }
}

void CAudioDevice::EnableOutputDevice(uint16_t routes, bool enable) {
    CScopedLock hold(lock_);
    // Takes a mask, so several routes can change at once. It leaves available_, which tracks what
    // is present, as it is.
    if (enable)
        enabled_ |= routes;
    else
        enabled_ &= uint16_t(~routes);
}

int CAudioDevice::BeginCall() {
    inCall_ = true;
    // Lets OnBluetoothChanged tell a device that was there from the start from one that appears
    // during the call.
    bluetoothAtCallStart_ = (available_ & OUTPUT_BLUETOOTH) != 0;
    return 0;
}

int CAudioDevice::EndCall() {
    inCall_ = false;
    return 0;
}

bool CAudioDevice::EnsureBluetoothState() { return checker_->EnsureBluetoothLink(); }

void CAudioDevice::OnHeadsetChanged(bool present) {
    CScopedLock hold(lock_);
    EnableOutputDevice(OUTPUT_HEADSET, present);
    if (present)
        available_ |= OUTPUT_HEADSET;
    else
        available_ &= uint16_t(~OUTPUT_HEADSET);
    // Read after both masks have changed, so the listener hears the choice that now holds.
    TOutputDevice primary, alternative;
    GetPreferredOutputDevices(&primary, &alternative);
    Notify(primary, alternative);
    SetInternalAudio(!present);
}

void CAudioDevice::OnBluetoothChanged(bool bit1, bool bit10, bool bit20) {
    CScopedLock hold(lock_);
    TOutputDevice primary, alternative;
    // With bit1 set and bit10 clear, Bluetooth is withdrawn. Clearing bluetoothAtCallStart_ makes
    // a return during the same call count as a new arrival, which takes the route again.
    if (bit1 && !bit10) {
        bluetoothAtCallStart_ = false;
        available_ &= uint16_t(~OUTPUT_BLUETOOTH);
        GetPreferredOutputDevices(&primary, &alternative);
        SetCurrentOutputDevice(inCall_ ? primary : OUTPUT_LOUDSPEAKER);
        return;
    }
    if (bit1) {
        available_ |= OUTPUT_BLUETOOTH;
        if (!bit20) {
            // A device that appears during a call takes the route once. SetCurrentOutputDevice
            // notifies the listener itself, hence the return.
            if (inCall_ && !bluetoothAtCallStart_) {
                bluetoothAtCallStart_ = true;
                SetCurrentOutputDevice(OUTPUT_BLUETOOTH);
                return;
            }
            // Outside a call only the record of the current route changes; no route is switched.
            if (!inCall_) current_ = OUTPUT_LOUDSPEAKER;
        }
    } else {
        // The switch sends its own notification while available_ still holds Bluetooth; the one at
        // the end follows with the bit cleared.
        if (current_ == OUTPUT_BLUETOOTH) SetCurrentOutputDevice(OUTPUT_LOUDSPEAKER);
        available_ &= uint16_t(~OUTPUT_BLUETOOTH);
    }
    GetPreferredOutputDevices(&primary, &alternative);
    Notify(TOutputDevice(current_.load()), alternative == current_ ? primary : alternative);
}

void CAudioDevice::SaveSoundProfile() { savedProfile_ = GetActiveSoundProfile(); }

void CAudioDevice::RestoreSoundProfile() {
    // The profile is written only if it differs from the saved one.
    if (GetActiveSoundProfile() != savedProfile_) SetActiveSoundProfile(savedProfile_);
}

int CAudioDevice::SetVolume(int percent) {
    // With this quirk the driver takes the percentage as it is; otherwise the system wave volume
    // is set.
    if (quirks_ & QUIRK_DRIVER_VOLUME) {
        if (driver_) driver_->SetVolume(percent);
        return 0;
    }
    return plat::audio::WaveOutSetVolume(nullptr, VolumeWord(percent));
}

int CAudioDevice::GetVolume() {
    if (quirks_ & QUIRK_DRIVER_VOLUME) return driver_ ? driver_->GetVolume() : 0;
    uint32_t volume = 0;
    if (plat::audio::WaveOutGetVolume(nullptr, &volume) != plat::audio::MMSYSERR_NOERROR) return 0;
    // Reads the low half only, since SetVolume gives both channels the same level.
    return int((volume & 0xFFFF) * 100 / 65535);
}

// The first matching bit in this order decides when several are set, and without a match the plain
// device is used. The caller owns the result.
IAudioDevice* CreateAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks) {
    if (quirks & QUIRK_MOTOROLA) return new CMotorolaAudioDevice(listener, quirks);
    if (quirks & QUIRK_TOSHIBA) return new CToshibaAudioDevice(listener, quirks);
    if (quirks & QUIRK_HP) return new CHewlettAudioDevice(listener, quirks);
    if (quirks & QUIRK_HTC) return new CHTCAudioDevice(listener, quirks);
    if (quirks & QUIRK_ASUS) return new CAsusAudioDevice(listener, quirks);
    if (quirks & QUIRK_SAMSUNG) return new CSamsungAPIAudioDevice(listener, quirks);
    return new CAudioDevice(listener, quirks);
}
