#pragma once
// The secure session of one TCP session: the four-record handshake that proves to each side that the
// other knows the account's password, and the envelopes that carry sensitive messages afterwards.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/md5.h"
#include "engine/triple_des.h"

inline constexpr uint32_t kHandshakeRecordSize = 1068;
inline constexpr uint32_t kEnvelopeTrailerSize = 32;
inline constexpr uint32_t kUserIdFieldSize = 1024;
inline constexpr uint32_t kPasswordFieldSize = 16;

// Results of CSecureSession::OnHandshakeRecord.
enum HandshakeResult : int {
    kHandshakeAnswer = 1,         // the answer is in the record: send it
    kHandshakeEstablished = 2,    // established, nothing to send
    kHandshakeBadProof = 3,       // the server's proof is wrong
    kHandshakeBadFinal = 4,       // the final record does not match
    kHandshakeRefused = 6,        // refused, or a record of unknown type
    kHandshakeNotAcceptable = 7,  // null, short, or a type the current state does not expect
};

// Results of CSecureSession::OpenEnvelope.
enum EnvelopeResult : int {
    kEnvelopeOpened = 0,
    kEnvelopeBadMac = 3,
    kEnvelopeInvalid = 4,    // not an envelope, or its lengths do not fit the message
    kEnvelopeNoSession = 7,  // the session is not established
};

class CSecureSession {
public:
    enum State : uint32_t { kIdle = 0, kFirstSent = 1, kAnswerSent = 2, kEstablished = 4 };

    CSecureSession();
    ~CSecureSession();
    CSecureSession(const CSecureSession&) = delete;
    CSecureSession& operator=(const CSecureSession&) = delete;

    // Every field back to its initial value; the session has no keys afterwards.
    void Reset();

    // Resets, then starts a handshake for the account (texts in the ANSI code page) and writes the
    // first record. False, and the session stays idle, when either text is empty, the user id is
    // longer than 1024 bytes or the password longer than 16.
    [[nodiscard]] bool Start(std::string_view userId, std::string_view password, uint8_t record[kHandshakeRecordSize]);

    // One step of the handshake for a record from the server. The answer, if any, replaces the
    // record in place and *length becomes its size.
    int OnHandshakeRecord(uint8_t* record, uint32_t* length);

    // The body of an enciphered envelope for the message (cipher part and trailer), or empty when
    // the session is not established or the envelope would not fit a 16-bit length.
    std::string Seal(std::string_view message);

    // Opens a server envelope of *length bytes in place: on success the plain payload is at the start
    // of the body and *length is its length. Never reads or writes outside the *length bytes.
    [[nodiscard]] int OpenEnvelope(uint8_t* body, uint32_t* length);

    uint32_t GetState() const { return state_; }
    bool IsEstablished() const { return state_ == kEstablished; }
    uint32_t GetSessionId() const { return sessionId_; }
    uint32_t GetOwnCounter() const { return ownCounter_; }
    uint32_t GetPeerCounter() const { return peerCounter_; }

private:
    // MD5 of the user id field, the challenge, the counter and the password field.
    void ComputeProof(const uint8_t challenge[16], uint32_t counter, uint8_t proof[16]) const;
    // MD5 of the user id field, the session id, the payload, the sequence number and the password field.
    void ComputeMac(const uint8_t* payload, uint32_t length, uint32_t sequence, uint8_t mac[16]) const;
    void MakeOwnChallenge();

    uint32_t state_;
    uint8_t role_;
    uint32_t sessionId_;
    uint32_t ownCounter_;
    uint32_t peerCounter_;
    uint8_t userIdField_[kUserIdFieldSize];
    uint8_t passwordField_[kPasswordFieldSize];
    uint8_t ownChallenge_[16];
    uint8_t peerChallenge_[16];
    uint8_t proof_[16];
    TripleDesKey sessionKey_;
};
