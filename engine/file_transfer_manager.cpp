/*
 * Sends and receives files in chunks, one session object per transfer, and turns the peer's
 * messages into callbacks for the main program. Methods that have something to tell the peer
 * return the ready message or messages, and an empty result means there is nothing to send. An
 * outgoing transfer is offered, runs once the peer accepts, and then moves by one queued event per
 * chunk: QueueChunk posts it and SendChunk builds the chunk. An incoming one collects its chunks
 * in a temporary file that replaces the target only after the last chunk. Pauses from several
 * sources are separate flags that together decide whether a session runs.
 */
#include "engine/file_transfer_manager.h"

#include <algorithm>
#include <new>

#include "engine/command_queue.h"
#include "engine/commands.h"
#include "engine/messaging_engine.h"
#include "engine/wire_format.h"

namespace {

// The 65th record pushes out the oldest, which bounds what Retire keeps.
constexpr size_t kRetiredKept = 64;

// Control codes of "ic".
enum : uint8_t {
    // These values travel to the peer, and OnControl also relies on their order when it tests for
    // codes up to kResume.
    kAccept = 1,
    kCancel = 2,
    kRefuse = 3,
    kPause = 4,
    kResume = 5,
    kWriteFailed = 7,
    kReadFailed = 8,
    kComplete = 10,
    kPeerPause = 13,
    kPeerResume = 14,
    kCallStart = 15,
    kCallEnd = 16,
};

// Cancel reasons reported to the main program.
enum : int { kReasonCancelled = 0, kReasonFailed = 1, kReasonRefused = 2 };

// A peer-given file name with every directory part, every ".." and every control character gone.
WString SafeFileName(const WString& name) {
    // Both slash styles and the colon count as separators, whatever system the peer runs on:
    // "C:\docs\a..b.txt" leaves "a..b.txt", which becomes "ab.txt" below.
    const size_t cut = name.find_last_of(u"\\/:");
    WString base = cut == WString::npos ? name : name.substr(cut + 1);
    WString clean;
    for (WChar c : base) {
        if (c >= 0x20 && c != 0x7F) clean += c;
    }
    // The search starts again after each erase, so longer runs of dots shrink too: four dots
    // vanish, three leave one, which the next loop strips if it leads the name.
    for (size_t at; (at = clean.find(u"..")) != WString::npos;) clean.erase(at, 2);
    while (!clean.empty() && (clean.front() == u'.' || clean.front() == u' ')) clean.erase(0, 1);
    // A name made only of removed characters still needs something to be stored under.
    return clean.empty() ? WString(u"file") : clean;
}

}  // namespace

// Splits a file into a first chunk, full middle chunks and a last chunk. The receiver first
// computes this from the offered size, then takes the sender's numbers from the chunk header.
FileTransferPlan FileTransferPlan::For(uint32_t fileSize) {
    FileTransferPlan plan;
    if (fileSize <= kFirstData) {
        plan.chunkCount = 1;  // the file goes whole in one "id"
        return plan;
    }
    const uint32_t rest = fileSize - kFirstData;
    const uint32_t remainder = rest % kMiddleChunk;
    plan.firstChunkSize = kFirstChunk;
    // The last chunk is never empty. If rest is two middle chunks plus 5 bytes, there are 4 chunks
    // and the last holds 5; if rest is exactly two middle chunks, there are 3 and the last is a
    // full one.
    plan.lastChunkSize = static_cast<uint16_t>(remainder == 0 ? kMiddleChunk : remainder);
    plan.chunkCount = static_cast<uint16_t>(rest / kMiddleChunk + 1 + (remainder != 0 ? 1 : 0));
    return plan;
}

// Outside RUNNING and PAUSED only the flag is remembered. It takes effect when the transfer starts
// and SetPause is called again.
void IFileTransferSession::SetPause(PauseSource source, bool on) {
    pause_[source] = on;
    if (state_ != RUNNING && state_ != PAUSED) return;
    // One source still set keeps the transfer paused, so ending a call does not undo a pause by
    // the user.
    state_ = std::any_of(std::begin(pause_), std::end(pause_), [](bool p) { return p; }) ? PAUSED : RUNNING;
}

// Code 10 for transfer 5 gives the letters "ic" followed by the bytes 2, 5 and 10.
std::string CFileTransferManager::Control(uint8_t transferId, uint8_t code) {
    std::string out = "ic";
    wire::PutU8(out, 2);
    wire::PutU8(out, transferId);
    wire::PutU8(out, code);
    return out;
}

// ---- outgoing

CFileTransferSessionOut::CFileTransferSessionOut(const FileTransferInfo& info, uint8_t stream) {
    info_ = info;
    stream_ = stream;
    // A file that does not open keeps no file: every chunk then becomes "ic" 8.
    if (file_.Open(info.path, false) == LIB_OK) {
        uint32_t size = 0;
        if (file_.GetSize(size) == LIB_OK) {
            // The size on disk replaces the one passed in, because the offer and the chunk plan
            // must agree with what ReadAt will find.
            info_.fileSize = size;
        } else {
            file_.Close();
        }
    }
    plan_ = FileTransferPlan::For(info_.fileSize);
}

CFileTransferSessionOut::~CFileTransferSessionOut() { file_.Close(); }

std::string CFileTransferSessionOut::Cancel() {
    // The file stays open until the session is destroyed, which Remove does right after this call.
    state_ = CANCELLED;
    return CFileTransferManager::Control(TransferId(), kCancel);
}

// ReadOffer takes this body apart again, so the field order must stay the same in both. The result
// is empty when PutLen16 refuses the body.
std::string CFileTransferSessionOut::Offer() const {
    std::string body;
    wire::PutU8(body, TransferId());
    wire::PutU8(body, static_cast<uint8_t>(info_.kind));
    body += wire::Ansi(info_.peerId);
    body += ':';
    wire::PutU32(body, info_.fileSize);
    body += wire::Ansi(info_.fileName);
    std::string out = "ib";
    if (!wire::PutLen16(out, body)) return {};
    return out;
}

// Appends count bytes of the file to out. A short read is a failure, because the chunk sizes were
// already announced. On failure out keeps its enlarged size, and NextChunk discards it.
bool CFileTransferSessionOut::ReadAt(uint32_t offset, uint32_t count, std::string& out) {
    if (!file_.IsOpen() || file_.Seek(offset) != LIB_OK) return false;
    const size_t start = out.size();
    out.resize(start + count);
    uint32_t read = 0;
    return file_.Read(out.data() + start, count, read) == LIB_OK && read == count;
}

// Builds the message for the chunk at chunkIndex_ and moves the index on. A percent of -1 means
// that there is no progress to report, as for the first chunk and for a file sent whole.
std::string CFileTransferSessionOut::NextChunk(int& percent, bool& last) {
    percent = -1;
    last = false;
    const uint16_t count = plan_.chunkCount;
    const uint16_t k = chunkIndex_;
    std::string out;
    bool read;
    if (k == 0 && count == 1) {
        out = "id";
        wire::PutU8(out, TransferId());
        read = ReadAt(0, info_.fileSize, out);
        last = true;
    } else if (k == 0) {
        // The header announces the stream number and the whole plan. The "id" part ties that
        // stream to the transfer, since later chunks carry only the stream number.
        out = "BF";
        wire::PutU8(out, stream_);
        wire::PutU16(out, plan_.firstChunkSize);
        wire::PutU16(out, plan_.middleChunkSize);
        wire::PutU16(out, plan_.chunkCount);
        wire::PutU16(out, plan_.lastChunkSize);
        out += "id";
        wire::PutU8(out, TransferId());
        read = ReadAt(0, FileTransferPlan::kFirstData, out);
    } else if (k >= count - 1) {
        out = "BL";
        wire::PutU8(out, stream_);
        // The first chunk and count - 2 middle chunks lie before the last one. With 4 chunks it
        // starts two middle chunks after the first data.
        read = ReadAt(FileTransferPlan::kFirstData + uint32_t(FileTransferPlan::kMiddleChunk) * (count - 2u),
                      plan_.lastChunkSize, out);
        percent = 100;
        last = true;
    } else {
        out = "BM";
        wire::PutU8(out, stream_);
        // Middle chunk 1 follows the first data directly, hence k - 1.
        read = ReadAt(FileTransferPlan::kFirstData + uint32_t(FileTransferPlan::kMiddleChunk) * (k - 1u),
                      FileTransferPlan::kMiddleChunk, out);
        // With 4 chunks, the middle ones report 25 and 50, and the last one 100.
        percent = k * 100 / count;
    }
    if (!read) {
        // The half-built chunk is replaced by "ic" 8, and last stops the sender from queuing more.
        percent = -1;
        last = true;
        return CFileTransferManager::Control(TransferId(), kReadFailed);
    }
    if (count > 1) ++chunkIndex_;
    return out;
}

// ---- incoming

CFileTransferSessionIn::CFileTransferSessionIn(const FileTransferInfo& info) {
    info_ = info;
    // Provisional for a file in several chunks: StoreHeader replaces it with the sender's own
    // numbers.
    plan_ = FileTransferPlan::For(info.fileSize);
    // Creating the session is the acceptance, so it runs at once. A leftover part file must go
    // first, because Append writes at the end of whatever it finds.
    state_ = RUNNING;
    (void)RemoveFile(TemporaryPath());  // a leftover of an earlier attempt; usually there is none
}

// After COMPLETE the part file has already become the target. In any other state it is removed
// here, also when Finish could not replace the target.
CFileTransferSessionIn::~CFileTransferSessionIn() {
    file_.Close();
    if (state_ != COMPLETE) (void)RemoveFile(TemporaryPath());  // best effort: a part file is never used
}

std::string CFileTransferSessionIn::Cancel() {
    state_ = CANCELLED;
    file_.Close();
    (void)RemoveFile(TemporaryPath());  // best effort, as above; an older file of that name stays as it was
    return CFileTransferManager::Control(TransferId(), kCancel);
}

// Takes nine bytes: the stream, then four 16-bit numbers with the low byte first, so 4 and 1 mean
// 260. Once a chunk is written the plan is fixed, because WriteChunk judges the order of chunks by
// it.
void CFileTransferSessionIn::StoreHeader(const uint8_t* header) {
    if (chunkIndex_ != 0) return;
    stream_ = header[0];
    plan_.firstChunkSize = static_cast<uint16_t>(header[1] | header[2] << 8);
    plan_.middleChunkSize = static_cast<uint16_t>(header[3] | header[4] << 8);
    plan_.chunkCount = static_cast<uint16_t>(header[5] | header[6] << 8);
    plan_.lastChunkSize = static_cast<uint16_t>(header[7] | header[8] << 8);
}

// Only the first chunk opens the file; later ones need it still open. Data goes to the current
// end, so chunks must arrive here in order. An empty chunk succeeds without a write, and a short
// write is a failure.
bool CFileTransferSessionIn::Append(const uint8_t* data, uint32_t length, bool first) {
    if (first && file_.OpenOrCreate(TemporaryPath()) != LIB_OK) return false;
    uint32_t size = 0;
    uint32_t written = 0;
    return file_.IsOpen() && file_.GetSize(size) == LIB_OK && file_.Seek(size) == LIB_OK &&
           (length == 0 || (file_.Write(data, length, written) == LIB_OK && written == length));
}

void CFileTransferSessionIn::Finish() {
    // The file is closed before it is moved over the target. If the move fails, the destructor
    // removes the part file.
    file_.Close();
    state_ = ReplaceFile(TemporaryPath(), info_.path) == LIB_OK ? COMPLETE : FAILED;
}

void CFileTransferSessionIn::Fail() {
    file_.Close();
    (void)RemoveFile(TemporaryPath());  // best effort, as above
    state_ = FAILED;
}

// Kind 0 is the first chunk, 1 a middle one and 2 the last. With 4 chunks, index 0 takes kind 0,
// indexes 1 and 2 take kind 1, and index 3 takes kind 2. A paused transfer still accepts chunks.
void CFileTransferSessionIn::WriteChunk(int kind, const uint8_t* data, uint32_t length) {
    if (state_ != RUNNING && state_ != PAUSED) return;
    const uint16_t count = plan_.chunkCount;
    // Each chunk in its turn, once: a repeated or early chunk is not written.
    const bool inTurn = kind == 0   ? chunkIndex_ == 0
                        : kind == 1 ? chunkIndex_ >= 1 && chunkIndex_ + 1u < count
                                    : chunkIndex_ >= 1 && chunkIndex_ + 1u == count;
    if (!inTurn || count < 2) return;
    if (!Append(data, length, kind == 0)) {
        Fail();
        return;
    }
    ++chunkIndex_;
    if (kind == 2) {
        Finish();
        return;
    }
    // A pause of the receiver's own only marks the transfer; the next chunk sets it running again.
    pause_[LOCAL_PAUSE] = false;
    state_ = RUNNING;
}

void CFileTransferSessionIn::WriteWhole(const uint8_t* data, uint32_t length) {
    if ((state_ != RUNNING && state_ != PAUSED) || chunkIndex_ != 0) return;
    if (!Append(data, length, true)) {
        Fail();
        return;
    }
    // OnWholeFile reads this index to learn that the data was taken.
    chunkIndex_ = 1;
    Finish();
}

// ---- the manager

CFileTransferManager::CFileTransferManager(IMessagingEngineCallback* callback, CCommandQueue* queue)
    : callback_(callback), queue_(queue) {}

CFileTransferManager::~CFileTransferManager() = default;

// Direction 0 finds incoming transfers only, 1 outgoing only, and -1 either. Both sides number
// their own transfers, so one id can exist in both directions; with -1 the incoming one wins
// wherever it stands in the list. Callers that cast the result rely on passing 0 or 1.
IFileTransferSession* CFileTransferManager::Find(uint8_t transferId, int direction) const {
    IFileTransferSession* outgoing = nullptr;
    for (const auto& s : sessions_) {
        if (s->TransferId() != transferId) continue;
        if (!s->IsOutgoing() && direction != 1) return s.get();
        if (s->IsOutgoing() && direction != 0 && !outgoing) outgoing = s.get();
    }
    return outgoing;
}

CFileTransferSessionIn* CFileTransferManager::FindIncomingByStream(uint8_t stream) const {
    for (const auto& s : sessions_) {
        // A file sent whole names no stream, so single-chunk transfers are passed over.
        if (!s->IsOutgoing() && s->Stream() == stream && s->Plan().chunkCount > 1)
            return static_cast<CFileTransferSessionIn*>(s.get());
    }
    return nullptr;
}

// Starts a transfer and returns the message for the peer: the offer for an outgoing file, an
// accept or a refusal for an incoming one. It also fills in fields of the caller's info.
std::string CFileTransferManager::AddTransfer(FileTransferInfo& info) {
    if (info.direction == 1) {
        info.transferId = nextTransferId_;
        // Ids wrap from 127 to 1 and streams from 255 to 1, so wrapping does not produce 0.
        nextTransferId_ = nextTransferId_ >= 127 ? 1 : nextTransferId_ + 1;
        auto session = std::make_unique<CFileTransferSessionOut>(info, nextStream_);
        nextStream_ = nextStream_ == 255 ? 1 : nextStream_ + 1;
        // The caller learns the size that the session read from the disk.
        info.fileSize = session->FileSize();
        std::string offer = session->Offer();
        sessions_.push_back(std::move(session));
        return offer;
    }
    // Chunks find their transfer by id and stream alone: a second live incoming transfer under the
    // same id would take the first one's chunks (and its part file, were the names alike). The
    // second is refused; the first goes on untouched.
    std::erase(offered_, info.transferId);
    if (Find(info.transferId, 0)) return Control(info.transferId, kRefuse);
    info.fileName = SafeFileName(info.fileName);
    sessions_.push_back(std::make_unique<CFileTransferSessionIn>(info));
    return Control(info.transferId, kAccept);
}

// Holds the id from the offer until AddTransfer or DropOffer releases it. A repeated offer, or one
// for a transfer already being received, gives false.
bool CFileTransferManager::TakeOffer(uint8_t transferId) {
    if (Find(transferId, 0) || std::find(offered_.begin(), offered_.end(), transferId) != offered_.end()) return false;
    offered_.push_back(transferId);
    return true;
}

void CFileTransferManager::DropOffer(uint8_t transferId) { std::erase(offered_, transferId); }

// Keeps the sizes of an ended incoming transfer, so that GetLastChunkSize and GetFileDataSize can
// still answer once the session is gone.
void CFileTransferManager::Retire(const IFileTransferSession& session) {
    if (session.IsOutgoing()) return;
    retired_.push_back({session.TransferId(), session.Stream(), session.FileSize(), session.Plan().lastChunkSize});
    if (retired_.size() > kRetiredKept) retired_.pop_front();
}

// The session is destroyed here, so the message and the retired record are taken from it first,
// and callers must copy the id before the call.
std::string CFileTransferManager::Remove(IFileTransferSession* session) {
    std::string message = session->Cancel();
    Retire(*session);
    std::erase_if(sessions_, [&](const auto& s) { return s.get() == session; });
    return message;
}

std::string CFileTransferManager::RemoveTransfer(uint8_t transferId) {
    // The incoming transfer is preferred when both directions use the id.
    IFileTransferSession* session = Find(transferId, -1);
    return session ? Remove(session) : std::string();
}

void CFileTransferManager::QueueChunk(CFileTransferSessionOut& session) {
    // One chunk event at a time, and none once the last chunk went out.
    if (session.pumpPending || session.finished || session.GetState() != IFileTransferSession::RUNNING) return;
    auto* event = new (std::nothrow) CSendChunkEvent(session.TransferId());
    if (!event) return;
    // Set only once an event exists. After a failed allocation the flag stays clear, and a later
    // resume can try again.
    session.pumpPending = true;
    queue_->Push(event);
}

// Handles a control code from the peer, or the user's own pause or resume when fromPeer is false.
// The answer is empty for an unknown transfer, so two sides that both removed it stop answering
// each other.
std::string CFileTransferManager::OnControl(uint8_t code, uint8_t transferId, bool fromPeer) {
    // Codes only the receiver sends are about the outgoing transfer, those only the sender sends
    // about the incoming one.
    int direction = -1;
    switch (code) {
    case kAccept:
    case kRefuse:
    case kWriteFailed:
    case kComplete:
    case kPeerPause:
    case kPeerResume: direction = fromPeer ? 1 : 0; break;
    case kPause:
    case kResume:
    case kReadFailed: direction = fromPeer ? 0 : 1; break;
    default: break;
    }
    IFileTransferSession* session = Find(transferId, fromPeer ? direction : -1);
    if (!session) return {};
    // Copied because the reports below run after Remove has destroyed the session.
    const uint8_t id = session->TransferId();
    auto* out = session->IsOutgoing() ? static_cast<CFileTransferSessionOut*>(session) : nullptr;
    auto removeWith = [&](auto report) {
        // The transfer is gone before the callback runs. The answer is the "ic" 2 that Remove
        // returns, whichever code ended the transfer.
        std::string answer = Remove(session);
        report();
        return answer;
    };
    // Sets or clears a pause source and reports it; a resumed outgoing transfer sends on.
    auto setPause = [&](IFileTransferSession::PauseSource source, bool pause) {
        session->SetPause(source, pause);
        if (pause) {
            callback_->OnFileTransferPaused(id);
        } else {
            callback_->OnFileTransferResumed(id);
            // If another source still holds the transfer paused, QueueChunk sees that it is not
            // RUNNING and queues nothing.
            if (out) QueueChunk(*out);
        }
    };
    if (!fromPeer) {
        // The user's own pause or resume: the sender tells the receiver with 4 and 5. The receiver
        // tells nobody: its pause only marks the transfer until the next chunk arrives.
        const bool pause = code == kPause;
        const auto source = out ? IFileTransferSession::TRANSFER_PAUSE : IFileTransferSession::LOCAL_PAUSE;
        // A repeated pause or resume changes nothing, so it is neither reported nor sent.
        if (session->IsPausedBy(source) == pause) return {};
        setPause(source, pause);
        return out ? Control(id, code) : std::string();
    }
    switch (code) {
    case kAccept:
        // A second accept finds the session no longer OFFERED and cannot start it twice.
        if (!out || session->GetState() != IFileTransferSession::OFFERED) return {};
        // RUNNING must come first, because SetPause ignores the other states. If a call began
        // while the offer was open, the next line then turns the state to PAUSED, and PauseAll
        // starts the sending when the call ends.
        session->state_ = IFileTransferSession::RUNNING;
        session->SetPause(IFileTransferSession::PEER_PAUSE, false);  // recompute from the flags
        QueueChunk(*out);
        return {};
    // The peer cancelled: shown as a cancel, not as a failure.
    case kCancel: return removeWith([&] { callback_->OnFileTransferCancelled(id, kReasonCancelled); });
    case 6:
    case 9:
    case 12:
    case kWriteFailed:
    case kReadFailed: return removeWith([&] { callback_->OnFileTransferCancelled(id, kReasonFailed); });
    case kRefuse: return removeWith([&] { callback_->OnFileTransferCancelled(id, kReasonRefused); });
    case kComplete:
        if (!out) return {};
        return removeWith([&] { callback_->OnFileTransferCompleted(id); });
    // Codes 17 and 18 report the reasons 4 and 3, in that order, which have no names in the enum
    // above.
    case 17: return removeWith([&] { callback_->OnFileTransferCancelled(id, 4); });
    case 18: return removeWith([&] { callback_->OnFileTransferCancelled(id, 3); });
    case kPause:
    case kResume:
    case kPeerPause:
    case kPeerResume: {
        const bool pause = code == kPause || code == kPeerPause;
        // Codes 4 and 5 set the sender's pause on an incoming transfer, 13 and 14 the receiver's
        // pause on an outgoing one.
        const auto source = code <= kResume ? IFileTransferSession::TRANSFER_PAUSE : IFileTransferSession::PEER_PAUSE;
        setPause(source, pause);
        return {};
    }
    case kCallStart:
    case kCallEnd:
        // A call at the peer's end changes the state without a callback. When it ends, an outgoing
        // transfer needs a new chunk event to move again.
        session->SetPause(IFileTransferSession::PEER_CALL, code == kCallStart);
        if (out && code == kCallEnd) QueueChunk(*out);
        return {};
    default: return {};
    }
}

std::string CFileTransferManager::Pause(uint8_t transferId) { return OnControl(kPause, transferId, false); }

std::string CFileTransferManager::Resume(uint8_t transferId) { return OnControl(kResume, transferId, false); }

void CFileTransferManager::DropAll() {
    // The list is emptied before the callbacks run, so a callback that reaches the manager finds
    // no transfer and cannot disturb the loop.
    auto sessions = std::move(sessions_);
    sessions_.clear();
    for (auto& session : sessions) {
        callback_->OnFileTransferCancelled(session->TransferId(), kReasonFailed);
        session->Cancel();  // an incoming file is given up; nothing is sent
    }
    retired_.clear();  // the next session starts a new stream
}

// Marks the start or end of the user's own call and returns one message per transfer. Only
// outgoing sessions are paused here; for an incoming one the message asks the peer to hold back.
std::vector<std::string> CFileTransferManager::PauseAll(bool inCall) {
    std::vector<std::string> messages;
    for (auto& session : sessions_) {
        if (session->IsOutgoing()) session->SetPause(IFileTransferSession::OWN_CALL, inCall);
        messages.push_back(Control(session->TransferId(), inCall ? kCallStart : kCallEnd));
        // SetPause has to come first, because QueueChunk accepts only a RUNNING session. One that
        // the user paused stays paused.
        if (!inCall && session->IsOutgoing()) QueueChunk(static_cast<CFileTransferSessionOut&>(*session));
    }
    return messages;
}

// Runs for one queued event and sends at most one chunk. The transfer may have been removed since
// the event was queued, which gives an empty message.
std::string CFileTransferManager::SendChunk(uint8_t transferId) {
    auto* session = static_cast<CFileTransferSessionOut*>(Find(transferId, 1));
    if (!session) return {};
    // Cleared before the state check: an event that meets a paused transfer is used up, and a flag
    // left set would keep a resume from queuing the next one.
    session->pumpPending = false;
    if (session->GetState() != IFileTransferSession::RUNNING || session->finished) return {};
    int percent = -1;
    bool last = false;
    std::string message = session->NextChunk(percent, last);
    if (percent >= 0) callback_->OnFileTransferProgress(transferId, static_cast<uint8_t>(percent));
    if (last) {
        session->finished = true;  // completion is the receiver's "ic" 10
    } else {
        QueueChunk(*session);
    }
    return message;
}

// The header starts right after "BF": bytes 0 to 8 are the stream and the plan, 9 and 10 the
// letters "id", and 11 the transfer id, so 12 bytes must be readable. This must run before the
// first chunk is handed to OnChunk, since later chunks are found by the stream stored here.
std::vector<std::string> CFileTransferManager::OnChunkHeader(const uint8_t* header) {
    auto* session = static_cast<CFileTransferSessionIn*>(Find(header[11], 0));
    if (!session) return {};
    const uint16_t chunkCount = static_cast<uint16_t>(header[5] | header[6] << 8);
    CFileTransferSessionIn* other = chunkCount > 1 ? FindIncomingByStream(header[0]) : nullptr;
    // A repeated header finds its own session as the stream's owner, which is no clash. Once
    // chunks are written, StoreHeader ignores the header.
    if (!other || other == session || session->ChunkIndex() != 0) {
        session->StoreHeader(header);
        return {};
    }
    // Later chunks name only the sender's stream, and another sender already streams under this
    // number: no chunk could be told apart from here on, so both fail rather than mix their files.
    std::vector<std::string> messages;
    for (CFileTransferSessionIn* gone : {other, session}) {
        // Read before Remove destroys the session. The "ic" 2 from Remove is dropped, because the
        // sender gets "ic" 7 instead.
        const uint8_t id = gone->TransferId();
        (void)Remove(gone);  // gives up the partial file
        callback_->OnFileTransferCancelled(id, kReasonFailed);
        messages.push_back(Control(id, kWriteFailed));
    }
    return messages;
}

// Reports the outcome of a write and ends the session if it is over. The reference is dead after
// the erase, so the id is copied and Retire runs first. Remove is not used, because its Cancel
// would mark a completed file as cancelled.
std::string CFileTransferManager::AfterWrite(CFileTransferSessionIn& session) {
    const uint8_t id = session.TransferId();
    switch (session.GetState()) {
    case IFileTransferSession::COMPLETE: {
        Retire(session);
        std::erase_if(sessions_, [&](const auto& s) { return s.get() == &session; });
        callback_->OnFileTransferCompleted(id);
        return Control(id, kComplete);
    }
    case IFileTransferSession::FAILED: {
        Retire(session);
        std::erase_if(sessions_, [&](const auto& s) { return s.get() == &session; });
        callback_->OnFileTransferCancelled(id, kReasonFailed);
        return Control(id, kWriteFailed);
    }
    default:
        // With 4 chunks, the first reports 25. The max keeps a plan of zero chunks from dividing
        // by zero.
        callback_->OnFileTransferProgress(
            id, static_cast<uint8_t>(session.ChunkIndex() * 100u / std::max<uint16_t>(session.Plan().chunkCount, 1)));
        return {};
    }
}

std::string CFileTransferManager::OnChunk(int kind, uint8_t key, const uint8_t* data, uint32_t length) {
    // A first chunk names its transfer; the others name the sender's stream.
    auto* session = kind == 0 ? static_cast<CFileTransferSessionIn*>(Find(key, 0)) : FindIncomingByStream(key);
    if (!session) return {};
    const uint16_t before = session->ChunkIndex();
    session->WriteChunk(kind, data, length);
    // An unchanged index means that the chunk was out of turn, and nothing is reported. A failed
    // write leaves the index unchanged too, so FAILED is tested separately.
    if (session->ChunkIndex() == before && session->GetState() != IFileTransferSession::FAILED) return {};
    return AfterWrite(*session);
}

std::string CFileTransferManager::OnWholeFile(uint8_t transferId, const uint8_t* data, uint32_t length) {
    auto* session = static_cast<CFileTransferSessionIn*>(Find(transferId, 0));
    // A transfer planned in several chunks does not accept its file whole.
    if (!session || session->Plan().chunkCount != 1) return {};
    session->WriteWhole(data, length);
    if (session->ChunkIndex() == 0 && session->GetState() != IFileTransferSession::FAILED) return {};
    return AfterWrite(*session);
}

// A live transfer is asked before the retired records. When neither knows the stream, the result
// is false and size is left untouched.
bool CFileTransferManager::GetLastChunkSize(uint8_t stream, uint32_t& size) const {
    if (const CFileTransferSessionIn* session = FindIncomingByStream(stream)) {
        size = session->Plan().lastChunkSize;
        return true;
    }
    const Retired* retired = FindRetired([&](const Retired& r) { return r.stream == stream; });
    if (retired) size = retired->lastChunkSize;
    return retired != nullptr;
}

// Works like GetLastChunkSize, but by transfer id and for the size of the whole file.
bool CFileTransferManager::GetFileDataSize(uint8_t transferId, uint32_t& size) const {
    if (const IFileTransferSession* session = Find(transferId, 0)) {
        size = session->FileSize();
        return true;
    }
    const Retired* retired = FindRetired([&](const Retired& r) { return r.transferId == transferId; });
    if (retired) size = retired->fileSize;
    return retired != nullptr;
}

bool CFileTransferManager::ReadOffer(const uint8_t* body, uint32_t length, FileTransferInfo& info) {
    // transfer id, kind byte, peer id, ':', u32 size, file name; the first ':' after the two
    // leading bytes ends the peer id.
    if (length < 2) return false;
    const std::string_view all(reinterpret_cast<const char*>(body), length);
    // The search skips two bytes, because an id or kind of 58 would itself look like a colon.
    const size_t colon = all.find(':', 2);
    // Four bytes must follow for the size. With the peer id "bob" the colon is at 5, the size at 6
    // to 9 and the name from 10. The name may be empty and then becomes "file".
    if (colon == std::string_view::npos || length - colon - 1 < 4) return false;
    // Clears what the caller's record held before; the path stays empty, since the offer carries
    // none.
    info = FileTransferInfo();
    info.transferId = body[0];
    info.kind = body[1];
    info.peerId = AnsiToWide(all.substr(2, colon - 2));
    info.fileSize = wire::GetU32(body + colon + 1);
    info.fileName = SafeFileName(AnsiToWide(all.substr(colon + 5)));
    info.direction = 0;
    return true;
}
