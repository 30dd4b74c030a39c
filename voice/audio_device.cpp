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
constexpr uint32_t kQueueSlots = 20;
constexpr uint32_t kSlotBytes = 3200;

uint32_t VolumeWord(int percent) {
    uint32_t v = uint32_t((int64_t(percent) * 65535 + 99) / 100);  // rounded up
    if (v > 0xFFFF) v = 0xFFFF;
    return v | (v << 16);
}
}  // namespace

int MapAudioError(int driverResult) { return driverResult == AUDIO_VENDOR_LIBRARY_MISSING ? -14 : -10; }

CAudioDevice::CAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks) : m_listener(listener), m_quirks(quirks) {
    m_checker = (quirks & QUIRK_MOTOROLA) ? new CMotoHeadsetChecker : new CHeadsetChecker;
}

CAudioDevice::~CAudioDevice() {
    if (m_checker) m_checker->StopWatching();
    delete m_checker;
    m_checker = nullptr;
    // The device thread ends before the driver, the queues and the codec it uses are freed.
    if (m_threadStarted) {
        m_events[2].Set();
        CThread::Wait(plat::kInfinite);
    }
    m_inCall = false;
    if (m_driver) m_driver->Close();
    delete m_driver;
    delete m_playQueue;
    delete m_recordQueue;
    delete m_codec;
}

IAudioDriver* CAudioDevice::CreateDriver() {
    if (m_quirks & QUIRK_WAVE_DRIVER) return new CWaveAudioDriver;
    return new CFullDuplexAudio(m_quirks);
}

int CAudioDevice::Open(IAudioRecorderNotification* recorder, IAudioPlayerNotification* player) {
    if (m_driver) return AUDIO_OK;
    m_driver = CreateDriver();
    m_codec = new CDSPAMRAudioCodec;
    m_playQueue = new CAudioFrameQueue(kQueueSlots, kSlotBytes);
    m_recordQueue = new CAudioFrameQueue(kQueueSlots, kSlotBytes);
    (void)m_driver->Init(m_recordQueue, m_playQueue, this);  // only takes the queues; never fails
    m_checker->Start(this);
    m_recorderNotification = recorder;
    m_playerNotification = player;
    m_threadStarted = CThread::Start();
    if (m_threadStarted) (void)m_inRun.Wait(plat::kInfinite);
    if (!m_threadStarted) {
        // Without its thread nothing captured would ever be sent: the device stays closed, so a
        // later Open tries again, and the engine reports the failure at each call start.
        m_checker->StopWatching();
        m_recorderNotification = nullptr;
        m_playerNotification = nullptr;
        m_driver->Close();
        delete m_driver;
        delete m_codec;
        delete m_playQueue;
        delete m_recordQueue;
        m_driver = nullptr;
        m_codec = nullptr;
        m_playQueue = m_recordQueue = nullptr;
        return AUDIO_KIT_FAILED;
    }
    return AUDIO_OK;
}

void CAudioDevice::Run() {
    m_inRun.Set();
    AudioBuffer pcm = m_recordQueue->AllocBuffer();
    AudioBuffer coded = m_recordQueue->AllocBuffer();
    CThread::SetPriority(1);
    std::vector<CSyncEvent*> events = {&m_events[0], &m_events[1], &m_events[2]};
    for (;;) {
        int which = -1;
        if (!CSyncEvent::WaitForAny(events, which, plat::kInfinite)) continue;
        if (which == 2) {
            m_recordQueue->Clear();
            break;
        }
        if (which != 0) continue;
        const int failed = m_captureError.exchange(0);
        if (failed != 0 && m_recorderNotification) m_recorderNotification->OnRecordedData(failed, nullptr, 0);
        for (;;) {
            pcm.length = int32_t(m_recordQueue->SlotSize());
            if (m_recordQueue->GetFilled(pcm) <= 0) break;
            int length = int(m_recordQueue->SlotSize());
            int result;
            {
                CScopedLock hold(m_encodeLock);
                result = m_codec->Encode(pcm.data, pcm.length, coded.data, &length, m_headerGap);
            }
            if (!m_recorderNotification) continue;
            if (result == AUDIO_OK)
                m_recorderNotification->OnRecordedData(0, coded.data, length);
            else
                m_recorderNotification->OnRecordedData(0, nullptr, 0);
        }
    }
    CAudioFrameQueue::FreeBuffer(pcm);
    CAudioFrameQueue::FreeBuffer(coded);
}

void CAudioDevice::OnDriverStarted(int) { m_events[1].Set(); }
void CAudioDevice::OnDataRecorded() { m_events[0].Set(); }
void CAudioDevice::OnFramePlayed() {
    if (m_playerNotification) m_playerNotification->OnFramePlayed(0);
}
void CAudioDevice::OnPlaybackFailed(int result) {
    if (m_playerNotification) m_playerNotification->OnFramePlayed(result);
}
// The recorder hears of it on the device thread, as it hears of recorded data.
void CAudioDevice::OnCaptureFailed(int result) {
    m_captureError = result;
    m_events[0].Set();
}

int CAudioDevice::Play(const uint8_t* frames, int length, int kind) {
    if (!m_playQueue) return AUDIO_CODEC_FAILED;
    int32_t capacity = 0;
    uint8_t* slot = m_playQueue->GetFree(&capacity);
    if (!slot) return AUDIO_OK;
    int decoded = capacity;
    int result;
    {
        CScopedLock hold(m_decodeLock);
        result = m_codec->Decode(frames, length, slot, &decoded, kind);
    }
    m_playQueue->Commit(slot, result == AUDIO_OK ? decoded : 0);
    if (result == AUDIO_OK) m_driver->PlayNext();
    return result;
}

int CAudioDevice::StartDecoderAndDriver() {
    {
        CScopedLock hold(m_decodeLock);
        m_codec->Init(0);
    }
    return m_driver->Start();
}

void CAudioDevice::StopDecoderAndDriver() {
    {
        CScopedLock hold(m_decodeLock);
        m_codec->Reset(0);
    }
    m_playQueue->Clear();
    m_driver->Stop();
}

int CAudioDevice::PlayerStart() {
    if (!m_driver) return AUDIO_KIT_FAILED;
    CScopedLock hold(m_lock);
    SaveSoundProfile();
    int r = StartDecoderAndDriver();
    if ((m_quirks & QUIRK_DRIVER_VOLUME) && r == AUDIO_OK) m_driver->DriverMessage(4);
    TOutputDevice primary, alternative;
    GetPreferredOutputDevices(&primary, &alternative);
    if (primary != OUTPUT_LOUDSPEAKER) SetCurrentOutputDevice(primary);
    if (m_playerNotification) m_playerNotification->OnPlayerStarted(r);
    m_checker->RefreshHeadset();
    return r;
}

int CAudioDevice::PlayerStop() {
    if (!m_driver) return 0;
    CScopedLock hold(m_lock);
    StopDecoderAndDriver();
    if (m_current == OUTPUT_BLUETOOTH || m_current == OUTPUT_EARPIECE) SetCurrentOutputDevice(OUTPUT_LOUDSPEAKER);
    if (m_playerNotification) m_playerNotification->OnPlayerStopped(0);
    RestoreSoundProfile();
    return 0;
}

int CAudioDevice::RecorderStart(int headerGap) {
    if (!m_driver) return AUDIO_KIT_FAILED;
    m_headerGap = headerGap;
    {
        CScopedLock hold(m_encodeLock);
        m_codec->Init(1);
    }
    int r = m_driver->Start();
    if (m_recorderNotification) m_recorderNotification->OnRecorderStarted(r);
    return r;
}

int CAudioDevice::RecorderStop() {
    if (!m_driver) return 0;
    {
        CScopedLock hold(m_encodeLock);
        m_codec->Reset(1);
    }
    m_recordQueue->Clear();
    m_driver->Stop();
    if (m_recorderNotification) m_recorderNotification->OnRecorderStopped(0);
    return 0;
}

int CAudioDevice::RequestData(int count) {
    if (m_driver) m_driver->RequestData(count);
    return 0;
}

void CAudioDevice::SetInternalAudio(bool internal) {
    if (m_driver) m_driver->SetInternalAudio(internal);
}

void CAudioDevice::GetPreferredOutputDevices(TOutputDevice* primary, TOutputDevice* alternative) {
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
    if (m_listener) m_listener->OnOutputDeviceChanged(current, alternative);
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
    CScopedLock hold(m_lock);
    if (route == m_current) return true;
    if (route != OUTPUT_LOUDSPEAKER && route != OUTPUT_EARPIECE && route != OUTPUT_HEADSET && route != OUTPUT_BLUETOOTH)
        return false;
    RouteOperation(m_current, false);
    RouteOperation(route, true);
    TOutputDevice primary, alternative;
    GetPreferredOutputDevices(&primary, &alternative);
    m_current = route;
    Notify(route, alternative == route ? primary : alternative);
    return true;
}

void CAudioDevice::SetHeadsetRoute(bool on) { OnHeadsetChanged(on); }

void CAudioDevice::SetBluetoothRoute(bool on) {
    if (!m_driver) return;
    m_driver->BeginBluetoothSwitch(on);
    if (on) m_driver->SetInternalAudio(false);
    (void)m_checker->SetBluetoothLink(on);  // false also when nothing had to change; the checker reports the link
    if (!on) m_driver->SetInternalAudio(true);
    m_driver->EndBluetoothSwitch(on);
}

void CAudioDevice::SetSpeakerphone(bool on) {
    CScopedLock hold(m_lock);
    if (on == m_speakerphone) return;
    TOutputDevice primary, alternative;
    GetPreferredOutputDevices(&primary, &alternative);
    m_speakerphone = on;
    if (on) {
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
    CScopedLock hold(m_lock);
    if (enable)
        m_enabled |= routes;
    else
        m_enabled &= uint16_t(~routes);
}

int CAudioDevice::BeginCall() {
    m_inCall = true;
    m_bluetoothAtCallStart = (m_available & OUTPUT_BLUETOOTH) != 0;
    return 0;
}

int CAudioDevice::EndCall() {
    m_inCall = false;
    return 0;
}

bool CAudioDevice::EnsureBluetoothState() { return m_checker->EnsureBluetoothLink(); }

void CAudioDevice::OnHeadsetChanged(bool present) {
    CScopedLock hold(m_lock);
    EnableOutputDevice(OUTPUT_HEADSET, present);
    if (present)
        m_available |= OUTPUT_HEADSET;
    else
        m_available &= uint16_t(~OUTPUT_HEADSET);
    TOutputDevice primary, alternative;
    GetPreferredOutputDevices(&primary, &alternative);
    Notify(primary, alternative);
    SetInternalAudio(!present);
}

void CAudioDevice::OnBluetoothChanged(bool bit1, bool bit10, bool bit20) {
    CScopedLock hold(m_lock);
    TOutputDevice primary, alternative;
    if (bit1 && !bit10) {
        m_bluetoothAtCallStart = false;
        m_available &= uint16_t(~OUTPUT_BLUETOOTH);
        GetPreferredOutputDevices(&primary, &alternative);
        SetCurrentOutputDevice(m_inCall ? primary : OUTPUT_LOUDSPEAKER);
        return;
    }
    if (bit1) {
        m_available |= OUTPUT_BLUETOOTH;
        if (!bit20) {
            if (m_inCall && !m_bluetoothAtCallStart) {
                m_bluetoothAtCallStart = true;
                SetCurrentOutputDevice(OUTPUT_BLUETOOTH);
                return;
            }
            if (!m_inCall) m_current = OUTPUT_LOUDSPEAKER;
        }
    } else {
        if (m_current == OUTPUT_BLUETOOTH) SetCurrentOutputDevice(OUTPUT_LOUDSPEAKER);
        m_available &= uint16_t(~OUTPUT_BLUETOOTH);
    }
    GetPreferredOutputDevices(&primary, &alternative);
    Notify(TOutputDevice(m_current.load()), alternative == m_current ? primary : alternative);
}

void CAudioDevice::SaveSoundProfile() { m_savedProfile = GetActiveSoundProfile(); }

void CAudioDevice::RestoreSoundProfile() {
    if (GetActiveSoundProfile() != m_savedProfile) SetActiveSoundProfile(m_savedProfile);
}

int CAudioDevice::SetVolume(int percent) {
    if (m_quirks & QUIRK_DRIVER_VOLUME) {
        if (m_driver) m_driver->SetVolume(percent);
        return 0;
    }
    return plat::audio::WaveOutSetVolume(nullptr, VolumeWord(percent));
}

int CAudioDevice::GetVolume() {
    if (m_quirks & QUIRK_DRIVER_VOLUME) return m_driver ? m_driver->GetVolume() : 0;
    uint32_t volume = 0;
    if (plat::audio::WaveOutGetVolume(nullptr, &volume) != plat::audio::MMSYSERR_NOERROR) return 0;
    return int((volume & 0xFFFF) * 100 / 65535);
}

IAudioDevice* CreateAudioDevice(IAudioDeviceCallback* listener, uint16_t quirks) {
    if (quirks & QUIRK_MOTOROLA) return new CMotorolaAudioDevice(listener, quirks);
    if (quirks & QUIRK_TOSHIBA) return new CToshibaAudioDevice(listener, quirks);
    if (quirks & QUIRK_HP) return new CHewlettAudioDevice(listener, quirks);
    if (quirks & QUIRK_HTC) return new CHTCAudioDevice(listener, quirks);
    if (quirks & QUIRK_ASUS) return new CAsusAudioDevice(listener, quirks);
    if (quirks & QUIRK_SAMSUNG) return new CSamsungAPIAudioDevice(listener, quirks);
    return new CAudioDevice(listener, quirks);
}
