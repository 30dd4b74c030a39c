/*
 * Runs the client's side of a password handshake as a state machine, then wraps and unwraps
 * messages under the key it yields. Start fills the first record, and OnHandshakeRecord answers
 * the server's type 4 and accepts its type 5, each only in the state that expects it. Both sides'
 * proofs are MD5 over the padded user id and password with a challenge and a counter, so the
 * padding in the fields is part of the result. Seal and OpenEnvelope work only in kEstablished,
 * and a Reset puts them out of use until a new handshake completes.
 */
#include "engine/secure_session.h"

#include <cstring>
#include <random>

#include "engine/key_setup.h"
#include "engine/wire_format.h"

namespace {

constexpr uint8_t kFiller = 0x23;  // '#'
constexpr uint32_t kNoValue = 0xFFFFFFFFu;

// Record offsets.
constexpr uint32_t kTypeAt = 0;
constexpr uint32_t kSessionIdAt = 4;
constexpr uint32_t kUserIdAt = 8;
// The offsets are named for the type 4 record and reused by the others: types 1 and 2 carry the
// own counter at 1048, type 1 the own challenge at 1032, type 5 the server's counter at 1032.
constexpr uint32_t kProofAt = 1032;
constexpr uint32_t kChallengeAt = 1048;
constexpr uint32_t kServerCounterAt = 1064;

// Trailer offsets (the session id at 0 is not compared on receipt; a plain envelope's MAC covers it).
constexpr uint32_t kTrailerSequenceAt = 4;
constexpr uint32_t kTrailerLengthAt = 8;
constexpr uint32_t kTrailerTypeAt = 12;
constexpr uint32_t kTrailerMacAt = 13;

constexpr uint8_t kEnvelopeEnciphered = 1;
constexpr uint8_t kEnvelopePlain = 0;

// Clears memory that held secrets in a way the compiler keeps.
void Wipe(void* data, size_t size) {
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

void Md5U32(Md5Context& context, uint32_t value) {
    uint8_t bytes[4];
    wire::SetU32(bytes, value);
    Md5Update(context, bytes, 4);
}

// Equal without an early exit, so the time taken does not tell how much of a proof matched.
bool DigestsEqual(const uint8_t* a, const uint8_t* b) {
    uint8_t difference = 0;
    for (size_t i = 0; i < kMd5DigestSize; ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}

}  // namespace

CSecureSession::CSecureSession() : sessionKey_{} { Reset(); }

CSecureSession::~CSecureSession() {
    Reset();
    Wipe(&sessionKey_, sizeof sessionKey_);
}

void CSecureSession::Reset() {
    state_ = kIdle;
    role_ = 0;
    sessionId_ = kNoValue;
    ownCounter_ = kNoValue;
    peerCounter_ = kNoValue;
    // The filler matters: the whole field goes into each digest, so "bob" counts as three letters
    // and 1021 '#' bytes, while the password field is padded with zeros.
    std::memset(userIdField_, kFiller, sizeof userIdField_);
    Wipe(passwordField_, sizeof passwordField_);
    std::memset(ownChallenge_, kFiller, sizeof ownChallenge_);
    std::memset(peerChallenge_, kFiller, sizeof peerChallenge_);
    std::memset(proof_, kFiller, sizeof proof_);
}

void CSecureSession::MakeOwnChallenge() {
    // 8 unpredictable bytes, then 8 filler bytes.
    std::random_device random;
    for (int i = 0; i < 8; i += 4) wire::SetU32(ownChallenge_ + i, random());
    std::memset(ownChallenge_ + 8, kFiller, 8);
}

bool CSecureSession::Start(std::string_view userId, std::string_view password, uint8_t record[kHandshakeRecordSize]) {
    Reset();
    if (userId.empty() || userId[0] == '\0' || password.empty() || password[0] == '\0') return false;
    // A password of exactly 16 bytes fills its field and leaves no zero byte, so the field must
    // not be read as a terminated string.
    if (userId.size() > kUserIdFieldSize || password.size() > kPasswordFieldSize) return false;

    std::memcpy(userIdField_, userId.data(), userId.size());
    std::memcpy(passwordField_, password.data(), password.size());
    ownCounter_ = 1;
    role_ = 0;
    MakeOwnChallenge();

    std::memset(record, 0, kHandshakeRecordSize);
    record[kTypeAt] = 1;
    // In this record the session id's place holds the user id's length, as there is no session id
    // yet.
    wire::SetU32(record + kSessionIdAt, static_cast<uint32_t>(userId.size()));
    std::memcpy(record + kUserIdAt, userIdField_, kUserIdFieldSize);
    std::memcpy(record + kProofAt, ownChallenge_, 16);
    wire::SetU32(record + kChallengeAt, ownCounter_);
    state_ = kFirstSent;
    return true;
}

void CSecureSession::ComputeProof(const uint8_t challenge[16], uint32_t counter, uint8_t proof[16]) const {
    Md5Context context;
    Md5Init(context);
    Md5Update(context, userIdField_, kUserIdFieldSize);
    Md5Update(context, challenge, 16);
    Md5U32(context, counter);
    Md5Update(context, passwordField_, kPasswordFieldSize);
    Md5Final(proof, context);
}

void CSecureSession::ComputeMac(const uint8_t* payload, uint32_t length, uint32_t sequence, uint8_t mac[16]) const {
    Md5Context context;
    Md5Init(context);
    Md5Update(context, userIdField_, kUserIdFieldSize);
    Md5U32(context, sessionId_);
    Md5Update(context, payload, length);
    Md5U32(context, sequence);
    Md5Update(context, passwordField_, kPasswordFieldSize);
    Md5Final(mac, context);
}

int CSecureSession::OnHandshakeRecord(uint8_t* record, uint32_t* length) {
    if (record == nullptr || length == nullptr || *length < kHandshakeRecordSize) return kHandshakeNotAcceptable;

    switch (record[kTypeAt]) {
    case 4: {  // the server's proof and challenge
        // A record out of turn leaves the state untouched, while a wrong proof resets it and needs
        // a new Start.
        if (state_ != kFirstSent) return kHandshakeNotAcceptable;
        ComputeProof(ownChallenge_, ownCounter_, proof_);
        if (!DigestsEqual(proof_, record + kProofAt)) {
            Reset();
            return kHandshakeBadProof;
        }
        sessionId_ = wire::GetU32(record + kSessionIdAt);
        peerCounter_ = wire::GetU32(record + kServerCounterAt);
        std::memcpy(peerChallenge_, record + kChallengeAt, 16);
        // Until here proof_ held the value expected of the server; now it becomes the client's
        // own, over the server's challenge and counter.
        ComputeProof(peerChallenge_, peerCounter_, proof_);

        // The answer reuses the record: bytes 1 to 3, 1052 to 1067 stay as received.
        record[kTypeAt] = 2;
        wire::SetU32(record + kSessionIdAt, sessionId_);
        std::memcpy(record + kUserIdAt, userIdField_, kUserIdFieldSize);
        std::memcpy(record + kProofAt, proof_, 16);
        // Start set the counter to 1, so the answer carries 2 and the first sealed message 3.
        ++ownCounter_;
        wire::SetU32(record + kChallengeAt, ownCounter_);
        *length = kHandshakeRecordSize;
        state_ = kAnswerSent;
        return kHandshakeAnswer;
    }
    case 5: {  // the server's confirmation
        if (state_ != kAnswerSent) return kHandshakeNotAcceptable;
        const uint32_t counter = wire::GetU32(record + kProofAt);
        // The counter must be above the one in the type 4 record: after 10, a 10 is refused and an
        // 11 accepted.
        if (wire::GetU32(record + kSessionIdAt) != sessionId_ || counter <= peerCounter_) {
            Reset();
            return kHandshakeBadFinal;
        }
        peerCounter_ = counter;
        // The key text is the password field up to its first zero byte, never more than the field.
        sessionKey_ =
            DeriveTripleDesKeys(std::string_view(reinterpret_cast<const char*>(passwordField_), kPasswordFieldSize));
        state_ = kEstablished;
        return kHandshakeEstablished;
    }
    default:  // 6 is the server's refusal; any other type is refused the same way
        Reset();
        return kHandshakeRefused;
    }
}

std::string CSecureSession::Seal(std::string_view message) {
    if (state_ != kEstablished) return {};
    // First up to a multiple of 4, which the trailer reports, then to whole 8-byte cipher blocks:
    // a 9-byte message gives 12 and 16, so the envelope is 48 bytes.
    const uint64_t padded = (uint64_t(message.size()) + 3) & ~uint64_t(3);
    const uint64_t enciphered = (padded + 7) & ~uint64_t(7);
    // The longest message that passes is 65496 bytes; 65497 rounds up to 65504, which with the
    // trailer makes 65536.
    if (enciphered + kEnvelopeTrailerSize > 0xFFFF) return {};

    std::string body(enciphered, '\0');
    if (!message.empty()) std::memcpy(body.data(), message.data(), message.size());
    ++ownCounter_;
    uint32_t cipherLength = static_cast<uint32_t>(padded);
    TripleDesEncrypt(sessionKey_, reinterpret_cast<uint8_t*>(body.data()), &cipherLength);

    wire::PutU32(body, sessionId_);
    wire::PutU32(body, ownCounter_);
    wire::PutU32(body, static_cast<uint32_t>(padded));
    wire::PutU8(body, kEnvelopeEnciphered);
    // Fills the trailer from offset 13 to its full 32 bytes: 16 in the MAC's place and 3 more.
    body.append(19, '\0');
    return body;
}

int CSecureSession::OpenEnvelope(uint8_t* body, uint32_t* length) {
    if (state_ != kEstablished) return kEnvelopeNoSession;
    // At least one byte must stand before the trailer, so 32 bytes are refused and the subtraction
    // below cannot wrap.
    if (body == nullptr || length == nullptr || *length <= kEnvelopeTrailerSize) return kEnvelopeInvalid;

    const uint32_t payloadSpace = *length - kEnvelopeTrailerSize;
    const uint8_t* trailer = body + payloadSpace;
    const uint32_t sequence = wire::GetU32(trailer + kTrailerSequenceAt);
    // May be smaller than the space before the trailer, since cipher padding follows the payload:
    // with 12 of 16 bytes used, the caller gets 12.
    const uint32_t payloadLength = wire::GetU32(trailer + kTrailerLengthAt);
    // A payload length beyond what arrived is refused rather than read.
    if (payloadLength > payloadSpace) return kEnvelopeInvalid;

    switch (trailer[kTrailerTypeAt]) {
    case kEnvelopePlain: {
        uint8_t mac[16];
        ComputeMac(body, payloadLength, sequence, mac);
        if (!DigestsEqual(mac, trailer + kTrailerMacAt)) return kEnvelopeBadMac;
        break;
    }
    case kEnvelopeEnciphered: {
        // The cipher part must be whole blocks: deciphering never pads beyond what arrived.
        if (payloadSpace < 8 || payloadSpace % 8 != 0) return kEnvelopeInvalid;
        uint32_t cipherLength = payloadSpace;
        TripleDesDecrypt(sessionKey_, body, &cipherLength);
        break;
    }
    default: return kEnvelopeInvalid;
    }
    *length = payloadLength;
    peerCounter_ = sequence;
    return kEnvelopeOpened;
}
