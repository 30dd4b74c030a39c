#pragma once
// File transfers between two users through the server: one session per transfer, an offer, control
// messages and a stream of chunks of at most 1200 bytes. Everything runs on the engine's worker; the
// manager queues CSendChunkEvent commands for its own chunk pump. Each operation returns the
// message to send (possibly empty).
//
// The wire names a transfer by its id alone, so sessions are told apart by direction as well: a
// code only the receiver sends goes to the outgoing session of that id, one only the sender sends
// to the incoming one. Incoming files go to a temporary file beside the target, which replaces the
// target only once the file is complete.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_transfer_info.h"
#include "foundation/file.h"

class CCommandQueue;
class IMessagingEngineCallback;

// Chunk sizes of the stream.
struct FileTransferPlan {
    static constexpr uint16_t kFirstChunk = 1189;  // counts 3 header bytes ('i', 'd', transfer id)
    static constexpr uint16_t kFirstData = 1186;
    static constexpr uint16_t kMiddleChunk = 1197;
    uint16_t firstChunkSize = 0;  // 0 for a file that goes whole
    uint16_t middleChunkSize = kMiddleChunk;
    uint16_t chunkCount = 1;
    uint16_t lastChunkSize = 0;

    static FileTransferPlan For(uint32_t fileSize);
};

class IFileTransferSession {
public:
    enum State : uint8_t { OFFERED = 1, RUNNING = 2, FAILED = 3, PAUSED = 6, CANCELLED = 7, COMPLETE = 9 };
    enum PauseSource { PEER_PAUSE, TRANSFER_PAUSE, OWN_CALL, PEER_CALL, LOCAL_PAUSE, kPauseSources };

    virtual ~IFileTransferSession() = default;
    virtual bool IsOutgoing() const = 0;
    // The session's cancel message; an incoming session also gives up its partial file.
    virtual std::string Cancel() = 0;

    uint8_t TransferId() const { return info_.transferId; }
    uint8_t Stream() const { return stream_; }
    State GetState() const { return state_; }
    const FileTransferPlan& Plan() const { return plan_; }
    uint32_t FileSize() const { return info_.fileSize; }
    // Sets or clears a pause source and recomputes a running or paused state.
    void SetPause(PauseSource source, bool on);
    bool IsPausedBy(PauseSource source) const { return pause_[source]; }

protected:
    FileTransferInfo info_;
    FileTransferPlan plan_;
    uint8_t stream_ = 0;
    uint16_t chunkIndex_ = 0;
    State state_ = OFFERED;
    bool pause_[kPauseSources] = {};
    friend class CFileTransferManager;
};

// Reads the file being sent.
class CFileTransferSessionOut final : public IFileTransferSession {
public:
    CFileTransferSessionOut(const FileTransferInfo& info, uint8_t stream);
    ~CFileTransferSessionOut() override;
    bool IsOutgoing() const override { return true; }
    std::string Cancel() override;
    // The offer "ib"; empty when a text cannot be carried.
    std::string Offer() const;
    // The next chunk of the pump ("id", "BF", "BM", "BL"), or "ic" 8 when the file cannot be read;
    // percent is the progress to report (-1: none); last tells whether the stream is done.
    std::string NextChunk(int& percent, bool& last);

    bool pumpPending = false;  // a chunk event is queued
    bool finished = false;     // the last chunk went out

private:
    [[nodiscard]] bool ReadAt(uint32_t offset, uint32_t count, std::string& out);
    CFile file_;
};

// Writes the file being received.
class CFileTransferSessionIn final : public IFileTransferSession {
public:
    explicit CFileTransferSessionIn(const FileTransferInfo& info);
    ~CFileTransferSessionIn() override;
    bool IsOutgoing() const override { return false; }
    std::string Cancel() override;
    // The sender's chunk sizes and stream number from a first chunk's 12-byte header.
    void StoreHeader(const uint8_t* header);
    // Writes a chunk: kind 0 first, 1 middle, 2 last; a chunk out of turn is not written again.
    void WriteChunk(int kind, const uint8_t* data, uint32_t length);
    void WriteWhole(const uint8_t* data, uint32_t length);
    uint16_t ChunkIndex() const { return chunkIndex_; }

private:
    [[nodiscard]] bool Append(const uint8_t* data, uint32_t length, bool first);
    void Finish();
    void Fail();
    WString TemporaryPath() const { return info_.path + u".part"; }
    CFile file_;
};

class CFileTransferManager {
public:
    CFileTransferManager(IMessagingEngineCallback* callback, CCommandQueue* queue);
    ~CFileTransferManager();

    // Outgoing (direction 1): a new id, the offer; incoming (direction 0): "ic" 1, or "ic" 3 and
    // nothing added while an incoming transfer of that id is live. info gets the id.
    std::string AddTransfer(FileTransferInfo& info);
    // Whether a peer's offer may go to the main program: false while an incoming transfer of that
    // id is live or an offer of it awaits its answer. A taken offer awaits AddTransfer or DropOffer.
    bool TakeOffer(uint8_t transferId);
    void DropOffer(uint8_t transferId);
    // Cancel here: the session's cancel message; the session goes.
    std::string RemoveTransfer(uint8_t transferId);
    // A control code from the peer, or a pause (4) or resume (5) of the user's own.
    std::string OnControl(uint8_t code, uint8_t transferId, bool fromPeer = true);
    std::string Pause(uint8_t transferId);
    std::string Resume(uint8_t transferId);
    // Every transfer fails (the session is gone); nothing is sent.
    void DropAll();
    // Holds or releases every transfer for a call; the messages to send, in order.
    std::vector<std::string> PauseAll(bool inCall);

    // The chunk pump: the message for this event (empty when the session is gone or not running).
    std::string SendChunk(uint8_t transferId);

    // Incoming data from the parser. The messages to send afterwards (completion or failure).
    std::vector<std::string> OnChunkHeader(const uint8_t* header);
    std::string OnChunk(int kind, uint8_t key, const uint8_t* data, uint32_t length);
    std::string OnWholeFile(uint8_t transferId, const uint8_t* data, uint32_t length);
    // Sizes of what follows "BL" and "id"; also for transfers removed while data was under way.
    bool GetLastChunkSize(uint8_t stream, uint32_t& size) const;
    bool GetFileDataSize(uint8_t transferId, uint32_t& size) const;

    // An offer as the main program gets it; false for a body that does not read as one.
    [[nodiscard]] static bool ReadOffer(const uint8_t* body, uint32_t length, FileTransferInfo& info);
    static std::string Control(uint8_t transferId, uint8_t code);

private:
    IFileTransferSession* Find(uint8_t transferId, int direction) const;  // -1 either, preferring incoming
    CFileTransferSessionIn* FindIncomingByStream(uint8_t stream) const;
    std::string Remove(IFileTransferSession* session);
    void Retire(const IFileTransferSession& session);
    void QueueChunk(CFileTransferSessionOut& session);
    std::string AfterWrite(CFileTransferSessionIn& session);

    IMessagingEngineCallback* callback_;
    CCommandQueue* queue_;
    std::vector<std::unique_ptr<IFileTransferSession>> sessions_;  // in creation order
    std::vector<uint8_t> offered_;  // ids of offers the main program has not answered yet
    uint8_t nextTransferId_ = 1;
    uint8_t nextStream_ = 1;
    // Sizes of removed incoming transfers, so that data still under way is skipped whole.
    struct Retired {
        uint8_t transferId;
        uint8_t stream;
        uint32_t fileSize;
        uint16_t lastChunkSize;
    };
    std::deque<Retired> retired_;
    // The latest retired transfer that matches.
    template <typename Match>
    const Retired* FindRetired(Match match) const {
        for (auto it = retired_.rbegin(); it != retired_.rend(); ++it) {
            if (match(*it)) return &*it;
        }
        return nullptr;
    }
};
