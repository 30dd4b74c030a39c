#include "voice/full_duplex_audio.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/registry.h"
#include "voice/audio_device.h"

namespace {

constexpr char16_t kCanecKey[] = u"\\SOFTWARE\\Velmo\\CANEC";
constexpr char16_t kSettingsKey[] = u"\\SOFTWARE\\Velmo";
constexpr int kPlayBufferBytes = 3200;
constexpr int kSilenceBytes = 320;
constexpr uint32_t kMissingDword = 0xFFFFFFFFu;  // what the registry reader gives for a missing value

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The leading decimal number of a text; 0 when there is none.
double LeadingNumber(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return 0;
    const char* begin = text.data() + start;
    if (*begin == '+') ++begin;
    double value = 0;
    std::from_chars(begin, text.data() + text.size(), value);
    return value;
}

}  // namespace

int KitLevel(double level) {
    if (!(level >= 0)) level = 0;  // also NaN
    if (level > 1) level = 1;
    return int(level * 2147483647.0);
}

CFullDuplexAudio::CFullDuplexAudio(uint16_t quirks) {
    m_playBuffer.data = new uint8_t[kPlayBufferBytes];
    m_playBuffer.length = 0;
    LoadSettings(quirks);
}

CFullDuplexAudio::~CFullDuplexAudio() {
    CFullDuplex::Close();  // the kit's thread stops before the play buffer goes
    delete[] m_playBuffer.data;
}

void CFullDuplexAudio::LoadSettings(uint16_t quirks) {
    m_firstRun = GetRegistryDWORD(kSettingsKey, u"FirstRun");
    // The tuning is written afresh while FirstRun is present and not 0 (a missing value reads
    // 0xFFFFFFFF): an installation that sets it to any such value gets the defaults.
    const bool rewrite = m_firstRun != 0 && m_firstRun != kMissingDword;
    CanecSettings& s = m_settings;
    s.EnableCanec = (quirks & QUIRK_NO_ECHO_CANCELLER) ? 0 : 1;
    struct DwordSetting {
        const char16_t* name;
        int* value;
    };
    const DwordSetting dwords[] = {
        {u"EnableCNG", &s.EnableCNG},
        {u"EnableCanec", &s.EnableCanec},
        {u"EnableNoiseCanceller", &s.EnableNoiseCanceller},
        {u"EnableEchoCanceller", &s.EnableEchoCanceller},
        {u"EnableDCFilter", &s.EnableDCFilter},
        {u"SpkrProfile", &s.SpkrProfile},
        {u"EnableFesAgc", &s.EnableFesAgc},
        {u"EnableResAgc", &s.EnableResAgc},
        {u"InitAudioBufLen", &s.InitAudioBufLen},
        {u"InitBlkLen", &s.InitBlkLen},
        {u"EnableSmallSpeaker", &s.EnableSmallSpeaker},
        {u"ThreadPriority", &s.ThreadPriority},
        {u"EnableSSM", &s.EnableSSM},
        {u"SSMType", &s.SSMType},
    };
    for (const DwordSetting& d : dwords) {
        uint32_t value = 0;
        if (!rewrite && ReadRegistryDWORD(kCanecKey, d.name, value))
            *d.value = int(value);
        else
            (void)WriteRegistryDWORD(kCanecKey, d.name, uint32_t(*d.value));  // the default; written again next time
    }
    struct TextSetting {
        const char16_t* name;
        double* value;
        const char* fallback;
    };
    const TextSetting texts[] = {
        {u"CNGLevel", &s.CNGLevel, "0.001"},
        {u"NoiseReductionLevel", &s.NoiseReductionLevel, "0.01"},
        {u"DTEchoReductionLevel", &s.DTEchoReductionLevel, "0.17"},
        {u"FesAgcLevel", &s.FesAgcLevel, "0.17"},
        {u"ResAgcLevel", &s.ResAgcLevel, "0.89"},
    };
    for (const TextSetting& t : texts) {
        std::string text = rewrite ? std::string() : GetRegistryStringA(kCanecKey, t.name);
        if (text.empty()) {
            text = t.fallback;
            (void)WriteRegistryString(kCanecKey, t.name, Wide(text));  // the default, as above
        }
        *t.value = LeadingNumber(text);
    }
    // A block must fit the queues' slots and split into sub-blocks; otherwise the defaults hold.
    if (s.InitAudioBufLen <= 0 || s.InitAudioBufLen * 2 > kPlayBufferBytes) s.InitAudioBufLen = 640;
    if (s.InitBlkLen <= 0 || s.InitBlkLen > s.InitAudioBufLen) s.InitBlkLen = 64;
}

void CFullDuplexAudio::ApplySettings() {
    const CanecSettings& s = m_settings;
    SC_Canec& kit = Canec();
    EnableStatisticsDlg(0);
    EnableCanec(s.EnableCanec);
    kit.EnableNoiseCanceller(s.EnableNoiseCanceller);
    kit.EnableEchoCanceller(s.EnableEchoCanceller);
    kit.EnableDCFilter(s.EnableDCFilter);
    kit.EnableFesAgc(s.EnableFesAgc);
    kit.EnableResAgc(s.EnableResAgc);
    kit.EnableCNG(s.EnableCNG);
    kit.EnableSmallSpkr(s.EnableSmallSpeaker);
    kit.SetCNGLevel(KitLevel(s.CNGLevel));
    kit.SetNoiseReductionLevel(KitLevel(s.NoiseReductionLevel));
    kit.SetDTEchoReductionLevel(KitLevel(s.DTEchoReductionLevel));
    kit.SetFesAgcLevel(KitLevel(s.FesAgcLevel));
    kit.SetResAgcLevel(KitLevel(s.ResAgcLevel));
    if (s.EnableSmallSpeaker) kit.SetSpkrProfile(s.SpkrProfile);
}

int CFullDuplexAudio::Init(CAudioFrameQueue* record, CAudioFrameQueue* play, IAudioDriverCallback* callback) {
    m_recordQueue = record;
    m_playQueue = play;
    m_callback = callback;
    return 0;
}

int CFullDuplexAudio::OpenKit() {
    int result = AUDIO_OK;
    if (m_state == kClosed && m_stickyError == 0) {
        m_pendingPlayed = 0;
        m_playBuffer.length = 0;
        m_playOffset = 0;
        const CanecSettings& s = m_settings;
        if (Canec().Init(short(s.InitAudioBufLen), 8000, short(s.InitBlkLen), 16) != 0) {
            m_stickyError = AUDIO_KIT_FAILED;
            result = AUDIO_KIT_FAILED;
        } else {
            ApplySettings();
            int opened = (s.EnableSSM == 0 || m_bluetooth)
                             ? OpenPlayRecord(0, 0, s.InitAudioBufLen * 2, 8000, 1, 16)
                             : OpenPlayRecordWithSsm(0, 0, s.InitAudioBufLen * 2, 8000, 1, 16, s.SSMType);
            if (opened != 0) {
                result = AUDIO_KIT_FAILED;
            } else {
                // Running before the kit's thread first asks for data.
                m_state = kRunning;
                if (CFullDuplex::Start() != 0) {
                    m_state = kClosed;
                    CFullDuplex::Close();
                    result = AUDIO_KIT_FAILED;
                } else {
                    SetWaveInVolume(0x5FFF5FFF);
                    SetMasterVolume(0xAFFFAFFF);
                }
            }
        }
    } else if (m_stickyError != 0) {
        result = AUDIO_KIT_FAILED;
    }
    if (m_callback) m_callback->OnDriverStarted(result);
    return result;
}

void CFullDuplexAudio::CloseKit() {
    if (m_state != kRunning) return;
    m_state = kClosed;
    CFullDuplex::Close();  // stops the kit's thread
    m_pendingPlayed = 0;
    if (m_recordQueue) m_recordQueue->Clear();
    if (m_playQueue) m_playQueue->Clear();
}

void CFullDuplexAudio::Close() {
    CFullDuplex::Close();
    m_state = kClosed;
}

int CFullDuplexAudio::Start() {
    // A failed opening still counts: the player and the recorder each stop what they started, so
    // the count comes back to 0 with the call's end and the next call's first start opens again.
    if (m_startCount++ == 0) return OpenKit();
    return AUDIO_OK;
}

void CFullDuplexAudio::Stop() {
    if (m_startCount == 0) return;
    if (--m_startCount == 0) CloseKit();
}

void CFullDuplexAudio::BeginBluetoothSwitch(bool on) {
    m_bluetooth = on;
    if (m_startCount > 0 && on) CloseKit();
}

void CFullDuplexAudio::EndBluetoothSwitch(bool on) {
    m_bluetooth = on;
    if (m_startCount > 0) {
        if (!on) CloseKit();
        (void)OpenKit();  // the outcome arrives through OnDriverStarted
    }
}

int CFullDuplexAudio::procWaveInData(uint8_t* data, int bytes) {
    if (bytes == m_settings.InitAudioBufLen * 2 && m_recordQueue) {
        m_recordQueue->Put(AudioBuffer{data, bytes});
        if (m_callback) m_callback->OnDataRecorded();
    }
    return bytes;
}

int CFullDuplexAudio::procWaveOutData(uint8_t* buffer, int bytes) {
    if (m_pendingPlayed > 0) {
        --m_pendingPlayed;
        if (m_callback) m_callback->OnFramePlayed();
    }
    // Continue an entry the kit took only part of: its tail is played, not lost.
    if (m_playOffset == 0 && m_playQueue && m_state != kClosed) {
        m_playBuffer.length = m_playCapacity;
        if (m_playQueue->GetFilled(m_playBuffer) <= 0) m_playBuffer.length = 0;
    }
    if (m_playBuffer.length > m_playOffset) {
        // Only the entry's own bytes: a short entry is not padded with stale ones.
        int n = std::min(bytes, m_playBuffer.length - m_playOffset);
        std::memcpy(buffer, m_playBuffer.data + m_playOffset, size_t(n));
        m_playOffset += n;
        if (m_playOffset >= m_playBuffer.length) {
            m_playOffset = 0;
            m_playBuffer.length = 0;
            ++m_pendingPlayed;
        }
        return n;
    }
    int n = std::min(bytes, kSilenceBytes);
    std::memset(buffer, 0, size_t(n));
    return n;
}

void CFullDuplexAudio::SetVolume(int percent) {
    uint32_t v = uint32_t((int64_t(percent) * 65535 + 99) / 100);
    if (v > 0xFFFF) v = 0xFFFF;
    SetMasterVolume(v | (v << 16));
}

int CFullDuplexAudio::GetVolume() {
    uint32_t volume = 0;
    if (!GetMasterVolume(&volume)) return 0;
    return int((volume & 0xFFFF) * 100 / 65535);
}
