#include "engine/message_parser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/text/utf.h"

namespace {

constexpr uint32_t kHeaderSize = 2;
constexpr uint32_t kChunkHeaderSize = 12;
constexpr uint32_t kMiddleChunkSize = 1198;  // stream number and 1197 data bytes
constexpr std::string_view kRequestSeparator = "?+;?";

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

WString Wide(std::string_view utf8) { return plat::Utf8ToUtf16(utf8); }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Text from `from` up to the separator or the end.
std::string_view UpToSeparator(std::string_view body, size_t from) {
    if (from > body.size()) return {};
    std::string_view rest = body.substr(from);
    return rest.substr(0, rest.find(kRequestSeparator));
}

// A bounded reader over a body: every read checks that the field lies inside.
class Reader {
public:
    Reader(const uint8_t* data, uint32_t length) : m_data(data), m_length(length) {}
    bool Skip(uint32_t n) {
        if (n > m_length - m_offset) return Fail();
        m_offset += n;
        return true;
    }
    bool U8(uint8_t& value) {
        if (!Need(1)) return false;
        value = m_data[m_offset++];
        return true;
    }
    bool U16(uint16_t& value) {
        if (!Need(2)) return false;
        value = ReadU16(m_data + m_offset);
        m_offset += 2;
        return true;
    }
    // A field of n bytes; points into the body.
    bool Bytes(uint32_t n, std::string_view& value) {
        if (!Need(n)) return false;
        value = std::string_view(reinterpret_cast<const char*>(m_data + m_offset), n);
        m_offset += n;
        return true;
    }
    bool Short(std::string_view& value) {  // u8 count + bytes
        uint8_t n = 0;
        return U8(n) && Bytes(n, value);
    }
    bool Long(std::string_view& value) {  // u16 count + bytes
        uint16_t n = 0;
        return U16(n) && Bytes(n, value);
    }
    uint32_t Offset() const { return m_offset; }
    bool Seek(uint32_t offset) {
        if (offset > m_length) return Fail();
        m_offset = offset;
        return true;
    }

private:
    bool Need(uint32_t n) { return n <= m_length - m_offset ? true : Fail(); }
    bool Fail() {
        m_offset = m_length;
        return false;
    }
    const uint8_t* m_data;
    uint32_t m_length;
    uint32_t m_offset = 0;
};

// A logo file name made from a server-given provider name never leaves the logo folder.
WString SafeFileStem(const WString& name) {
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

CMessageParser::CMessageParser(IMessageParserHost* host, CTCPSocketConnectionCallback* connection,
                               const uint16_t* frameSizes)
    : m_host(host), m_connection(connection), m_frameSizes(frameSizes) {
    Reset();
}

void CMessageParser::Reset() {
    m_stage = STAGE_HEADER;
    m_type = m_subType = 0;
    (void)Expect(kHeaderSize);  // fails only when a few bytes cannot be allocated: nothing is expected then
}

bool CMessageParser::Expect(uint32_t count) {
    if (count > m_capacity) {
        m_buffer.reset();
        m_capacity = 0;
        m_buffer.reset(new (std::nothrow) uint8_t[count]);
        if (!m_buffer) {
            m_expected = m_received = 0;
            return false;
        }
        m_capacity = count;
    }
    if (!m_buffer) {  // keep GetBuffer() valid for an item of zero bytes
        m_buffer.reset(new uint8_t[1]);
        m_capacity = 1;
    }
    m_expected = count;
    m_received = 0;
    return true;
}

bool CMessageParser::ExpectBody(uint32_t length, uint32_t limit) {
    if (length > limit) return false;
    m_stage = STAGE_BODY;
    return Expect(length);
}

bool CMessageParser::OnReceived(uint32_t count) {
    m_received += std::min(count, GetMissing());
    while (m_received == m_expected) {
        bool ok = false;
        switch (m_stage) {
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
        uint32_t step = static_cast<uint32_t>(std::min<size_t>(length, GetMissing()));
        std::memcpy(GetBuffer(), data, step);
        data += step;
        length -= step;
        if (!OnReceived(step)) return false;
    }
    return true;
}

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
    uint32_t frameSize = frameSizes ? frameSizes[index] : 0;
    uint32_t length = frames * frameSize + 4;
    if (index == 16) length -= frames / 2;
    return length;
}

bool CMessageParser::ParseHeader() {
    m_type = m_buffer[0];
    m_subType = m_buffer[1];
    m_stage = STAGE_FIRST_PART;
    switch (m_type) {
    case 'A': return Expect(AudioRecordLength(m_subType, m_frameSizes));
    case 'B':
        if (m_subType == 'F') return Expect(kChunkHeaderSize);
        if (m_subType == 'L') return Expect(1);
        if (m_subType == 'M') return Expect(kMiddleChunkSize);
        return false;
    case 'I':
    case 'J':
    case 'R':
    case 'U': return Expect(4);
    case 'T':
    case 'V': return Expect(m_subType);  // the sub byte is the body length
    case 'Z':
    case 'w': return Expect(2);
    case 'i':
        if (m_subType == 'b') return Expect(2);
        if (m_subType == 'a' || m_subType == 'c') return Expect(1);
        if (m_subType == 'd') return Expect(1);
        return false;
    case 'm':
        if (m_subType == 'L') return Expect(4);
        if (m_subType == 'T') return Expect(2);
        return false;
    default: return false;  // 's' at top level and every unknown type
    }
}

bool CMessageParser::ParseLength() {
    const uint8_t* part = m_buffer.get();
    const uint32_t size = m_received;
    switch (m_type) {
    case 'A':
        if (m_audioReceiver) m_audioReceiver->OnAudioData(m_subType, part, static_cast<int>(size));
        break;
    case 'B':
        if (m_subType == 'F') {
            uint16_t chunk = ReadU16(part + 1);
            if (chunk < 3) return false;
            m_chunkTransferId = part[11];
            m_host->OnChunkHeader(part);
            return ExpectBody(chunk - 3u, m_limits.fileData);
        }
        if (m_subType == 'L') {
            m_streamId = part[0];
            uint32_t length = 0;
            if (!m_host->GetLastChunkSize(m_streamId, length)) return false;
            return ExpectBody(length, m_limits.fileData);
        }
        m_host->OnMiddleChunk(part[0], part + 1, size - 1);
        break;
    case 'I': return ExpectBody(ReadU32(part), m_limits.chat);
    case 'R':
        // The download notices wait until the length is accepted, so a refused message reports nothing.
        if (ReadU32(part) > m_limits.audioFile) return false;
        if (m_host->MarkAudioDownloadStarted()) Callback()->OnAudioFilesDownloadStarted();
        return ExpectBody(ReadU32(part), m_limits.audioFile);
    case 'U':
        if (ReadU32(part) > m_limits.update) return false;
        Callback()->OnUpdateDownloadStarted();
        return ExpectBody(ReadU32(part), m_limits.update);
    case 'J': m_host->OnPingReply(); break;
    case 'T': OnTextCommand(std::string_view(reinterpret_cast<const char*>(part), size)); break;
    case 'V': OnDirectPathControl(part, size); break;
    case 'Z':
    case 'w': return ExpectBody(ReadU16(part), 0xFFFF);
    case 'i':
        if (m_subType == 'b') return ExpectBody(ReadU16(part), 0xFFFF);
        if (m_subType == 'd') {
            m_streamId = part[0];
            uint32_t length = 0;
            if (!m_host->GetFileDataSize(m_streamId, length)) return false;
            return ExpectBody(length, m_limits.fileData);
        }
        return ExpectBody(part[0], 0xFF);
    case 'm':
        if (m_subType == 'L') return ExpectBody(ReadU32(part), m_limits.addon);
        return ExpectBody(ReadU16(part), 0xFFFF);
    default: return false;
    }
    Reset();
    return true;
}

bool CMessageParser::ParseBody() {
    uint8_t* body = m_buffer.get();
    const uint32_t size = m_received;
    switch (m_type) {
    case 'B':
        if (m_subType == 'F')
            m_host->OnFirstChunk(m_chunkTransferId, body, size);
        else
            m_host->OnLastChunk(m_streamId, body, size);
        break;
    case 'I': OnChat(body, size); break;
    case 'R': m_host->OnAudioFile(m_subType - 1, body, size); break;
    case 'U': m_host->OnUpdatePackage(body, size); break;
    case 'Z': OnEncryptedMessage(body, size); break;
    case 'w': OnHotspotProviders(m_subType, body, size); break;
    case 'i':
        if (m_subType == 'a') {
            OnTyping(body, size);
        } else if (m_subType == 'b') {
            m_host->OnFileOffer(body, size);
        } else if (m_subType == 'c') {
            if (size >= 2) m_host->OnFileControl(body[0], body[1]);
        } else {
            m_host->OnFileData(m_streamId, body, size);
        }
        break;
    case 'm': m_host->OnMediaChannelMessage(body, size); break;
    default: return false;
    }
    Reset();
    return true;
}

void CMessageParser::OnChat(const uint8_t* body, uint32_t length) {
    if (length < 9) return;
    const uint8_t* colon = static_cast<const uint8_t*>(std::memchr(body + 9, ':', length - 9));
    if (!colon) return;
    uint32_t colonAt = static_cast<uint32_t>(colon - body);
    m_host->SendChatAck(body, colonAt);  // a failed send schedules a reconnect on the host's side
    std::string_view all(reinterpret_cast<const char*>(body), length);
    Callback()->OnChatMessage(body[8], Wide(all.substr(9, colonAt - 9)), Wide(all.substr(colonAt + 1)));
}

void CMessageParser::OnTyping(const uint8_t* body, uint32_t length) {
    if (length < 1) return;
    std::string_view all(reinterpret_cast<const char*>(body), length);
    size_t colon = all.find(':', 1);
    if (colon == std::string_view::npos || colon + 1 >= length) return;
    Callback()->OnTypingNotification(body[0], Wide(all.substr(1, colon - 1)), body[colon + 1]);
}

void CMessageParser::OnDirectPathControl(const uint8_t* body, uint32_t length) {
    if (length == 0 || !m_connection) return;
    if (body[0] == 'D') {
        if (length == 2) m_connection->OnPeerPathResult(body[1]);
    } else if (body[0] == 'P') {
        if (length == 7)
            m_connection->OnPeerAddress(ReadU32(body + 1), ReadU16(body + 5));
        else
            m_connection->OnPeerAddress(0, 0);
    }
}

void CMessageParser::OnEncryptedMessage(uint8_t* body, uint32_t length) {
    uint32_t plainLength = length;
    if (!m_host->OpenEnvelope(body, plainLength)) {
        if (m_connection) m_connection->OnHandshakeRecord(body, length);
        return;
    }
    if (plainLength < 2) return;
    if (body[0] == 's') {
        if (plainLength >= 13) {
            Callback()->OnPrivacyValue(0, body[8] != 0);
            Callback()->OnPrivacyValue(1, body[10] != 0);
            Callback()->OnPrivacyValue(2, body[12] != 0);
        }
    } else if (body[0] == 'w') {
        if (plainLength >= 4) OnHotspotProviders(body[1], body + 4, plainLength - 4);
    }
}

void CMessageParser::OnHotspotProviders(uint8_t subType, const uint8_t* body, uint32_t length) {
    IWISPrInfo* store = m_host->GetHotspotProviders();
    if (subType == 5) {
        if (length >= 2 && store) store->SetLoginFlag(ReadU16(body));
        return;
    }
    if (subType != 6 || length < 1) return;
    Reader reader(body, length);
    uint8_t count = 0;
    reader.U8(count);
    for (uint8_t entry = 0; entry < count; ++entry) {
        uint32_t start = reader.Offset();
        uint8_t kind = 0;
        uint16_t id = 0;
        if (!reader.Skip(2) || !reader.U8(kind) || !reader.U16(id)) return;
        if (kind != 1 && kind != 3) {
            if (kind == 2) m_host->RemoveHotspotProvider(id);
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
            if (i > 0) provider.ssids += ',';
            provider.ssids.append(ssid);
        }
        std::string_view description, logo, connectedLogo, user, password, name;
        if (!reader.Short(description) || !reader.Long(logo) || !reader.Long(connectedLogo) || !reader.Short(user) ||
            !reader.Short(password) || !reader.Short(name))
            return;  // a cut entry adds nothing
        provider.text = Wide(description);
        provider.userName = Wide(user);
        provider.password = Wide(password);
        provider.name = Wide(name);
        WString stem = SafeFileStem(provider.name);
        if (!logo.empty()) provider.logo = stem + u".gif";
        if (!connectedLogo.empty()) provider.connectedLogo = stem + u"c.gif";
        provider.loginFlag = 1;
        provider.usedFlag = 1;
        m_host->StoreHotspotProviderLogo(
            provider, reinterpret_cast<const uint8_t*>(logo.data()), static_cast<uint32_t>(logo.size()),
            reinterpret_cast<const uint8_t*>(connectedLogo.data()), static_cast<uint32_t>(connectedLogo.size()));
        if (!provider.name.empty() && store) {
            if (kind == 1)
                store->Add(provider);
            else
                store->Replace(provider);
        }
    }
}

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
    info.displayName = name.empty() ? info.id : Wide(name);
    info.kind = kind;
    info.network = hasNetwork ? ParseNetworkWord(network) : NETWORK_3G;
    info.status = ParseStatusWord(status);
    if (m_host->IsSessionEstablished()) Callback()->OnContactStatus(&info);
}

void CMessageParser::OnTextCommand(std::string_view body) {
    auto byteAt = [&](size_t i) { return static_cast<uint8_t>(body[i]); };
    if (StartsWith(body, "Ring")) {
        if (body.size() > 13) m_host->OnIncomingCall(byteAt(13), Wide(body.substr(14)));
    } else if (StartsWith(body, "USUBAUTH")) {
        std::string_view rest = body.substr(8);
        size_t separator = rest.find(kRequestSeparator);
        if (separator == std::string_view::npos) return;
        m_host->OnAuthorizationRequest(Wide(rest.substr(separator + kRequestSeparator.size())),
                                       Wide(rest.substr(0, separator)));
    } else if (StartsWith(body, "USUBACK")) {
        Callback()->OnAuthorizationResult(0, Wide(UpToSeparator(body, 7)));
    } else if (StartsWith(body, "USUBNACK")) {
        Callback()->OnAuthorizationResult(1, Wide(UpToSeparator(body, 8)));
    } else if (StartsWith(body, "USN")) {
        if (body.size() < 4) return;
        Reader reader(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
        std::string_view id, status, network, name;
        reader.Skip(4);
        if (!reader.Short(id) || !reader.Short(status) || !reader.Short(network) || !reader.Short(name)) return;
        OnPresence(byteAt(3), id, status, network, true, name);
    } else if (StartsWith(body, "US")) {
        if (body.size() < 3) return;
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
            hasNetwork = !network.empty();
            if (networkEnd != std::string_view::npos) name = after.substr(networkEnd + 1);
        }
        OnPresence(byteAt(2), id, status, network, hasNetwork, name);
    } else if (StartsWith(body, "CS")) {
        if (body.size() <= 4) return;
        uint8_t callType = body.size() >= 6 ? byteAt(5) : 0;
        std::string_view peer = body.size() > 6 ? body.substr(6) : std::string_view();
        uint32_t ip = 0;
        uint16_t port = 0;
        if (byteAt(3) == 3) {
            if (peer.size() >= 6) {  // a shorter text gives address 0
                const uint8_t* address = reinterpret_cast<const uint8_t*>(peer.data() + peer.size() - 6);
                ip = ReadU32(address);
                port = ReadU16(address + 4);
                peer.remove_suffix(6);
            }
        }
        m_host->OnCallStatus(byteAt(2), byteAt(3), byteAt(4), callType, Wide(peer), ip, port);
    } else if (StartsWith(body, "UNREG") || StartsWith(body, "REGISTERED")) {
        // nothing
    } else if (StartsWith(body, "TXT")) {
        std::string_view rest = body.substr(3);
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return;
        Callback()->OnTextNotice(Wide(rest.substr(0, colon)), Wide(rest.substr(colon + 1)));
    } else if (StartsWith(body, "WDR")) {
        m_host->OnKeepAliveReply();
    } else if (StartsWith(body, "test")) {
        // nothing
    } else if (StartsWith(body, "SS")) {
        if (body.size() <= 4) return;
        ServiceStatusInfo info;
        info.serviceId = byteAt(2);
        info.enabled = byteAt(3) != 1;
        info.name = Wide(body.substr(4));
        if (m_host->IsSessionEstablished()) Callback()->OnServiceStatus(&info);
    } else if (StartsWith(body, "SD")) {
        m_host->OnSessionReady();
    } else if (StartsWith(body, "GR")) {
        if (body.size() < 3 || !m_host->IsSearchPending()) return;
        std::string_view line = body.substr(3);
        size_t space = line.find(' ');
        if (space == std::string_view::npos) return;
        SearchResultInfo info;
        info.kind = byteAt(2);
        info.id = Wide(line.substr(0, space));
        info.name = Wide(line.substr(space + 1));
        Callback()->OnSearchResult(&info);
    } else if (StartsWith(body, "GE")) {
        if (!m_host->IsSearchPending()) return;
        m_host->OnSearchEnded();
        Callback()->OnSearchFinished();
    } else if (StartsWith(body, "SBD")) {
        if (body.size() < 6) return;
        m_host->OnServiceStateResult(byteAt(3), byteAt(4), byteAt(5) != 1);
    }
}
