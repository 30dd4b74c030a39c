#include "voice/audio_clients.h"

#include <algorithm>

#include "platform/base/clock.h"

namespace {
constexpr uint8_t kMaxOutstanding = 16;
constexpr uint32_t kLongRun = 16;
constexpr uint8_t kTrimBacklog = 3;
}  // namespace

// ---- receiving ----

CAudioClient::CAudioClient(IErrorNotifier* notifier) : m_notifier(notifier) { BuildAudioFrameTable(m_frameSizes); }

int CAudioClient::Init(IAudioPlayer* player) {
    CScopedLock hold(m_lock);
    BuildAudioFrameTable(m_frameSizes);
    m_outstanding = 0;
    m_run = 0;
    m_played = m_longRunDrops = m_backlogDrops = m_notPlaying = m_undecodable = 0;
    m_player = player;
    int r = player ? player->Prepare() : AUDIO_KIT_FAILED;
    if (r == 0) {
        m_state = Ready;
        return 0;
    }
    m_startError = MapAudioError(r);
    return m_startError;
}

void CAudioClient::StartCall() {
    CScopedLock hold(m_lock);
    if (m_state != Ready) {
        if (m_startError != 0 && m_notifier) m_notifier->ReportError(m_startError);
        return;
    }
    m_state = Starting;
    m_outstanding = 0;
    m_run = 0;
    m_played = m_longRunDrops = m_backlogDrops = m_notPlaying = m_undecodable = 0;
    hold.Unlock();
    (void)m_player->Start();  // the outcome arrives through OnPlayerStarted
}

void CAudioClient::StopCall() {
    CScopedLock hold(m_lock);
    if (m_state != Starting && m_state != Playing) return;
    m_state = Ready;
    hold.Unlock();
    m_player->Stop();
}

void CAudioClient::OnPlayerStarted(int result) {
    if (result != 0) {
        if (m_notifier) m_notifier->ReportError(MapAudioError(result));
        return;
    }
    CScopedLock hold(m_lock);
    if (m_state == Starting) m_state = Playing;
}

void CAudioClient::OnFramePlayed(int result) {
    if (result != 0) {
        if (m_notifier) m_notifier->ReportError(MapAudioError(result));
        return;
    }
    CScopedLock hold(m_lock);
    if (m_outstanding > 0) --m_outstanding;
}

void CAudioClient::OnAudioData(int codec, const uint8_t* record, int length) {
    const uint8_t codecByte = uint8_t(codec);
    const uint32_t kind = GetAudioCodecKind(codecByte);
    const bool accepted = ((m_callClass == 1 || m_callClass == 3) && kind >= AUDIO_AMR475 && kind <= AUDIO_AMR122) ||
                          (m_callClass == AUDIO_GSM610 && kind == AUDIO_GSM610);
    if (!accepted) return;
    // A record that carries no frame, or fewer bytes than its codec byte claims, is not played.
    const int payload = int(GetAudioPayloadLength(m_frameSizes, codecByte));
    const bool playable = record && payload > 0 && length >= 4 + payload;
    CScopedLock hold(m_lock);
    m_lastKind = kind;
    if (m_state != Playing) {
        ++m_notPlaying;
        m_run = 0;
        return;
    }
    if (!playable) {
        ++m_undecodable;
        return;
    }
    if (m_outstanding >= kMaxOutstanding) {
        ++m_backlogDrops;
        m_run = 0;
        return;
    }
    if (m_run >= kLongRun && m_outstanding > kTrimBacklog) {
        ++m_longRunDrops;
        m_run = 0;
        return;
    }
    int r = m_player->Play(record + 4, payload, int(kind));
    if (r == 0) {
        ++m_outstanding;
        ++m_played;
        ++m_run;
    } else if (r == AUDIO_CODEC_FAILED) {
        // Frames that decode to nothing cost this record only, not the call.
        ++m_undecodable;
    } else if (m_notifier) {
        m_notifier->ReportError(MapAudioError(r));
    }
}

CAudioClient::Counters CAudioClient::GetCounters() {
    CScopedLock hold(m_lock);
    return Counters{m_played, m_longRunDrops, m_backlogDrops, m_notPlaying, m_undecodable};
}

uint32_t CAudioClient::GetDrops() {
    Counters c = GetCounters();
    return c.longRunDrops + c.backlogDrops + c.notPlaying + c.undecodable;
}

int CAudioClient::GetState() {
    CScopedLock hold(m_lock);
    return m_state;
}

// ---- sending ----

CRecorderClient::CRecorderClient(IAudioSender* sender, IErrorNotifier* notifier)
    : m_sender(sender), m_notifier(notifier) {
    BuildAudioFrameTable(m_frameSizes);
}

int CRecorderClient::Init(IAudioRecorder* recorder) {
    CScopedLock hold(m_lock);
    m_recorder = recorder;
    BuildAudioFrameTable(m_frameSizes);
    int r = recorder ? recorder->Prepare() : AUDIO_KIT_FAILED;
    if (r == 0) {
        m_state = Ready;
        return 0;
    }
    m_startError = MapAudioError(r);
    return m_startError;
}

void CRecorderClient::StartCall() {
    CScopedLock hold(m_lock);
    if (m_state != Ready) {
        if (m_startError != 0 && m_notifier) m_notifier->ReportError(m_startError);
        return;
    }
    m_state = Starting;
    m_sequence = 0;
    hold.Unlock();
    (void)m_recorder->Start(kAudioHeaderBytes);  // the outcome arrives through OnRecorderStarted
}

void CRecorderClient::StopCall() {
    CScopedLock hold(m_lock);
    if (m_state != Starting && m_state != Recording) return;
    m_recorder->Stop();
    m_state = Ready;
}

void CRecorderClient::OnRecorderStarted(int result) {
    if (result != 0) {
        if (m_notifier) m_notifier->ReportError(MapAudioError(result));
        return;
    }
    CScopedLock hold(m_lock);
    if (m_state == Starting) m_state = Recording;
    for (int i = 0; i < 3; ++i) {
        int r = m_recorder->RequestData(1);
        if (r != 0 && m_notifier) m_notifier->ReportError(MapAudioError(r));
    }
}

void CRecorderClient::OnRecordedData(int result, uint8_t* data, int length) {
    if (result != 0) {
        if (m_notifier) m_notifier->ReportError(MapAudioError(result));
        return;
    }
    if (GetState() != Recording) return;
    if (data) SendFrame(data, length);
    CScopedLock hold(m_lock);
    if (m_state != Recording) return;
    int r = m_recorder->RequestData(1);
    if (r != 0 && m_notifier) m_notifier->ReportError(MapAudioError(r));
}

void CRecorderClient::SendFrame(uint8_t* buffer, int length) {
    if (length <= kAudioHeaderBytes) return;
    ++m_sequence;
    uint16_t time = uint16_t(plat::GetTickCount() % 65535u);
    WriteAudioFrameHeader(m_frameSizes, buffer, kAudioHeaderBytes, time, m_codecKind, m_sequence,
                          length - kAudioHeaderBytes);
    if (m_sender) m_sender->Send(buffer, length);
}

int CRecorderClient::GetState() {
    CScopedLock hold(m_lock);
    return m_state;
}
