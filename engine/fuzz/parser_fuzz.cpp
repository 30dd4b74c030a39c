// Fuzz target for the server message parser: any byte stream, cut into pieces by the input itself,
// must neither crash nor read out of bounds nor allocate without limit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/fuzz/null_callback.h"
#include "engine/message_parser.h"

namespace {

// A provider store that stays empty: the count is 0 and both lookups give null even straight after
// Add. Changes are dropped, so a long input cannot make it grow.
class NullStore : public IWISPrInfo {
public:
    uint8_t GetCount() override { return 0; }
    TWISPrProvider* GetAt(uint8_t) override { return nullptr; }
    TWISPrProvider* FindById(uint16_t) override { return nullptr; }
    void SetLoginFlag(uint16_t) override {}
    void SetUsedFlag(uint16_t) override {}
    void Add(const TWISPrProvider&) override {}
    void Replace(const TWISPrProvider&) override {}
    void Renumber(uint16_t) override {}
};

// Touches every byte it is given, so that the sanitizers see reads past the end.
uint32_t Touch(const uint8_t* data, uint32_t length) {
    // Unsigned, so the sum wraps harmlessly on long data. With length 0 the loop reads nothing,
    // and a null pointer is then acceptable.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += data[i];
    return sum;
}

// One object plays the parser's host, its socket callback and its audio receiver. The answers are
// fixed or computed from the arguments alone, so the same input takes the same path on every
// replay.
class FuzzHost : public IMessageParserHost, public CTCPSocketConnectionCallback, public IAudioDataCallback {
public:
    uint32_t sink = 0;  // keeps the reads of Touch alive

    IMessagingEngineCallback* GetCallback() override { return &callback_; }
    IWISPrInfo* GetHotspotProviders() override { return &store_; }
    // No handshake is ever played here, so the answer is yes from the first byte.
    bool IsSessionEstablished() override { return true; }
    // Envelopes that start with "OK" open to the rest, so the inner messages are reached.
    bool OpenEnvelope(uint8_t* data, uint32_t& length) override {
        // The length test must come first, since it guards the two byte reads. A body of just "OK"
        // passes and opens to length 0.
        if (length < 2 || data[0] != 'O' || data[1] != 'K') return false;
        // Opening happens in place and the ranges overlap, which memcpy does not allow. "OKabc" of
        // length 5 becomes "abc" of length 3; the bytes after the new length are stale.
        std::memmove(data, data + 2, length - 2);
        length -= 2;
        return true;
    }
    void OnSessionReady() override {}
    void OnKeepAliveReply() override {}
    void OnPingReply() override {}
    bool SendChatAck(const uint8_t* data, uint32_t length) override {
        sink += Touch(data, length);
        return true;
    }
    void OnIncomingCall(int, const WString&) override {}
    void OnCallStatus(uint8_t, uint8_t, uint8_t, uint8_t, const WString&, uint32_t, uint16_t) override {}
    void OnAuthorizationRequest(const WString&, const WString&) override {}
    bool IsSearchPending() override { return true; }
    void OnSearchEnded() override {}
    void OnServiceStateResult(uint8_t, uint8_t, bool) override {}
    bool MarkAudioDownloadStarted() override { return true; }
    void OnAudioFile(int, const uint8_t* data, uint32_t length) override { sink += Touch(data, length); }
    void OnUpdatePackage(const uint8_t* data, uint32_t length) override { sink += Touch(data, length); }
    void StoreHotspotProviderLogo(const TWISPrProvider&, const uint8_t* a, uint32_t an, const uint8_t* b,
                                  uint32_t bn) override {
        sink += Touch(a, an) + Touch(b, bn);
    }
    void RemoveHotspotProvider(uint16_t) override {}
    // The call carries no length, so the 12 is the header size agreed with the parser.
    void OnChunkHeader(const uint8_t* header) override { sink += Touch(header, 12); }
    void OnFirstChunk(uint8_t, const uint8_t* data, uint32_t length) override { sink += Touch(data, length); }
    void OnMiddleChunk(uint8_t, const uint8_t* data, uint32_t length) override { sink += Touch(data, length); }
    bool GetLastChunkSize(uint8_t stream, uint32_t& size) override {
        // Sizes vary with the stream so that short and long chunks both occur: stream 4 gives 28,
        // stream 254 gives 1778. Multiples of 3 are refused as unknown, although size has been
        // written by then; this includes stream 0, so an accepted size is never 0.
        size = stream * 7u;
        return stream % 3 != 0;
    }
    void OnLastChunk(uint8_t, const uint8_t* data, uint32_t length) override { sink += Touch(data, length); }
    void OnFileOffer(const uint8_t* body, uint32_t length) override { sink += Touch(body, length); }
    void OnFileControl(uint8_t, uint8_t) override {}
    bool GetFileDataSize(uint8_t id, uint32_t& size) override {
        // Odd ids are known and even ones refused: id 5 gives 25 bytes, id 255 gives 1275, id 4 is
        // turned down.
        size = id * 5u;
        return id % 2 != 0;
    }
    void OnFileData(uint8_t, const uint8_t* data, uint32_t length) override { sink += Touch(data, length); }
    void OnMediaChannelMessage(uint8_t* body, uint32_t length) override { sink += Touch(body, length); }
    void OnHandshakeRecord(const uint8_t* record, uint32_t length) override { sink += Touch(record, length); }
    void OnPeerAddress(uint32_t, uint16_t) override {}
    void OnPeerPathResult(int) override {}
    void OnAudioData(int, const uint8_t* record, int length) override {
        // A negative length would become a huge count here, and the read would then run off the
        // record and be noticed.
        sink += Touch(record, static_cast<uint32_t>(length));
    }

private:
    NullCallback callback_;
    NullStore store_;
};

const uint16_t kFrameSizes[18] = {0, 13, 14, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 33, 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The piece size is taken from data[0], which an empty input does not have.
    if (size < 1) return 0;
    // Host and parser are new for each input, so a failure depends on that input alone.
    FuzzHost host;
    CMessageParser parser(&host, &host, kFrameSizes);
    parser.SetAudioReceiver(&host);
    MessageParserLimits limits;
    // Each of these limits becomes 65536, set before the first Feed so that a large length field
    // cannot exhaust memory.
    limits.chat = limits.addon = limits.audioFile = limits.update = limits.fileData = 1u << 16;
    parser.SetLimits(limits);
    // The first byte chooses the piece size, so that splits are fuzzed too.
    size_t piece = data[0] % 16 + 1;
    // The choosing byte is not part of the stream. A value of 37 gives 37 % 16 + 1 = 6 bytes a
    // piece; the range is 1 to 16, never 0, so the loop below always advances.
    ++data;
    --size;
    while (size > 0) {
        // The last piece may be shorter: 14 bytes in pieces of 6 go as 6, 6 and 2.
        size_t step = size < piece ? size : piece;
        // The refused piece is not fed again; the loop goes on with the bytes after it, so one
        // input can exercise several fresh starts.
        if (!parser.Feed(data, step)) parser.Reset();  // a refusal: the session would reconnect
        data += step;
        size -= step;
    }
    return 0;
}
