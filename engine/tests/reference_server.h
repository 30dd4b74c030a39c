#pragma once
// The server's side of the handshake and the envelopes, written from the byte layout with OpenSSL's
// MD5 and DES (through the reference cipher), independent of the engine's secure session.
#include <cstdint>
#include <string>
#include <string_view>

namespace ref {

std::string Le32(uint32_t value);
uint32_t ReadLe32(std::string_view bytes, size_t offset);

class ReferenceServer {
public:
    // The account as the server knows it, in the ANSI code page.
    ReferenceServer(std::string_view userId, std::string_view password);

    std::string Proof(std::string_view challenge, uint32_t counter) const;

    // Checks the client's type 1 record and answers with type 4; empty when the record is wrong.
    std::string AnswerFirst(std::string_view type1);
    // Checks the client's type 2 record (proof over the server challenge and the copied bytes).
    bool CheckSecond(std::string_view type2) const;
    // The final record; a counter of 0 means one more than the type 4 record's.
    std::string Final(uint32_t counter = 0) const;

    // Opens a "ZS" message from the client: the plain message padded to the trailer's length, or
    // empty with a failure noted in `error`.
    std::string OpenClientEnvelope(std::string_view zs, uint32_t* sequence, std::string* error) const;
    // Server envelope bodies.
    std::string SealPlain(std::string_view payload, uint32_t sequence, uint32_t sessionId) const;
    std::string SealEnciphered(std::string_view payload, uint32_t sequence) const;

    uint32_t sessionId = 0x1234ABCD;
    uint32_t serverCounter = 500;
    std::string serverChallenge = std::string("server-challenge").substr(0, 16);

    size_t userIdLength = 0;
    std::string userField;      // 1024 bytes
    std::string passwordField;  // 16 bytes
    std::string clientChallenge;
    std::string lastType4;
    uint8_t keys[3][7] = {};
};

}  // namespace ref
