/*
 * Assembles the client's messages as byte strings: opcode letters first, then fixed-width fields,
 * then texts, often behind a length prefix. Lengths are worked out on the converted text, so the
 * limits count encoded bytes and not characters. Messages that travel enciphered are first built
 * complete in plain form and then handed to BuildEnvelope, which seals them with session_; they
 * give nothing until BuildHandshakeStart and HandshakeStep have brought that session up. The clear
 * messages depend only on their arguments, and in two cases on connectionType_, so they can be
 * built in any order.
 */
#include "engine/message_encoder.h"

#include <charconv>
#include <cstring>

#include "engine/wire_format.h"

namespace {

// Starts a message: the letters become its first bytes and the fields are appended behind them.
std::string Opcode(std::string_view letters) { return std::string(letters); }

// Reads the version text as a decimal number, so the leading zero has no effect: "03350348" gives
// 3350348. The whole text must be digits; a stray character at the end, or a value above 32 bits,
// gives 0 instead of a partial number.
uint32_t ClientVersion() {
    std::string_view text = CMessageEncoder::kClientVersionText;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// A u32 length that counts the kind byte and the texts after it.
bool FitsU32(uint64_t length) { return length <= 0xFFFFFFFFu; }

}  // namespace

CMessageEncoder::CMessageEncoder(std::string imei) : imei_(std::move(imei)) {}

// The header has no opcode and no total length. Eleven bytes stand before the imei text (4 + 1 + 1
// + 1 + 4) and the single byte 0x15 after it, so the text's end is marked only by that last byte.
std::string CMessageEncoder::BuildHello() const {
    std::string out;
    wire::PutU32(out, kProtocolVersion);
    wire::PutU8(out, 0xFD);
    wire::PutU8(out, 0xFE);
    wire::PutU8(out, connectionType_);
    wire::PutU32(out, ClientVersion());
    out.append(imei_);
    wire::PutU8(out, 0x15);
    return out;
}

std::string CMessageEncoder::BuildHandshakeStart(WStringView userId, WStringView password) {
    std::string ansiUser = wire::Ansi(userId);
    std::string ansiPassword = wire::Ansi(password);
    uint8_t record[kHandshakeRecordSize];
    const bool started = session_.Start(ansiUser, ansiPassword, record);
    // The overwrite comes before the test of started, so the ANSI copy of the password is cleared
    // whether the start succeeded or not. Returning earlier would skip it.
    std::fill(ansiPassword.begin(), ansiPassword.end(), '\0');
    if (!started) return {};
    std::string out = Opcode("ZH");
    (void)wire::PutLen16(out, std::string_view(reinterpret_cast<const char*>(record), kHandshakeRecordSize));  // fits
    return out;
}

// The session works on record in place and gets length by address, so the length used for the
// answer is the one the session left there; the caller's own variable is untouched. An empty
// result alone does not tell completion from failure, which is why established is set on every
// path before the first return.
std::string CMessageEncoder::HandshakeStep(uint8_t* record, uint32_t length, bool& established) {
    const int result = session_.OnHandshakeRecord(record, &length);
    established = result == kHandshakeEstablished;
    if (result != kHandshakeAnswer) return {};
    std::string out = Opcode("ZH");
    (void)wire::PutLen16(out, std::string_view(reinterpret_cast<const char*>(record), length));  // a record fits
    return out;
}

// Expects a complete plain message with its own opcode. An empty result from Seal is treated as a
// refusal and never wrapped as an envelope without content. The 16-bit length covers the sealed
// bytes, not the plain ones.
std::string CMessageEncoder::BuildEnvelope(std::string_view message) {
    const std::string body = session_.Seal(message);
    if (body.empty()) return {};
    std::string out = Opcode("ZS");
    if (!wire::PutLen16(out, body)) return {};
    return out;
}

std::string CMessageEncoder::BuildSessionStart() const { return Opcode("S"); }

std::string CMessageEncoder::BuildSessionOption(WStringView optionText) const {
    if (optionText.empty()) return {};
    // The low byte of the text's decimal value (0 when it does not read as a number).
    uint32_t value = 0;
    // Set back to 0 so that the byte sent does not depend on what a failed conversion left in
    // value.
    if (!StringToUInt32(optionText, value)) value = 0;
    std::string out = Opcode("cW");
    // The length of what follows, which is one byte.
    wire::PutU16(out, 1);
    // Larger numbers wrap: the text "300" is sent as 44, because 300 - 256 = 44.
    wire::PutU8(out, static_cast<uint8_t>(value));
    return out;
}

// Sends the same value as the hello header, so a change must go through SetConnectionType before
// this is built.
std::string CMessageEncoder::BuildConnectionType() const {
    std::string out = Opcode("Q");
    wire::PutU8(out, connectionType_);
    return out;
}

std::string CMessageEncoder::BuildActivity(bool active) const {
    std::string out = Opcode("F");
    wire::PutU8(out, active ? 1 : 0);
    return out;
}

std::string CMessageEncoder::BuildClientDescription(WStringView oemInfo, WStringView suffix) const {
    std::string description = oemInfo.empty() ? std::string("Undefined") : wire::Utf8(oemInfo);
    // The separator and the suffix count towards the one length prefix. With no OEM text and the
    // suffix "C" the field is "Undefined##C", 12 bytes.
    if (!suffix.empty()) description += "##" + wire::Utf8(suffix);
    std::string out = Opcode("cD");
    if (!wire::PutLen16(out, description)) return {};
    return out;
}

std::string CMessageEncoder::BuildKeepAlive() const { return Opcode("W"); }

std::string CMessageEncoder::BuildPing(uint32_t tick) const {
    std::string out = Opcode("J");
    wire::PutU32(out, tick);
    return out;
}

std::string CMessageEncoder::BuildCallState(uint8_t state) const {
    std::string out = Opcode("K");
    wire::PutU8(out, 0);
    wire::PutU8(out, state);
    return out;
}

std::string CMessageEncoder::BuildAnswer(uint8_t mode) const {
    std::string out = Opcode("O");
    wire::PutU8(out, mode);
    return out;
}

std::string CMessageEncoder::BuildHangup() const { return Opcode("H"); }

std::string CMessageEncoder::BuildAudioFileRequest(uint8_t fileIndex) const {
    std::string out = Opcode("R");
    // File numbers on the wire start at 1: index 0 is sent as 1. The parser takes the 1 off again
    // when the file arrives.
    wire::PutU8(out, static_cast<uint8_t>(fileIndex + 1));
    return out;
}

std::string CMessageEncoder::BuildContactAction(uint8_t action, WStringView contactId) const {
    const std::string id = wire::Utf8(contactId);
    // The sum is made in 64 bits so that it cannot wrap before it is compared with the 32-bit
    // limit. The extra 1 is the action byte: an id of 4 bytes gives a length of 5.
    if (!FitsU32(uint64_t(id.size()) + 1)) return {};
    std::string out = Opcode("U");
    wire::PutU32(out, static_cast<uint32_t>(id.size() + 1));
    wire::PutU8(out, action);
    out += id;
    return out;
}

std::string CMessageEncoder::BuildChatAck(std::string_view bodyUpToSender) const {
    std::string out = Opcode("X");
    if (!wire::PutLen16(out, bodyUpToSender)) return {};
    return out;
}

std::string CMessageEncoder::BuildChatMessage(uint8_t kind, WStringView recipient, WStringView text) const {
    const std::string to = wire::Utf8(recipient);
    const std::string message = wire::Utf8(text);
    // The 2 stands for the kind byte and the colon. A recipient of 3 bytes and a text of 5 give
    // 10, the number of bytes that follow the length field.
    const uint64_t length = uint64_t(to.size()) + message.size() + 2;
    if (!FitsU32(length)) return {};
    std::string out = Opcode("I");
    wire::PutU32(out, static_cast<uint32_t>(length));
    wire::PutU8(out, kind);
    out += to;
    out += ':';
    out += message;
    return out;
}

std::string CMessageEncoder::BuildContactSearch(WStringView text) const {
    std::string out = Opcode("G");
    if (!wire::PutLen8(out, wire::Utf8(text))) return {};
    return out;
}

std::string CMessageEncoder::BuildProviderReport(std::span<const ProviderVersions> providers) const {
    // The count is one byte: a longer list cannot be reported.
    if (providers.size() > 0xFF) return {};
    const uint8_t count = static_cast<uint8_t>(providers.size());
    // The body is two lists in a row, each with its own count: the ids with their first version,
    // then the same ids in the same order with their second version. Two providers take 2 * (1 + 2
    // * 4) = 18 bytes.
    std::string body;
    wire::PutU8(body, count);
    for (const ProviderVersions& p : providers) {
        wire::PutU16(body, p.id);
        wire::PutU16(body, p.firstVersion);
    }
    wire::PutU8(body, count);
    for (const ProviderVersions& p : providers) {
        wire::PutU16(body, p.id);
        wire::PutU16(body, p.secondVersion);
    }
    std::string out = Opcode("w");
    // The kind stands between the opcode and the length, so the length does not include it.
    wire::PutU8(out, 1);
    (void)wire::PutLen16(out, body);  // 255 providers at most: about 2 KB
    return out;
}

std::string CMessageEncoder::BuildMediaPath(bool relay) const { return Opcode(relay ? "MU" : "MT"); }

std::string CMessageEncoder::BuildDirectPathResult(uint8_t type) const {
    std::string out = Opcode("VD");
    wire::PutU8(out, type);
    return out;
}

std::string CMessageEncoder::BuildTypingNotice(uint8_t kind, WStringView peer, uint8_t state) const {
    // The length byte counts the peer's characters and three more: one byte per character in the
    // ANSI code page.
    const std::string ansiPeer = wire::Ansi(peer);
    // The three extra bytes are the kind, the colon and the state. The longest peer that passes
    // has 252 characters, since 252 + 3 = 255.
    if (ansiPeer.size() + 3 > 0xFF) return {};
    std::string out = Opcode("ia");
    wire::PutU8(out, static_cast<uint8_t>(ansiPeer.size() + 3));
    wire::PutU8(out, kind);
    out += ansiPeer;
    out += ':';
    wire::PutU8(out, state);
    return out;
}

std::string CMessageEncoder::BuildDial(uint8_t codecType, uint8_t callType, WStringView number, uint32_t ownIp,
                                       uint16_t ownPort) {
    // The number has no length of its own. It lies between the 2 leading bytes and the 6 address
    // bytes, so its size is the field length less 8: a number of 11 digits gives 19, and 247 bytes
    // is the most that fits the 8-bit prefix.
    std::string fields;
    wire::PutU8(fields, codecType);
    wire::PutU8(fields, callType);
    fields += wire::Utf8(number);
    // Address and port are copied as they stand in the socket address.
    char address[6];
    std::memcpy(address, &ownIp, 4);
    std::memcpy(address + 4, &ownPort, 2);
    fields.append(address, 6);
    std::string message = Opcode("D");
    if (!wire::PutLen8(message, fields)) return {};
    return BuildEnvelope(message);
}

// Uses two layouts. Action 0 gives each text its own 8-bit length, so the texts may contain a
// colon without becoming ambiguous; actions 1 to 4 join the texts with a colon behind one total
// length.
std::string CMessageEncoder::BuildServiceAccount(int action, uint8_t service, WStringView account,
                                                 WStringView secondText) {
    const std::string name = wire::Utf8(account);
    const std::string second = wire::Utf8(secondText);
    std::string message = Opcode("C");
    if (action == 0) {
        std::string fields;
        // Takes the place that kKinds[action] has in the other layout.
        wire::PutU8(fields, 6);
        wire::PutU8(fields, service);
        if (!wire::PutLen8(fields, name) || !wire::PutLen8(fields, second)) return {};
        wire::PutU32(message, static_cast<uint32_t>(fields.size()));  // A + B + 4
        message += fields;
        return BuildEnvelope(message);
    }
    static constexpr uint8_t kKinds[5] = {0, 3, 2, 0, 5};  // by action 1 to 4
    // Must stay ahead of the table lookup, which has entries up to index 4 only. Entry 0 is not
    // reached, because action 0 has already returned.
    if (action < 1 || action > 4) return {};
    // The 3 stands for the kind, the service and the colon. A name of 4 bytes and a second text of
    // 6 give 13. For action 2 the same name is announced as 7, with 6 bytes following.
    const uint64_t length = uint64_t(name.size()) + second.size() + 3;
    if (!FitsU32(length)) return {};
    // Action 2 carries no second text, yet its length counts one byte more than follows: the
    // server expects this form.
    wire::PutU32(message, static_cast<uint32_t>(action == 2 ? name.size() + 3 : length));
    wire::PutU8(message, kKinds[action]);
    wire::PutU8(message, service);
    message += name;
    if (action != 2) {
        message += ':';
        message += second;
    }
    return BuildEnvelope(message);
}

std::string CMessageEncoder::BuildPrivacyQuery() {
    std::string message = Opcode("s");
    wire::PutU16(message, 1);
    wire::PutU8(message, 0);
    return BuildEnvelope(message);
}

std::string CMessageEncoder::BuildPrivacyValues(uint32_t flags) {
    std::string message = Opcode("s");
    // One leading byte and three pairs of index and value: 1 + 3 * 2 = 7. Flags of 5 give the
    // pairs (0,1), (1,0), (2,1); bits above the third are ignored.
    wire::PutU16(message, 7);
    wire::PutU8(message, 1);
    for (uint8_t index = 0; index < 3; ++index) {
        wire::PutU8(message, index);
        wire::PutU8(message, static_cast<uint8_t>((flags >> index) & 1));
    }
    return BuildEnvelope(message);
}

std::string CMessageEncoder::BuildProviderLoginReport(const TWISPrProvider& provider) {
    std::string body;
    wire::PutU16(body, provider.id);
    wire::PutU16(body, provider.credentialsVersion);
    // The first field that does not fit ends the chain, and the half-built body is dropped. The
    // ssids are appended without conversion, because they are already held as bytes.
    if (!wire::PutLen16(body, provider.ssids) || !wire::PutLen16(body, wire::Utf8(provider.userName)) ||
        !wire::PutLen16(body, wire::Utf8(provider.password)) || !wire::PutLen16(body, wire::Utf8(provider.name)))
        return {};
    std::string message = Opcode("w");
    wire::PutU8(message, 2);
    // Checked again, because four fields that fit one by one can exceed 16 bits together.
    if (!wire::PutLen16(message, body)) return {};
    return BuildEnvelope(message);
}

std::string CMessageEncoder::BuildProviderUsageReport(const TWISPrProvider& provider) {
    std::string body;
    wire::PutU16(body, provider.id);
    wire::PutU16(body, provider.credentialsVersion);
    // These prefixes are 8-bit, unlike the 16-bit ones of the login report. The body is therefore
    // at most 4 + 256 + 256 = 516 bytes, and the outer length cannot fail.
    if (!wire::PutLen8(body, wire::Utf8(provider.userName)) || !wire::PutLen8(body, wire::Utf8(provider.password)))
        return {};
    std::string message = Opcode("w");
    wire::PutU8(message, 3);
    (void)wire::PutLen16(message, body);  // two short fields and two 8-bit lengths
    return BuildEnvelope(message);
}

std::string CMessageEncoder::BuildAddonMessage(std::string_view body) {
    if (body.empty()) return {};
    std::string message = BuildEnvelope(body);
    // Only the two opcode letters change; the length and the sealed bytes behind them stay as they
    // are. The size test lets an empty envelope through unchanged, so it still means that nothing
    // is to be sent.
    if (message.size() >= 2) message.replace(0, 2, "mT");
    return message;
}

std::string CMessageEncoder::BuildRelayHello() const { return Opcode("P"); }

std::string CMessageEncoder::BuildDirectStart() const { return Opcode("PT"); }

// The id has no length prefix and runs to the end of the datagram.
std::string CMessageEncoder::BuildPeerProbe(WStringView peerId) const { return Opcode("PL") + wire::Utf8(peerId); }

std::string CMessageEncoder::BuildPublicProbe() const { return Opcode("PP"); }

// The comparison is byte for byte on the UTF-8 form. Without a match the answer still goes out, as
// the bare "EL", so it is not empty in either case.
std::string CMessageEncoder::BuildPeerProbeAnswer(std::string_view probeText, WStringView ownUserId) const {
    const std::string own = wire::Utf8(ownUserId);
    std::string out = Opcode("EL");
    if (probeText == own) out += own;
    return out;
}

std::string CMessageEncoder::BuildPublicProbeAnswer() const { return Opcode("EP"); }
