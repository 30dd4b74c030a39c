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
    playBuffer_.data = new uint8_t[kPlayBufferBytes];
    playBuffer_.length = 0;
    LoadSettings(quirks);
}

CFullDuplexAudio::~CFullDuplexAudio() {
    CFullDuplex::Close();  // the kit's thread stops before the play buffer goes
    delete[] playBuffer_.data;
}

void CFullDuplexAudio::LoadSettings(uint16_t quirks) {
    firstRun_ = GetRegistryDWORD(kSettingsKey, u"FirstRun");
    // The tuning is written afresh while FirstRun is present and not 0 (a missing value reads
    // 0xFFFFFFFF): an installation that sets it to any such value gets the defaults.
    const bool rewrite = firstRun_ != 0 && firstRun_ != kMissingDword;
    CanecSettings& s = settings_;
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
    const CanecSettings& s = settings_;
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
    recordQueue_ = record;
    playQueue_ = play;
    callback_ = callback;
    return 0;
}

int CFullDuplexAudio::OpenKit() {
    int result = AUDIO_OK;
    if (state_ == kClosed && stickyError_ == 0) {
        pendingPlayed_ = 0;
        playBuffer_.length = 0;
        playOffset_ = 0;
        const CanecSettings& s = settings_;
        if (Canec().Init(short(s.InitAudioBufLen), 8000, short(s.InitBlkLen), 16) != 0) {
            stickyError_ = AUDIO_KIT_FAILED;
            result = AUDIO_KIT_FAILED;
        } else {
            ApplySettings();
            int opened = (s.EnableSSM == 0 || bluetooth_)
                             ? OpenPlayRecord(0, 0, s.InitAudioBufLen * 2, 8000, 1, 16)
                             : OpenPlayRecordWithSsm(0, 0, s.InitAudioBufLen * 2, 8000, 1, 16, s.SSMType);
            if (opened != 0) {
                result = AUDIO_KIT_FAILED;
            } else {
                // Running before the kit's thread first asks for data.
                state_ = kRunning;
                if (CFullDuplex::Start() != 0) {
                    state_ = kClosed;
                    CFullDuplex::Close();
                    result = AUDIO_KIT_FAILED;
                } else {
                    SetWaveInVolume(0x5FFF5FFF);
                    SetMasterVolume(0xAFFFAFFF);
                }
            }
        }
    } else if (stickyError_ != 0) {
        result = AUDIO_KIT_FAILED;
    }
    if (callback_) callback_->OnDriverStarted(result);
    return result;
}

void CFullDuplexAudio::CloseKit() {
    if (state_ != kRunning) return;
    state_ = kClosed;
    CFullDuplex::Close();  // stops the kit's thread
    pendingPlayed_ = 0;
    if (recordQueue_) recordQueue_->Clear();
    if (playQueue_) playQueue_->Clear();
}

void CFullDuplexAudio::Close() {
    CFullDuplex::Close();
    state_ = kClosed;
}

int CFullDuplexAudio::Start() {
    // A failed opening still counts: the player and the recorder each stop what they started, so
    // the count comes back to 0 with the call's end and the next call's first start opens again.
    if (startCount_++ == 0) return OpenKit();
    return AUDIO_OK;
}

void CFullDuplexAudio::Stop() {
    if (startCount_ == 0) return;
    if (--startCount_ == 0) CloseKit();
}

void CFullDuplexAudio::BeginBluetoothSwitch(bool on) {
    bluetooth_ = on;
    if (startCount_ > 0 && on) CloseKit();
}

void CFullDuplexAudio::EndBluetoothSwitch(bool on) {
    bluetooth_ = on;
    if (startCount_ > 0) {
        if (!on) CloseKit();
        (void)OpenKit();  // the outcome arrives through OnDriverStarted
    }
}

int CFullDuplexAudio::procWaveInData(uint8_t* data, int bytes) {
    if (bytes == settings_.InitAudioBufLen * 2 && recordQueue_) {
        recordQueue_->Put(AudioBuffer{data, bytes});
        if (callback_) callback_->OnDataRecorded();
    }
    return bytes;
}

int CFullDuplexAudio::procWaveOutData(uint8_t* buffer, int bytes) {
    if (pendingPlayed_ > 0) {
        --pendingPlayed_;
        if (callback_) callback_->OnFramePlayed();
    }
    // Continue an entry the kit took only part of: its tail is played, not lost.
    if (playOffset_ == 0 && playQueue_ && state_ != kClosed) {
        playBuffer_.length = playCapacity_;
        if (playQueue_->GetFilled(playBuffer_) <= 0) playBuffer_.length = 0;
    }
    if (playBuffer_.length > playOffset_) {
        // Only the entry's own bytes: a short entry is not padded with stale ones.
        int n = std::min(bytes, playBuffer_.length - playOffset_);
        std::memcpy(buffer, playBuffer_.data + playOffset_, size_t(n));
        playOffset_ += n;
        if (playOffset_ >= playBuffer_.length) {
            playOffset_ = 0;
            playBuffer_.length = 0;
            ++pendingPlayed_;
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
