/*
 * Lets a test build a byte stream, feed it to the parser and read back what the parser did as
 * text. Wire assembles the bytes, and the fakes stand at the places where the parser hands
 * something on. They share one RecordingCallback by reference, so lines from the host, the store,
 * the audio receiver and the engine callback form a single list in the order they happened. The
 * log must be created before the fakes and outlive them. Public fields of FakeHost set the answers
 * the parser gets when it asks.
 */
#pragma once
// A parser wired to fakes that write every hand-off as a line, so that streams can be compared by
// what they caused.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/message_parser.h"
#include "engine/tests/recording_callback.h"

namespace engine_test {

using Bytes = std::vector<uint8_t>;

// Builds wire bytes.
class Wire {
public:
    // Keeps the low eight bits only, which U16 and U32 rely on when they pass shifted values. It
    // returns the object so that calls can be chained.
    Wire& U8(uint32_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Least significant byte first: 300 is written as 0x2C, 0x01.
    Wire& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    // The low half goes first, so 0x0100007F is written as 7F 00 00 01.
    Wire& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Wire& Text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    // Text behind a one-byte length. Past 255 characters the length would wrap while the text is
    // still written in full, so the two would no longer agree.
    Wire& Short(const std::string& s) { return U8(static_cast<uint32_t>(s.size())).Text(s); }
    // The same with a two-byte length, for up to 65535 bytes.
    Wire& Long(const std::string& s) { return U16(static_cast<uint32_t>(s.size())).Text(s); }
    Wire& Append(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    Wire& Zeros(size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    const Bytes& Get() const { return bytes_; }
    // Lets a chain of calls be used directly where Bytes are expected, as in a list of messages.
    // The reference points into this object, so a temporary Wire has to be copied from within the
    // same statement.
    operator const Bytes&() const { return bytes_; }

private:
    Bytes bytes_;
};

// A 'T' message with the body.
Bytes TextCommand(const std::string& body);

// A provider store that keeps nothing: changes are written to the log, and lookups answer as if it
// were empty. A test thus sees what the parser asked for and not what a store made of it.
class FakeStore : public IWISPrInfo {
public:
    explicit FakeStore(RecordingCallback& log) : log_(log) {}
    uint8_t GetCount() override { return 0; }
    TWISPrProvider* GetAt(uint8_t) override { return nullptr; }
    TWISPrProvider* FindById(uint16_t) override { return nullptr; }
    void SetLoginFlag(uint16_t id) override { log_.Add("Store.SetLoginFlag " + std::to_string(id)); }
    void SetUsedFlag(uint16_t id) override { log_.Add("Store.SetUsedFlag " + std::to_string(id)); }
    void Add(const TWISPrProvider& p) override { log_.Add("Store.Add " + Describe(p)); }
    void Replace(const TWISPrProvider& p) override { log_.Add("Store.Replace " + Describe(p)); }
    void Renumber(uint16_t id) override { log_.Add("Store.Renumber " + std::to_string(id)); }
    static std::string Describe(const TWISPrProvider& p);

private:
    RecordingCallback& log_;
};

// Serves as both the parser's host and the connection's callback, so one object sees all that a
// stream causes apart from audio records. Most methods write one line; the others answer questions
// the parser needs settled before it can go on.
class FakeHost : public IMessageParserHost, public CTCPSocketConnectionCallback {
public:
    explicit FakeHost(RecordingCallback& log) : log_(log), store_(log) {}

    // The starting values let session and search messages through, so a test changes them only to
    // see such messages ignored.
    bool established = true;
    bool searchPending = true;
    bool audioStarted = false;
    // The sizes for items whose length is not in the stream, by stream or transfer id. Both maps
    // start empty, so every id is unknown until a test adds it.
    std::map<uint8_t, uint32_t> lastChunkSizes;
    std::map<uint8_t, uint32_t> fileDataSizes;

    // The log is itself the engine callback, so what the parser reports directly lands among the
    // host's lines, and the order between the two can be checked.
    IMessagingEngineCallback* GetCallback() override { return &log_; }
    IWISPrInfo* GetHotspotProviders() override { return &store_; }
    bool IsSessionEstablished() override { return established; }
    // Test envelopes: "OK" followed by the plain contents.
    bool OpenEnvelope(uint8_t* data, uint32_t& length) override {
        // The length is tested first so that the two bytes are not read from a shorter body. On
        // false, data and length are left as they were, and the parser can hand on the record
        // unchanged.
        if (length < 2 || data[0] != 'O' || data[1] != 'K') return false;
        // The source and target overlap, which memmove allows and memcpy does not. "OKs" with
        // length 3 becomes "s" with length 1, and the shorter length goes back through the
        // reference.
        std::memmove(data, data + 2, length - 2);
        length -= 2;
        return true;
    }
    void OnSessionReady() override { log_.Add("SessionReady"); }
    void OnKeepAliveReply() override { log_.Add("KeepAliveReply"); }
    void OnPingReply() override { log_.Add("PingReply"); }
    bool SendChatAck(const uint8_t* data, uint32_t length) override {
        log_.Add("ChatAck " + Hex(data, length));
        return true;
    }
    void OnIncomingCall(int type, const WString& caller) override {
        log_.Add("IncomingCall " + std::to_string(type) + " " + Narrow(caller));
    }
    void OnCallStatus(uint8_t session, uint8_t status, uint8_t media, uint8_t type, const WString& peer, uint32_t ip,
                      uint16_t port) override {
        log_.Add("CallStatus " + std::to_string(session) + " " + std::to_string(status) + " " + std::to_string(media) +
                 " " + std::to_string(type) + " " + Narrow(peer) + " " + std::to_string(ip) + " " +
                 std::to_string(port));
    }
    void OnAuthorizationRequest(const WString& contact, const WString& request) override {
        log_.Add("AuthorizationRequest " + Narrow(contact) + " " + Narrow(request));
    }
    bool IsSearchPending() override { return searchPending; }
    void OnSearchEnded() override {
        // Cleared here, so later search messages on the same host find no search pending.
        searchPending = false;
        log_.Add("SearchEnded");
    }
    void OnServiceStateResult(uint8_t service, uint8_t kind, bool success) override {
        log_.Add("ServiceStateResult " + std::to_string(service) + " " + std::to_string(kind) + " " +
                 std::to_string(success));
    }
    bool MarkAudioDownloadStarted() override {
        // True for the first call only, which is how the parser knows to report the start of a
        // download once for several files.
        bool wasClear = !audioStarted;
        audioStarted = true;
        return wasClear;
    }
    void OnAudioFile(int id, const uint8_t* data, uint32_t length) override {
        log_.Add("AudioFile " + std::to_string(id) + " " + Hex(data, length));
    }
    void OnUpdatePackage(const uint8_t* data, uint32_t length) override {
        log_.Add("UpdatePackage " + Hex(data, length));
    }
    void StoreHotspotProviderLogo(const TWISPrProvider& p, const uint8_t* logo, uint32_t logoLength,
                                  const uint8_t* connected, uint32_t connectedLength) override {
        log_.Add("StoreLogo " + std::to_string(p.id) + " " + Hex(logo, logoLength) + " " +
                 Hex(connected, connectedLength));
    }
    void RemoveHotspotProvider(uint16_t id) override { log_.Add("RemoveProvider " + std::to_string(id)); }
    // The header comes without a length, so the fixed 12 bytes are written.
    void OnChunkHeader(const uint8_t* header) override { log_.Add("ChunkHeader " + Hex(header, 12)); }
    void OnFirstChunk(uint8_t id, const uint8_t* data, uint32_t length) override {
        log_.Add("FirstChunk " + std::to_string(id) + " " + Hex(data, length));
    }
    // Writes the length in place of the contents, since a middle chunk is 1197 bytes.
    void OnMiddleChunk(uint8_t stream, const uint8_t*, uint32_t length) override {
        log_.Add("MiddleChunk " + std::to_string(stream) + " " + std::to_string(length));
    }
    bool GetLastChunkSize(uint8_t stream, uint32_t& size) override { return Find(lastChunkSizes, stream, size); }
    void OnLastChunk(uint8_t stream, const uint8_t* data, uint32_t length) override {
        log_.Add("LastChunk " + std::to_string(stream) + " " + Hex(data, length));
    }
    void OnFileOffer(const uint8_t* body, uint32_t length) override { log_.Add("FileOffer " + Hex(body, length)); }
    void OnFileControl(uint8_t id, uint8_t code) override {
        log_.Add("FileControl " + std::to_string(id) + " " + std::to_string(code));
    }
    bool GetFileDataSize(uint8_t id, uint32_t& size) override { return Find(fileDataSizes, id, size); }
    void OnFileData(uint8_t id, const uint8_t* data, uint32_t length) override {
        log_.Add("FileData " + std::to_string(id) + " " + Hex(data, length));
    }
    void OnMediaChannelMessage(uint8_t* body, uint32_t length) override {
        log_.Add("AddonMessage " + Hex(body, length));
    }

    // CTCPSocketConnectionCallback
    void OnHandshakeRecord(const uint8_t* record, uint32_t length) override {
        log_.Add("HandshakeRecord " + Hex(record, length));
    }
    // The address is written as a plain number: bytes 7F 00 00 01 appear as 16777343.
    void OnPeerAddress(uint32_t ip, uint16_t port) override {
        log_.Add("PeerAddress " + std::to_string(ip) + " " + std::to_string(port));
    }
    void OnPeerPathResult(int type) override { log_.Add("PeerPathResult " + std::to_string(type)); }

    static std::string Hex(const uint8_t* data, uint32_t length);

private:
    // The result tells an unknown id from a known one of size 0. The parser refuses the first and
    // completes the second at once. For an unknown id, size is left untouched.
    static bool Find(const std::map<uint8_t, uint32_t>& sizes, uint8_t key, uint32_t& size) {
        auto it = sizes.find(key);
        if (it == sizes.end()) return false;
        size = it->second;
        return true;
    }
    RecordingCallback& log_;
    FakeStore store_;
};

// Records audio records handed on.
class FakeAudioReceiver : public IAudioDataCallback {
public:
    explicit FakeAudioReceiver(RecordingCallback& log) : log_(log) {}
    // Writes the codec byte and the length but not the samples, since the length is what shows
    // that the parser sized the record correctly.
    void OnAudioData(int codec, const uint8_t*, int length) override {
        log_.Add("AudioData " + std::to_string(codec) + " " + std::to_string(length));
    }

private:
    RecordingCallback& log_;
};

}  // namespace engine_test
