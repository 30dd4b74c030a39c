/*
 * Plays the service's side of the sign-in and of the message envelopes, for checking the engine
 * against. The constructor builds the padded user and password fields and the keys; AnswerFirst
 * checks the client's first record and keeps the reply, which CheckSecond needs to verify the
 * second, and Final builds the closing record. After that, OpenClientEnvelope decrypts client
 * messages, and the two Seal methods build message bodies with a 32-byte trailer.
 */
#include "engine/tests/reference_server.h"

#include "engine/tests/reference_cipher.h"

namespace ref {

// Least significant byte first: 0x0102 becomes the bytes 02 01 00 00.
std::string Le32(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

uint32_t ReadLe32(std::string_view bytes, size_t offset) {
    uint32_t value = 0;
    // The cast to uint8_t keeps bytes of 0x80 and above from being sign-extended over the higher
    // bits.
    for (int i = 0; i < 4; ++i) value |= uint32_t(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
    return value;
}

// The user id must fit in 1024 bytes and the password in 16, because replace would lengthen the
// fields and shift the fixed offsets.
ReferenceServer::ReferenceServer(std::string_view userId, std::string_view password)
    : userIdLength(userId.size()), userField(1024, '#'), passwordField(16, '\0') {
    userField.replace(0, userId.size(), userId);
    passwordField.replace(0, password.size(), password);
    // The session key comes from the password field read up to a zero, never beyond the field.
    DeriveKeys(passwordField, keys);
}

// The order of the four parts is part of the proof; the challenge and counter tie it to one
// exchange.
std::string ReferenceServer::Proof(std::string_view challenge, uint32_t counter) const {
    return Md5(userField + std::string(challenge) + Le32(counter) + passwordField);
}

std::string ReferenceServer::AnswerFirst(std::string_view type1) {
    // Layout checked here: type at 0, zeros at 1, id length at 4, user field at 8, challenge at
    // 1032, counter at 1048 and zeros from 1052 to 1068.
    if (type1.size() != 1068 || type1[0] != 1 || type1.substr(1, 3) != std::string(3, '\0')) return {};
    if (ReadLe32(type1, 4) != userIdLength || type1.substr(8, 1024) != userField) return {};
    if (type1.substr(1040, 8) != std::string(8, '#')) return {};  // the challenge's filler
    if (ReadLe32(type1, 1048) != 1 || type1.substr(1052) != std::string(16, '\0')) return {};
    clientChallenge = std::string(type1.substr(1032, 16));
    std::string record(1068, '\x77');  // "any" bytes are filled with noise
    record[0] = 4;
    record.replace(4, 4, Le32(sessionId));
    record.replace(1032, 16, Proof(clientChallenge, 1));
    record.replace(1048, 16, serverChallenge);
    record.replace(1064, 4, Le32(serverCounter));
    // Kept with its noise bytes, since the client has to echo some of them.
    lastType4 = record;
    return record;
}

bool ReferenceServer::CheckSecond(std::string_view type2) const {
    // Needs a successful AnswerFirst. The client must repeat bytes 1 to 3 and the last 16 bytes of
    // the reply, which are the final 12 of the server challenge and the counter.
    return type2.size() == 1068 && type2[0] == 2 && type2.substr(1, 3) == lastType4.substr(1, 3) &&
           ReadLe32(type2, 4) == sessionId && type2.substr(8, 1024) == userField &&
           type2.substr(1032, 16) == Proof(serverChallenge, serverCounter) && ReadLe32(type2, 1048) == 2 &&
           type2.substr(1052) == lastType4.substr(1052);
}

std::string ReferenceServer::Final(uint32_t counter) const {
    std::string record(1068, '\x55');
    record[0] = 5;
    record.replace(4, 4, Le32(sessionId));
    // A counter of 0 selects the expected value, one above serverCounter; any other value is sent
    // as given.
    record.replace(1032, 4, Le32(counter != 0 ? counter : serverCounter + 1));
    return record;
}

std::string ReferenceServer::OpenClientEnvelope(std::string_view zs, uint32_t* sequence, std::string* error) const {
    auto fail = [&](const char* why) {
        *error = why;
        // An empty payload also returns an empty string, so failure shows in error, which is left
        // untouched on success.
        return std::string();
    };
    if (zs.size() < 4 + 32 || zs.substr(0, 2) != "ZS") return fail("not a ZS message");
    // Little-endian, and it does not count the four header bytes.
    const size_t length = uint8_t(zs[2]) | uint8_t(zs[3]) << 8;
    if (length != zs.size() - 4) return fail("length field");
    std::string body(zs.substr(4));
    const std::string trailer = body.substr(body.size() - 32);
    body.resize(body.size() - 32);
    if (ReadLe32(trailer, 0) != sessionId) return fail("session id");
    if (trailer[12] != 1 || trailer.substr(13) != std::string(19, '\0')) return fail("trailer type or filler");
    const uint32_t plainLength = ReadLe32(trailer, 8);
    // The trailer holds the length before padding: 20 needs a body of 24 bytes.
    if (plainLength % 4 != 0 || (plainLength + 7) / 8 * 8 != body.size()) return fail("padded length");
    TripleDesCrypt(keys, reinterpret_cast<uint8_t*>(body.data()), body.size(), true);
    *sequence = ReadLe32(trailer, 4);
    // Cuts off the padding that was needed to fill the last block.
    return body.substr(0, plainLength);
}

// The trailer is 4 + 4 + 4 + 1 + 16 + 3 = 32 bytes with type 0, and its digest covers the payload.
// The session id is a parameter, so it can differ from the server's own.
std::string ReferenceServer::SealPlain(std::string_view payload, uint32_t sequence, uint32_t sid) const {
    const std::string mac = Md5(userField + Le32(sid) + std::string(payload) + Le32(sequence) + passwordField);
    return std::string(payload) + Le32(sid) + Le32(sequence) + Le32(static_cast<uint32_t>(payload.size())) +
           std::string(1, '\0') + mac + std::string(3, '\0');
}

// Pads 13 bytes to 16 before encryption but records 13 as the length. Type 1 is followed by zeros
// where SealPlain puts its digest.
std::string ReferenceServer::SealEnciphered(std::string_view payload, uint32_t sequence) const {
    std::string body(payload);
    body.resize((body.size() + 7) / 8 * 8, '\0');
    TripleDesCrypt(keys, reinterpret_cast<uint8_t*>(body.data()), body.size(), false);
    return body + Le32(sessionId) + Le32(sequence) + Le32(static_cast<uint32_t>(payload.size())) +
           std::string(1, '\1') + std::string(19, '\0');
}

}  // namespace ref
