/*
 * Cuts the server's byte stream into messages and passes each one to the host, the callback, the
 * audio receiver or the connection. A message goes through a two-byte header, a first part whose
 * size follows from the header, and, for the types that announce one, a body. The stages share one
 * buffer, which the next stage overwrites, so handlers get pointers that hold only during their
 * call. Bytes enter through Feed, or are written to GetBuffer() and announced with OnReceived. A
 * false result means the message boundaries are lost: the parser is reset, and the next byte would
 * be taken for a header.
 */
#include "engine/message_parser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/text/utf.h"

namespace {

constexpr uint32_t kHeaderSize = 2;
// Of these bytes the parser itself reads only the length at offsets 1 and 2 and the transfer id at
// offset 11; the host gets the whole header.
constexpr uint32_t kChunkHeaderSize = 12;
constexpr uint32_t kMiddleChunkSize = 1198;  // stream number and 1197 data bytes
constexpr std::string_view kRequestSeparator = "?+;?";

// Low byte first: the bytes 0x34 0x12 give 0x1234. Reading byte by byte also means that p needs no
// alignment.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The casts come before the shifts, so a top byte of 0x80 or more is not shifted into the sign of
// an int.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

WString Wide(std::string_view utf8) { return plat::Utf8ToUtf16(utf8); }

// A text shorter than the prefix simply compares unequal, as substr stops at its end.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Text from `from` up to the separator or the end.
std::string_view UpToSeparator(std::string_view body, size_t from) {
    // substr throws when its start lies beyond the end, so this case is answered first.
    if (from > body.size()) return {};
    std::string_view rest = body.substr(from);
    // Without a separator find gives npos, and substr then takes the whole rest.
    return rest.substr(0, rest.find(kRequestSeparator));
}

// A bounded reader over a body: every read checks that the field lies inside.
class Reader {
public:
    // Keeps only the pointer. The body must outlive the reader and the views it hands out.
    Reader(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}
    bool Skip(uint32_t n) {
        // offset_ never exceeds length_, so this subtraction cannot wrap, whereas offset_ + n
        // could for a large n.
        if (n > length_ - offset_) return Fail();
        offset_ += n;
        return true;
    }
    bool U8(uint8_t& value) {
        if (!Need(1)) return false;
        value = data_[offset_++];
        return true;
    }
    bool U16(uint16_t& value) {
        if (!Need(2)) return false;
        value = ReadU16(data_ + offset_);
        offset_ += 2;
        return true;
    }
    // A field of n bytes; points into the body.
    bool Bytes(uint32_t n, std::string_view& value) {
        if (!Need(n)) return false;
        value = std::string_view(reinterpret_cast<const char*>(data_ + offset_), n);
        offset_ += n;
        return true;
    }
    bool Short(std::string_view& value) {  // u8 count + bytes
        uint8_t n = 0;
        // The count must be read first. If the bytes it announces are not all there, the whole
        // field fails and value stays as it was.
        return U8(n) && Bytes(n, value);
    }
    bool Long(std::string_view& value) {  // u16 count + bytes
        uint16_t n = 0;
        return U16(n) && Bytes(n, value);
    }
    uint32_t Offset() const { return offset_; }
    // Moves in either direction. The position just behind the last byte is allowed, since an entry
    // may end exactly there.
    bool Seek(uint32_t offset) {
        if (offset > length_) return Fail();
        offset_ = offset;
        return true;
    }

private:
    bool Need(uint32_t n) { return n <= length_ - offset_ ? true : Fail(); }
    bool Fail() {
        // Going to the end makes later reads of one byte or more fail too, so callers can chain
        // reads and stop at the first false.
        offset_ = length_;
        return false;
    }
    const uint8_t* data_;
    uint32_t length_;
    uint32_t offset_ = 0;
};

// A logo file name made from a server-given provider name never leaves the logo folder.
WString SafeFileStem(const WString& name) {
    // Characters are replaced, not removed, so the length stays the same. The name "..\x" first
    // becomes ".._x" and then, with its leading dot replaced, "_._x".
    WString stem = name;
    for (WChar& c : stem) {
        if (c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'|')
            c = u'_';
    }
    if (!stem.empty() && stem[0] == u'.') stem[0] = u'_';
    return stem;
}

}  // namespace

// The pointers are kept as given. host is used without a null check and must be valid for the
// parser's whole life; connection and frameSizes may be null.
CMessageParser::CMessageParser(IMessageParserHost* host, CTCPSocketConnectionCallback* connection,
                               const uint16_t* frameSizes)
    : host_(host), connection_(connection), frameSizes_(frameSizes) {
    Reset();
}

// Drops the message in progress and waits for a header. It also ends each completed message, so
// the limits, the receiver and the allocated buffer are left alone.
void CMessageParser::Reset() {
    stage_ = STAGE_HEADER;
    type_ = subType_ = 0;
    (void)Expect(kHeaderSize);  // fails only when a few bytes cannot be allocated: nothing is expected then
}

// Prepares the buffer for the next part. Earlier contents do not survive, so a caller must have
// taken what it needs from the current part before this call.
bool CMessageParser::Expect(uint32_t count) {
    // The buffer grows but does not shrink, so later parts that fit reuse it. The old block is
    // released before the new one is requested, which avoids holding two large blocks at once.
    if (count > capacity_) {
        buffer_.reset();
        capacity_ = 0;
        buffer_.reset(new (std::nothrow) uint8_t[count]);
        if (!buffer_) {
            expected_ = received_ = 0;
            return false;
        }
        capacity_ = count;
    }
    if (!buffer_) {  // keep GetBuffer() valid for an item of zero bytes
        buffer_.reset(new uint8_t[1]);
        capacity_ = 1;
    }
    expected_ = count;
    received_ = 0;
    return true;
}

bool CMessageParser::ExpectBody(uint32_t length, uint32_t limit) {
    // Tested before anything is allocated, so a length given by the server cannot claim more
    // memory than the limit. A length of 0 is accepted, and its body is complete at once.
    if (length > limit) return false;
    stage_ = STAGE_BODY;
    return Expect(length);
}

bool CMessageParser::OnReceived(uint32_t count) {
    // A count larger than the part still lacks is cut to it.
    received_ += std::min(count, GetMissing());
    // A loop, because a part of zero bytes is complete without new data. A 'T' header with sub
    // byte 0 goes through ParseLength in this same call; Reset then expects two bytes, and that
    // ends the loop.
    while (received_ == expected_) {
        bool ok = false;
        switch (stage_) {
        case STAGE_HEADER: ok = ParseHeader(); break;
        case STAGE_FIRST_PART: ok = ParseLength(); break;
        case STAGE_BODY: ok = ParseBody(); break;
        }
        if (!ok) {
            Reset();
            return false;
        }
    }
    return true;
}

bool CMessageParser::Feed(const uint8_t* data, size_t length) {
    while (length > 0) {
        // A step stops at the end of the current part, because the size of the next one is known
        // only after this one is parsed. A 6-byte 'J' message followed by one more byte is taken
        // in steps of 2, 4 and 1.
        uint32_t step = static_cast<uint32_t>(std::min<size_t>(length, GetMissing()));
        // GetBuffer() is asked again in each round, since OnReceived may have replaced the buffer.
        std::memcpy(GetBuffer(), data, step);
        data += step;
        length -= step;
        if (!OnReceived(step)) return false;
    }
    return true;
}

// Works out the size of an audio record from its codec byte, whose top bit is ignored. Up to 9 the
// value is the frame count; from 10 to 49 the last digit is the count and the tens select the
// frame size. From 50 on there are no frames, and the record is 4 bytes.
uint32_t CMessageParser::AudioRecordLength(uint8_t codec, const uint16_t* frameSizes) {
    uint32_t k = codec & 0x7F;
    uint32_t frames = 0;
    uint32_t index = 1;
    if (k <= 9) {
        frames = k;
    } else if (k < 50) {
        frames = k % 10;
        static const uint32_t kIndexByTens[] = {1, 2, 3, 16, 17};
        index = kIndexByTens[k / 10];
    }
    // The table must reach index 17. Without a table the frame size counts as 0.
    uint32_t frameSize = frameSizes ? frameSizes[index] : 0;
    uint32_t length = frames * frameSize + 4;
    // At index 16 each pair of frames takes one byte less. Codec 34 with a frame size of 20 gives
    // 4 * 20 + 4 - 2 = 82. At most 9 frames occur, so no more than 4 is taken off and the result
    // cannot wrap.
    if (index == 16) length -= frames / 2;
    return length;
}

// Decides from the two header bytes how long the first part is. A type or sub type without a known
// size has to be refused, because the start of the next message could not be found.
bool CMessageParser::ParseHeader() {
    type_ = buffer_[0];
    subType_ = buffer_[1];
    stage_ = STAGE_FIRST_PART;
    switch (type_) {
    // The codec byte fixes the size of the whole record, so audio needs no length field and no
    // body stage.
    case 'A': return Expect(AudioRecordLength(subType_, frameSizes_));
    case 'B':
        if (subType_ == 'F') return Expect(kChunkHeaderSize);
        if (subType_ == 'L') return Expect(1);
        if (subType_ == 'M') return Expect(kMiddleChunkSize);
        return false;
    case 'I':
    case 'J':
    case 'R':
    case 'U': return Expect(4);
    case 'T':
    case 'V': return Expect(subType_);  // the sub byte is the body length
    case 'Z':
    case 'w': return Expect(2);
    // The first part is a two-byte length for 'b', a one-byte length for 'a' and 'c', and for 'd'
    // a stream number whose length the host has to supply.
    case 'i':
        if (subType_ == 'b') return Expect(2);
        if (subType_ == 'a' || subType_ == 'c') return Expect(1);
        if (subType_ == 'd') return Expect(1);
        return false;
    case 'm':
        if (subType_ == 'L') return Expect(4);
        if (subType_ == 'T') return Expect(2);
        return false;
    default: return false;  // 's' at top level and every unknown type
    }
}

// A case that breaks has a complete message, which ends in the Reset at the bottom; a case that
// returns ExpectBody goes on to the body. After that call part must not be used, since the buffer
// may have been replaced.
bool CMessageParser::ParseLength() {
    const uint8_t* part = buffer_.get();
    const uint32_t size = received_;
    switch (type_) {
    case 'A':
        // Without a receiver the record is still consumed, so the stream stays in step.
        if (audioReceiver_) audioReceiver_->OnAudioData(subType_, part, static_cast<int>(size));
        break;
    case 'B':
        if (subType_ == 'F') {
            uint16_t chunk = ReadU16(part + 1);
            // The announced length counts three bytes more than the body, so 1003 means 1000
            // bytes. A value below 3 would wrap in the subtraction.
            if (chunk < 3) return false;
            // Copied out now, because the body overwrites the header in the shared buffer.
            chunkTransferId_ = part[11];
            host_->OnChunkHeader(part);
            return ExpectBody(chunk - 3u, limits_.fileData);
        }
        if (subType_ == 'L') {
            streamId_ = part[0];
            uint32_t length = 0;
            // The message carries only its stream number. When the host cannot give a size, the
            // end of the message is unknown and the stream cannot be followed further.
            if (!host_->GetLastChunkSize(streamId_, length)) return false;
            return ExpectBody(length, limits_.fileData);
        }
        host_->OnMiddleChunk(part[0], part + 1, size - 1);
        break;
    case 'I': return ExpectBody(ReadU32(part), limits_.chat);
    case 'R':
        // The download notices wait until the length is accepted, so a refused message reports nothing.
        if (ReadU32(part) > limits_.audioFile) return false;
        if (host_->MarkAudioDownloadStarted()) Callback()->OnAudioFilesDownloadStarted();
        return ExpectBody(ReadU32(part), limits_.audioFile);
    case 'U':
        if (ReadU32(part) > limits_.update) return false;
        Callback()->OnUpdateDownloadStarted();
        return ExpectBody(ReadU32(part), limits_.update);
    case 'J': host_->OnPingReply(); break;
    case 'T': OnTextCommand(std::string_view(reinterpret_cast<const char*>(part), size)); break;
    case 'V': OnDirectPathControl(part, size); break;
    case 'Z':
    // A 16-bit length cannot exceed this limit, so only a failed allocation refuses the message
    // here.
    case 'w': return ExpectBody(ReadU16(part), 0xFFFF);
    case 'i':
        if (subType_ == 'b') return ExpectBody(ReadU16(part), 0xFFFF);
        if (subType_ == 'd') {
            streamId_ = part[0];
            uint32_t length = 0;
            if (!host_->GetFileDataSize(streamId_, length)) return false;
            return ExpectBody(length, limits_.fileData);
        }
        return ExpectBody(part[0], 0xFF);
    case 'm':
        if (subType_ == 'L') return ExpectBody(ReadU32(part), limits_.addon);
        return ExpectBody(ReadU16(part), 0xFFFF);
    default: return false;
    }
    Reset();
    return true;
}

// Hands out a complete body. A handler that finds its content too short ignores it, and the result
// is still true: the length has already kept the stream in step, so the next message can be read.
bool CMessageParser::ParseBody() {
    uint8_t* body = buffer_.get();
    const uint32_t size = received_;
    switch (type_) {
    case 'B':
        if (subType_ == 'F')
            host_->OnFirstChunk(chunkTransferId_, body, size);
        else
            host_->OnLastChunk(streamId_, body, size);
        break;
    case 'I': OnChat(body, size); break;
    // The sub byte numbers the files from 1, so 1 becomes index 0. This is the reverse of
    // BuildAudioFileRequest.
    case 'R': host_->OnAudioFile(subType_ - 1, body, size); break;
    case 'U': host_->OnUpdatePackage(body, size); break;
    // The body is passed as writable, because the envelope is opened in place.
    case 'Z': OnEncryptedMessage(body, size); break;
    case 'w': OnHotspotProviders(subType_, body, size); break;
    case 'i':
        if (subType_ == 'a') {
            OnTyping(body, size);
        } else if (subType_ == 'b') {
            host_->OnFileOffer(body, size);
        } else if (subType_ == 'c') {
            if (size >= 2) host_->OnFileControl(body[0], body[1]);
        } else {
            host_->OnFileData(streamId_, body, size);
        }
        break;
    case 'm': host_->OnMediaChannelMessage(body, size); break;
    default: return false;
    }
    Reset();
    return true;
}

// The layout is 8 bytes, a kind byte at offset 8, the sender from offset 9 up to the first colon,
// then the text. Later colons belong to the text.
void CMessageParser::OnChat(const uint8_t* body, uint32_t length) {
    if (length < 9) return;
    const uint8_t* colon = static_cast<const uint8_t*>(std::memchr(body + 9, ':', length - 9));
    if (!colon) return;
    // Also the size of the acknowledged part, which stops before the colon. For the sender "bob"
    // it is 9 + 3 = 12.
    uint32_t colonAt = static_cast<uint32_t>(colon - body);
    (void)host_->SendChatAck(body, colonAt);  // a failed send schedules a reconnect on the host's side
    std::string_view all(reinterpret_cast<const char*>(body), length);
    Callback()->OnChatMessage(body[8], Wide(all.substr(9, colonAt - 9)), Wide(all.substr(colonAt + 1)));
}

void CMessageParser::OnTyping(const uint8_t* body, uint32_t length) {
    if (length < 1) return;
    std::string_view all(reinterpret_cast<const char*>(body), length);
    // The search starts at 1, so that a kind byte equal to a colon is not taken for the separator.
    // In a 6-byte body with the peer "bob" the colon is at 4 and the state at 5; a body that ends
    // with the colon is ignored.
    size_t colon = all.find(':', 1);
    if (colon == std::string_view::npos || colon + 1 >= length) return;
    Callback()->OnTypingNotification(body[0], Wide(all.substr(1, colon - 1)), body[colon + 1]);
}

// A 'D' of the wrong length is ignored, but a 'P' of the wrong length is reported as address 0 and
// port 0, so the connection still learns that an answer came. The full form is 1 + 4 + 2 = 7
// bytes.
void CMessageParser::OnDirectPathControl(const uint8_t* body, uint32_t length) {
    if (length == 0 || !connection_) return;
    if (body[0] == 'D') {
        if (length == 2) connection_->OnPeerPathResult(body[1]);
    } else if (body[0] == 'P') {
        if (length == 7)
            connection_->OnPeerAddress(ReadU32(body + 1), ReadU16(body + 5));
        else
            connection_->OnPeerAddress(0, 0);
    }
}

void CMessageParser::OnEncryptedMessage(uint8_t* body, uint32_t length) {
    // A separate copy, so the handshake path below still gets the received length whatever the
    // host writes here.
    uint32_t plainLength = length;
    // Handshake records and envelopes share the type 'Z', and the sub byte is not consulted.
    // Whatever does not open as an envelope is offered to the connection as a handshake record.
    if (!host_->OpenEnvelope(body, plainLength)) {
        if (connection_) connection_->OnHandshakeRecord(body, length);
        return;
    }
    if (plainLength < 2) return;
    if (body[0] == 's') {
        // The last of the three values is at offset 12, so 13 bytes are needed. A shorter message
        // reports none of them, not just the first ones.
        if (plainLength >= 13) {
            Callback()->OnPrivacyValue(0, body[8] != 0);
            Callback()->OnPrivacyValue(1, body[10] != 0);
            Callback()->OnPrivacyValue(2, body[12] != 0);
        }
    } else if (body[0] == 'w') {
        // Skips the type, the sub type and two more bytes, as many as stand before the body of a
        // clear 'w' message, so one routine serves both forms.
        if (plainLength >= 4) OnHotspotProviders(body[1], body + 4, plainLength - 4);
    }
}

void CMessageParser::OnHotspotProviders(uint8_t subType, const uint8_t* body, uint32_t length) {
    // May be null. Entries are then still read, and removals and logos still go to the host; only
    // the store calls are left out.
    IWISPrInfo* store = host_->GetHotspotProviders();
    if (subType == 5) {
        if (length >= 2 && store) store->SetLoginFlag(ReadU16(body));
        return;
    }
    if (subType != 6 || length < 1) return;
    Reader reader(body, length);
    uint8_t count = 0;
    reader.U8(count);
    // Entries take effect one by one. When a later entry is cut short, those before it remain in
    // force.
    for (uint8_t entry = 0; entry < count; ++entry) {
        uint32_t start = reader.Offset();
        uint8_t kind = 0;
        uint16_t id = 0;
        if (!reader.Skip(2) || !reader.U8(kind) || !reader.U16(id)) return;
        // Kinds 1 and 3 carry a full record. Other kinds end after the id, 2 + 1 + 2 = 5 bytes
        // from their start, and only kind 2 has an effect.
        if (kind != 1 && kind != 3) {
            if (kind == 2) host_->RemoveHotspotProvider(id);
            if (!reader.Seek(start + 5)) return;
            continue;
        }
        TWISPrProvider provider;
        provider.id = id;
        uint8_t ssidCount = 0;
        if (!reader.U16(provider.version) || !reader.U16(provider.credentialsVersion) || !reader.U8(ssidCount)) return;
        for (uint8_t i = 0; i < ssidCount; ++i) {
            std::string_view ssid;
            if (!reader.Short(ssid)) return;
            // The names end up in one comma-separated text: "a" and "b" become "a,b".
            if (i > 0) provider.ssids += ',';
            provider.ssids.append(ssid);
        }
        // These are views into the message body. What is to be kept is converted or handed to the
        // host before this call ends.
        std::string_view description, logo, connectedLogo, user, password, name;
        if (!reader.Short(description) || !reader.Long(logo) || !reader.Long(connectedLogo) || !reader.Short(user) ||
            !reader.Short(password) || !reader.Short(name))
            return;  // a cut entry adds nothing
        provider.text = Wide(description);
        provider.userName = Wide(user);
        provider.password = Wide(password);
        provider.name = Wide(name);
        // Both pictures share the stem, and a "c" tells them apart: "Cafe" gives "Cafe.gif" and
        // "Cafec.gif". A file name is set only when its picture has bytes.
        WString stem = SafeFileStem(provider.name);
        if (!logo.empty()) provider.logo = stem + u".gif";
        if (!connectedLogo.empty()) provider.connectedLogo = stem + u"c.gif";
        provider.loginFlag = 1;
        provider.usedFlag = 1;
        // Comes before the store is changed, and is called even when both pictures are empty.
        host_->StoreHotspotProviderLogo(
            provider, reinterpret_cast<const uint8_t*>(logo.data()), static_cast<uint32_t>(logo.size()),
            reinterpret_cast<const uint8_t*>(connectedLogo.data()), static_cast<uint32_t>(connectedLogo.size()));
        // A provider without a name is not stored. Kind 1 adds, and kind 3, the only other kind
        // that gets here, replaces.
        if (!provider.name.empty() && store) {
            if (kind == 1)
                store->Add(provider);
            else
                store->Replace(provider);
        }
    }
}

// The word may stand anywhere in the text, and the first table entry found wins, so callers must
// pass the status alone and not a whole line. Case matters; 7 means that no word was found.
int CMessageParser::ParseStatusWord(std::string_view text) {
    static const struct {
        std::string_view word;
        int code;
    } kWords[] = {{"AWAY", 4},   {"DND", 5},     {"INVISIBLE", 6}, {"NA", 4},        {"OFFLINE", 6},
                  {"ONLINE", 1}, {"SKYPEME", 1}, {"GSM_CALL", 3},  {"VELMO_CALL", 2}};
    for (const auto& entry : kWords) {
        if (text.find(entry.word) != std::string_view::npos) return entry.code;
    }
    return 7;
}

// Unlike the status, the word must stand at the start; what follows it is ignored. An unknown word
// gives the same 5 as "UNKNOWN".
int CMessageParser::ParseNetworkWord(std::string_view text) {
    static const struct {
        std::string_view word;
        int code;
    } kWords[] = {{"UNKNOWN", 5}, {"EDGE", 3}, {"GPRS", 3}, {"BT", 2}, {"THREE_G", 2}, {"WIFI", 1}};
    for (const auto& entry : kWords) {
        if (StartsWith(text, entry.word)) return entry.code;
    }
    return 5;
}

void CMessageParser::OnPresence(uint8_t kind, std::string_view id, std::string_view status, std::string_view network,
                                bool hasNetwork, std::string_view name) {
    ContactStatusInfo info;
    info.id = Wide(id);
    // A contact without a name is shown under its id.
    info.displayName = name.empty() ? info.id : Wide(name);
    info.kind = kind;
    // A missing network word and an unknown one differ: the first gives NETWORK_3G, the second 5.
    info.network = hasNetwork ? ParseNetworkWord(network) : NETWORK_3G;
    info.status = ParseStatusWord(status);
    // info lives on this stack frame, so the callback must copy what it keeps. Before the session
    // is established the status is dropped, not stored for later.
    if (host_->IsSessionEstablished()) Callback()->OnContactStatus(&info);
}

// Picks the command by its leading letters, and the order of the tests matters: "USUBAUTH",
// "USUBACK", "USUBNACK" and "USN" also begin with "US" and must be tried before it. Unknown
// commands are ignored.
void CMessageParser::OnTextCommand(std::string_view body) {
    // Has no bounds check of its own, so each branch tests the size before using it.
    auto byteAt = [&](size_t i) { return static_cast<uint8_t>(body[i]); };
    if (StartsWith(body, "Ring")) {
        // Offset 13 is a single byte and the text starts at 14. A body of exactly 14 bytes gives
        // an empty text.
        if (body.size() > 13) host_->OnIncomingCall(byteAt(13), Wide(body.substr(14)));
    } else if (StartsWith(body, "USUBAUTH")) {
        std::string_view rest = body.substr(8);
        size_t separator = rest.find(kRequestSeparator);
        if (separator == std::string_view::npos) return;
        // The arguments are in the reverse of the wire order: the part behind the separator goes
        // first.
        host_->OnAuthorizationRequest(Wide(rest.substr(separator + kRequestSeparator.size())),
                                      Wide(rest.substr(0, separator)));
    } else if (StartsWith(body, "USUBACK")) {
        Callback()->OnAuthorizationResult(0, Wide(UpToSeparator(body, 7)));
    } else if (StartsWith(body, "USUBNACK")) {
        Callback()->OnAuthorizationResult(1, Wide(UpToSeparator(body, 8)));
    } else if (StartsWith(body, "USN")) {
        if (body.size() < 4) return;
        Reader reader(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
        std::string_view id, status, network, name;
        // Passes "USN" and the kind byte. It cannot fail, as the size was tested above.
        reader.Skip(4);
        if (!reader.Short(id) || !reader.Short(status) || !reader.Short(network) || !reader.Short(name)) return;
        OnPresence(byteAt(3), id, status, network, true, name);
    } else if (StartsWith(body, "US")) {
        if (body.size() < 3) return;
        // Fields are split at the first three spaces, so the name may contain more. "bob ONLINE
        // WIFI Bob Lee" gives the id "bob", the status "ONLINE", the network "WIFI" and the name
        // "Bob Lee".
        std::string_view line = body.substr(3);
        size_t space = line.find(' ');
        if (space == std::string_view::npos) return;
        std::string_view id = line.substr(0, space);
        std::string_view rest = line.substr(space + 1);
        // The status is the first word of the rest: the words are not looked for in the network
        // word or the display name, so a name such as "NATALIE" does not read as away.
        size_t statusEnd = rest.find(' ');
        std::string_view status = rest.substr(0, statusEnd);
        std::string_view network, name;
        bool hasNetwork = false;
        if (statusEnd != std::string_view::npos) {
            std::string_view after = rest.substr(statusEnd + 1);
            size_t networkEnd = after.find(' ');
            network = after.substr(0, networkEnd);
            // Two spaces after the status leave the network empty. It then counts as missing, but
            // the name behind it is still read.
            hasNetwork = !network.empty();
            if (networkEnd != std::string_view::npos) name = after.substr(networkEnd + 1);
        }
        OnPresence(byteAt(2), id, status, network, hasNetwork, name);
    } else if (StartsWith(body, "CS")) {
        if (body.size() <= 4) return;
        // A body of 5 bytes is accepted without this byte, and the type then reads as 0.
        uint8_t callType = body.size() >= 6 ? byteAt(5) : 0;
        std::string_view peer = body.size() > 6 ? body.substr(6) : std::string_view();
        uint32_t ip = 0;
        uint16_t port = 0;
        if (byteAt(3) == 3) {
            if (peer.size() >= 6) {  // a shorter text gives address 0
                // The last six bytes are binary: four of address, two of port. They are taken off
                // before the peer is converted, or they would end up in its text.
                const uint8_t* address = reinterpret_cast<const uint8_t*>(peer.data() + peer.size() - 6);
                ip = ReadU32(address);
                port = ReadU16(address + 4);
                peer.remove_suffix(6);
            }
        }
        host_->OnCallStatus(byteAt(2), byteAt(3), byteAt(4), callType, Wide(peer), ip, port);
    } else if (StartsWith(body, "UNREG") || StartsWith(body, "REGISTERED")) {
        // nothing
    } else if (StartsWith(body, "TXT")) {
        std::string_view rest = body.substr(3);
        size_t colon = rest.find(':');
        // Splits at the first colon, so the second part may contain more of them.
        if (colon == std::string_view::npos) return;
        Callback()->OnTextNotice(Wide(rest.substr(0, colon)), Wide(rest.substr(colon + 1)));
    } else if (StartsWith(body, "WDR")) {
        host_->OnKeepAliveReply();
    } else if (StartsWith(body, "test")) {
        // nothing
    } else if (StartsWith(body, "SS")) {
        if (body.size() <= 4) return;
        ServiceStatusInfo info;
        info.serviceId = byteAt(2);
        // Only the value 1 means off; every other value counts as enabled.
        info.enabled = byteAt(3) != 1;
        info.name = Wide(body.substr(4));
        if (host_->IsSessionEstablished()) Callback()->OnServiceStatus(&info);
    } else if (StartsWith(body, "SD")) {
        host_->OnSessionReady();
    } else if (StartsWith(body, "GR")) {
        // Results are dropped when no search is pending, so late answers do not reach the
        // callback.
        if (body.size() < 3 || !host_->IsSearchPending()) return;
        std::string_view line = body.substr(3);
        size_t space = line.find(' ');
        if (space == std::string_view::npos) return;
        SearchResultInfo info;
        info.kind = byteAt(2);
        info.id = Wide(line.substr(0, space));
        info.name = Wide(line.substr(space + 1));
        Callback()->OnSearchResult(&info);
    } else if (StartsWith(body, "GE")) {
        if (!host_->IsSearchPending()) return;
        // The host is told before the callback, so that a new search begun inside the callback is
        // not ended by the notice for the old one.
        host_->OnSearchEnded();
        Callback()->OnSearchFinished();
    } else if (StartsWith(body, "SBD")) {
        // Three single bytes follow the letters, at offsets 3 to 5. As with "SS", the value 1 in
        // the last one means false.
        if (body.size() < 6) return;
        host_->OnServiceStateResult(byteAt(3), byteAt(4), byteAt(5) != 1);
    }
}
