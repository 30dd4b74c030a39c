/*
 * Carries coded frames between the audio device and the network, one client for each direction.
 * Received records are filtered by codec, checked for length, held to a bounded backlog and passed
 * to the player; recorded blocks get a header written in place and go to the sender. Init prepares
 * the device, StartCall asks it to start, and the device's callback opens the flow. Callbacks may
 * come from other threads, so state and counters are kept under each client's lock.
 */
#include "voice/audio_clients.h"

#include <algorithm>

#include "platform/base/clock.h"

namespace {
// Counted in frames handed to the player and not yet reported as played.
constexpr uint8_t kMaxOutstanding = 16;
// After this many frames played without a drop, one frame is given up if more than kTrimBacklog
// are still waiting.
constexpr uint32_t kLongRun = 16;
constexpr uint8_t kTrimBacklog = 3;
}  // namespace

// ---- receiving ----

CAudioClient::CAudioClient(IErrorNotifier* notifier) : notifier_(notifier) { BuildAudioFrameTable(frameSizes_); }

int CAudioClient::Init(IAudioPlayer* player) {
    CScopedLock hold(lock_);
    BuildAudioFrameTable(frameSizes_);
    outstanding_ = 0;
    run_ = 0;
    played_ = longRunDrops_ = backlogDrops_ = notPlaying_ = undecodable_ = 0;
    player_ = player;
    // A null player counts as a failed Prepare. The state then does not advance, and the mapped
    // error is kept for StartCall to report.
    int r = player ? player->Prepare() : AUDIO_KIT_FAILED;
    if (r == 0) {
        state_ = Ready;
        return 0;
    }
    startError_ = MapAudioError(r);
    return startError_;
}

void CAudioClient::StartCall() {
    CScopedLock hold(lock_);
    if (state_ != Ready) {
        if (startError_ != 0 && notifier_) notifier_->ReportError(startError_);
        return;
    }
    state_ = Starting;
    outstanding_ = 0;
    run_ = 0;
    played_ = longRunDrops_ = backlogDrops_ = notPlaying_ = undecodable_ = 0;
    // Starting is set before the lock is released and Start is called, because OnPlayerStarted may
    // come from within that call and moves on only from Starting.
    hold.Unlock();
    (void)player_->Start();  // the outcome arrives through OnPlayerStarted
}

void CAudioClient::StopCall() {
    CScopedLock hold(lock_);
    if (state_ != Starting && state_ != Playing) return;
    // Leaving Playing first makes records that arrive during the stop count as notPlaying_.
    state_ = Ready;
    hold.Unlock();
    (void)player_->Stop();  // stopping is best effort
}

void CAudioClient::OnPlayerStarted(int result) {
    if (result != 0) {
        if (notifier_) notifier_->ReportError(MapAudioError(result));
        return;
    }
    CScopedLock hold(lock_);
    // StopCall may have run before the start was reported; a late report must not reopen playing.
    if (state_ == Starting) state_ = Playing;
}

void CAudioClient::OnFramePlayed(int result) {
    if (result != 0) {
        if (notifier_) notifier_->ReportError(MapAudioError(result));
        return;
    }
    CScopedLock hold(lock_);
    // A completion can arrive after StartCall has reset the count. Going below 0 would wrap to
    // 255, and each later frame would look like backlog.
    if (outstanding_ > 0) --outstanding_;
}

void CAudioClient::OnAudioData(int codec, const uint8_t* record, int length) {
    const uint8_t codecByte = uint8_t(codec);
    const uint32_t kind = GetAudioCodecKind(codecByte);
    const bool accepted = ((callClass_ == 1 || callClass_ == 3) && kind >= AUDIO_AMR475 && kind <= AUDIO_AMR122) ||
                          (callClass_ == AUDIO_GSM610 && kind == AUDIO_GSM610);
    // A record of the wrong codec is ignored without touching a counter.
    if (!accepted) return;
    // A record that carries no frame, or fewer bytes than its codec byte claims, is not played.
    const int payload = int(GetAudioPayloadLength(frameSizes_, codecByte));
    // The payload starts after 4 bytes, so a payload of 13 needs a record of at least 17.
    const bool playable = record && payload > 0 && length >= 4 + payload;
    CScopedLock hold(lock_);
    lastKind_ = kind;
    if (state_ != Playing) {
        ++notPlaying_;
        run_ = 0;
        return;
    }
    if (!playable) {
        ++undecodable_;
        return;
    }
    if (outstanding_ >= kMaxOutstanding) {
        ++backlogDrops_;
        run_ = 0;
        return;
    }
    // Trims delay that has built up: with 16 frames played in a row and 4 waiting, the next is
    // dropped and the run restarts. With 3 or fewer waiting, nothing is dropped and the run goes
    // on.
    if (run_ >= kLongRun && outstanding_ > kTrimBacklog) {
        ++longRunDrops_;
        run_ = 0;
        return;
    }
    // The lock is held across Play, so a completion on another thread cannot lower outstanding_
    // before this frame has been added.
    int r = player_->Play(record + 4, payload, int(kind));
    if (r == 0) {
        ++outstanding_;
        ++played_;
        ++run_;
    } else if (r == AUDIO_CODEC_FAILED) {
        // Frames that decode to nothing cost this record only, not the call.
        ++undecodable_;
    } else if (notifier_) {
        notifier_->ReportError(MapAudioError(r));
    }
}

CAudioClient::Counters CAudioClient::GetCounters() {
    // One lock for the five values gives a snapshot from a single moment.
    CScopedLock hold(lock_);
    return Counters{played_, longRunDrops_, backlogDrops_, notPlaying_, undecodable_};
}

uint32_t CAudioClient::GetDrops() {
    Counters c = GetCounters();
    return c.longRunDrops + c.backlogDrops + c.notPlaying + c.undecodable;
}

int CAudioClient::GetState() {
    CScopedLock hold(lock_);
    return state_;
}

// ---- sending ----

CRecorderClient::CRecorderClient(IAudioSender* sender, IErrorNotifier* notifier)
    : sender_(sender), notifier_(notifier) {
    BuildAudioFrameTable(frameSizes_);
}

int CRecorderClient::Init(IAudioRecorder* recorder) {
    CScopedLock hold(lock_);
    recorder_ = recorder;
    BuildAudioFrameTable(frameSizes_);
    int r = recorder ? recorder->Prepare() : AUDIO_KIT_FAILED;
    if (r == 0) {
        state_ = Ready;
        return 0;
    }
    startError_ = MapAudioError(r);
    return startError_;
}

void CRecorderClient::StartCall() {
    CScopedLock hold(lock_);
    if (state_ != Ready) {
        if (startError_ != 0 && notifier_) notifier_->ReportError(startError_);
        return;
    }
    state_ = Starting;
    sequence_ = 0;
    // The header size passed to Start makes the encoder leave that many bytes free in front of
    // each block.
    hold.Unlock();
    (void)recorder_->Start(kAudioHeaderBytes);  // the outcome arrives through OnRecorderStarted
}

void CRecorderClient::StopCall() {
    CScopedLock hold(lock_);
    if (state_ != Starting && state_ != Recording) return;
    (void)recorder_->Stop();  // stopping is best effort
    state_ = Ready;
}

void CRecorderClient::OnRecorderStarted(int result) {
    if (result != 0) {
        if (notifier_) notifier_->ReportError(MapAudioError(result));
        return;
    }
    CScopedLock hold(lock_);
    if (state_ == Starting) state_ = Recording;
    // Three requests go out at the start, and OnRecordedData adds one for each block delivered,
    // which keeps the number in flight steady.
    for (int i = 0; i < 3; ++i) {
        int r = recorder_->RequestData(1);
        if (r != 0 && notifier_) notifier_->ReportError(MapAudioError(r));
    }
}

void CRecorderClient::OnRecordedData(int result, uint8_t* data, int length) {
    if (result != 0) {
        if (notifier_) notifier_->ReportError(MapAudioError(result));
        return;
    }
    if (GetState() != Recording) return;
    // Null data with result 0 is a block that could not be encoded: nothing is sent, but the next
    // block is still requested.
    if (data) SendFrame(data, length);
    CScopedLock hold(lock_);
    // The state is read again because the send ran without the lock and StopCall may have come in
    // between.
    if (state_ != Recording) return;
    int r = recorder_->RequestData(1);
    if (r != 0 && notifier_) notifier_->ReportError(MapAudioError(r));
}

void CRecorderClient::SendFrame(uint8_t* buffer, int length) {
    // The length includes the header room, so a block without payload is not sent and uses no
    // sequence number.
    if (length <= kAudioHeaderBytes) return;
    ++sequence_;
    // Gives 0 to 65534: tick 70000 becomes 4465.
    uint16_t time = uint16_t(plat::GetTickCount() % 65535u);
    WriteAudioFrameHeader(frameSizes_, buffer, kAudioHeaderBytes, time, codecKind_, sequence_,
                          length - kAudioHeaderBytes);
    if (sender_) (void)sender_->Send(buffer, length);  // a lost frame is a lost frame
}

int CRecorderClient::GetState() {
    CScopedLock hold(lock_);
    return state_;
}

std::unique_ptr<IPlayoutClient> CreatePlayoutClient(IErrorNotifier* notifier) {
    return std::make_unique<CAudioClient>(notifier);
}

std::unique_ptr<ICaptureClient> CreateCaptureClient(IAudioSender* sender, IErrorNotifier* notifier) {
    return std::make_unique<CRecorderClient>(sender, notifier);
}
