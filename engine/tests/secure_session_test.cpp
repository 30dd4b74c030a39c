// The handshake and the envelopes against a server side written in the test from the byte layout.
#include "engine/secure_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/message_encoder.h"
#include "engine/tests/reference_server.h"
#include "engine/tests/test_bytes.h"

using ref::Le32;
using ref::ReferenceServer;

namespace {

// Joins a client session, driven through its encoder, to a ReferenceServer so that each side
// checks the other's bytes. StartWith, Step and Establish carry the handshake records across and
// Open feeds server envelopes to the client. GoogleTest makes a new fixture per test, but the
// cases looped over inside one test share the same session.
class SecureSessionTest : public ::testing::Test {
protected:
    // Starts the handshake and hands the first record to the server; returns the server's answer.
    std::string StartWith(ReferenceServer& peer, WStringView user, WStringView password) {
        // An empty result means that the client refused the account texts. It is passed on as an
        // empty string without a test failure, and Establish turns it into false.
        const std::string zh = encoder.BuildHandshakeStart(user, password);
        if (zh.empty()) return {};
        // The length field is little-endian: 2C 04 is 0x042C, which is 1068, the size of the
        // record without its 4-byte header.
        EXPECT_EQ(testbytes::ToHex(zh.substr(0, 4)), "5A 48 2C 04");  // "ZH", 1068
        const std::string type4 = peer.AnswerFirst(zh.substr(4));
        EXPECT_FALSE(type4.empty()) << "the server did not accept the first record";
        return type4;
    }

    // Hands a record to the client; returns its "ZH" answer (empty if none).
    std::string Step(std::string record, bool& established) {
        // `record` is a by-value copy, so whatever happens to the buffer, the caller's text stays
        // intact and can be sent again.
        return encoder.HandshakeStep(testbytes::Data(record), static_cast<uint32_t>(record.size()), established);
    }

    // Runs the handshake to its end; true when both sides agree that it is established.
    bool Establish(ReferenceServer& peer, WStringView user, WStringView password) {
        const std::string type4 = StartWith(peer, user, password);
        if (type4.empty()) return false;
        // Starts as true so that the check below fails unless the step itself sets it to false:
        // the session must not count as established before the final record.
        bool established = true;
        const std::string answer = Step(type4, established);
        if (established || answer.size() != 4 + 1068 || !peer.CheckSecond(answer.substr(4))) return false;
        // The final record ends the exchange, so the client has nothing to send back. Success is
        // then read both from the flag and from the session's own state.
        EXPECT_TRUE(Step(peer.Final(), established).empty());
        return established && session.IsEstablished();
    }

    // Opens a server envelope held in a buffer of exactly its size.
    int Open(const std::string& body, std::string* payload = nullptr) {
        // The copy has no spare bytes behind the envelope, so a read past its end leaves the
        // vector's contents instead of hitting harmless padding.
        std::vector<uint8_t> buffer(body.begin(), body.end());
        // Goes in as the size of the whole body and comes out as the size of the payload, which
        // then lies at the start of the buffer.
        uint32_t length = static_cast<uint32_t>(buffer.size());
        const int result = session.OpenEnvelope(buffer.data(), &length);
        if (result == kEnvelopeOpened && payload != nullptr) payload->assign(buffer.begin(), buffer.begin() + length);
        return result;
    }

    CMessageEncoder encoder{"123"};
    // Bound to the session inside `encoder`, so `encoder` must stay declared before it: members
    // are initialised in the order of declaration.
    CSecureSession& session = encoder.GetSecureSession();
    ReferenceServer server{"alice", "secret"};
};

// Walks one session through its whole life: handshake, two envelopes out, one plain and one
// enciphered envelope in, then a new start that must drop all of it. The peer counter is checked
// after each step from the server: 501 after the final record (500 + 1), then 77 and 78 from the
// envelopes.
TEST_F(SecureSessionTest, FullHandshakeThenEnvelopesBothWays) {
    ASSERT_TRUE(Establish(server, u"alice", u"secret"));
    EXPECT_EQ(session.GetSessionId(), server.sessionId);
    EXPECT_EQ(session.GetPeerCounter(), server.serverCounter + 1);

    // Client to server: sequence numbers 3, 4, ...; the plain message comes back zero-padded to 4.
    for (uint32_t expected : {3u, 4u}) {
        uint32_t sequence = 0;
        std::string error;
        const std::string plain = server.OpenClientEnvelope(encoder.BuildEnvelope("abc"), &sequence, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(plain, std::string("abc\0", 4));
        EXPECT_EQ(sequence, expected);
    }

    // Server to client, plain with a MAC and enciphered.
    std::string payload;
    const std::string privacy = testbytes::FromHex("73 00 00 00 00 00 00 00 01 00 00 00 01");
    EXPECT_EQ(Open(server.SealPlain(privacy, 77, server.sessionId), &payload), kEnvelopeOpened);
    EXPECT_EQ(payload, privacy);
    EXPECT_EQ(session.GetPeerCounter(), 77u);
    EXPECT_EQ(Open(server.SealEnciphered("hello, client", 78), &payload), kEnvelopeOpened);
    EXPECT_EQ(payload, "hello, client");
    EXPECT_EQ(session.GetPeerCounter(), 78u);

    // A new handshake (the next connect) starts from a reset session.
    EXPECT_FALSE(encoder.BuildHandshakeStart(u"alice", u"secret").empty());
    EXPECT_EQ(session.GetState(), CSecureSession::kFirstSent);
    EXPECT_EQ(session.GetSessionId(), 0xFFFFFFFFu);
    // Nothing can be sealed although the session was established a moment ago, because the new
    // start has given up the old keys.
    EXPECT_TRUE(encoder.BuildEnvelope("abc").empty());
}

// Tries each text limit at the last accepted length and one past it: 1024 and 1025 bytes for the
// user id, 16 and 17 for the password. The limits are in ANSI bytes, the form in which the server
// holds the account. The last case needs the conversion: the two characters of its password become
// the bytes E4 and 80.
TEST_F(SecureSessionTest, AccountTextLimits) {
    struct Case {
        const char* name;
        WString user;
        WString password;
        std::string ansiUser;  // as the server knows the account; empty when the start is refused
        std::string ansiPassword;
    };
    const Case cases[] = {
        {"user id of 1024 bytes", WString(1024, u'u'), u"pw", std::string(1024, 'u'), "pw"},
        {"user id of 1025 bytes", WString(1025, u'u'), u"pw", "", ""},
        {"password of 16 bytes", u"bob", WString(16, u'p'), "bob", std::string(16, 'p')},
        {"password of 17 bytes", u"bob", WString(17, u'p'), "", ""},
        {"empty user id", u"", u"pw", "", ""},
        {"empty password", u"bob", u"", "", ""},
        {"texts in the ANSI code page", u"j\u00f6s\u00e9", u"\u00e4\u20ac", "j\xF6s\xE9", "\xE4\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ansiUser.empty()) {
            EXPECT_TRUE(encoder.BuildHandshakeStart(c.user, c.password).empty());
            // The refused cases follow accepted ones on the same session, so this also shows that
            // a refused start drops the session established before it.
            EXPECT_EQ(session.GetState(), CSecureSession::kIdle);
            continue;
        }
        ReferenceServer account(c.ansiUser, c.ansiPassword);
        ASSERT_TRUE(Establish(account, c.user, c.password));
        // Both sides derived the same session key from the password field.
        uint32_t sequence = 0;
        std::string error;
        // "ping" is 4 bytes long and gets no padding, so the opened text can be compared whole.
        EXPECT_EQ(account.OpenClientEnvelope(encoder.BuildEnvelope("ping"), &sequence, &error), "ping");
        EXPECT_EQ(error, "");
    }
}

// Sends one unsuitable record at a chosen stage and checks the result code and the state after it.
// Two outcomes are kept apart: a bad proof, a bad final record or a refusal sends the session back
// to idle, while a record that does not fit the stage or has the wrong size leaves the state as it
// was.
TEST_F(SecureSessionTest, HandshakeRefusals) {
    auto withType = [](uint8_t type) {
        // The type is the first byte and the rest is zero, which is enough for cases that are
        // decided by the type.
        std::string record(1068, '\0');
        record[0] = static_cast<char>(type);
        return record;
    };
    struct Case {
        const char* name;
        int stage;  // 1: after the first record, 2: after the answer, 4: established
        // A function, because the record depends on the server's state and answer, which exist
        // only once the loop has run the handshake up to the stage.
        std::function<std::string(ReferenceServer&, const std::string& type4)> record;
        int result;
        uint32_t stateAfter;
    };
    const Case cases[] = {
        {"wrong server proof", 1,
         [](ReferenceServer&, const std::string& type4) {
             std::string wrong = type4;
             // Flips a single bit, leaving type and size right, so the proof check is what has to
             // reject the record.
             wrong[1040] ^= 1;
             return wrong;
         },
         kHandshakeBadProof, CSecureSession::kIdle},
        {"refusal before the answer", 1, [&](ReferenceServer&, const std::string&) { return withType(6); },
         kHandshakeRefused, CSecureSession::kIdle},
        {"unknown record type", 1, [&](ReferenceServer&, const std::string&) { return withType(9); }, kHandshakeRefused,
         CSecureSession::kIdle},
        {"final record too early", 1, [](ReferenceServer& s, const std::string&) { return s.Final(); },
         kHandshakeNotAcceptable, CSecureSession::kFirstSent},
        {"short record", 1, [](ReferenceServer&, const std::string& type4) { return type4.substr(0, 1067); },
         kHandshakeNotAcceptable, CSecureSession::kFirstSent},
        {"replayed server counter", 2, [](ReferenceServer& s, const std::string&) { return s.Final(s.serverCounter); },
         kHandshakeBadFinal, CSecureSession::kIdle},
        {"lower server counter", 2, [](ReferenceServer& s, const std::string&) { return s.Final(s.serverCounter - 1); },
         kHandshakeBadFinal, CSecureSession::kIdle},
        {"final record of another session", 2,
         [](ReferenceServer& s, const std::string&) {
             std::string record = s.Final();
             // Bytes 4 to 7 hold the session id. Only they are changed after the record is built,
             // so its counter is still the expected one.
             record.replace(4, 4, Le32(s.sessionId + 1));
             return record;
         },
         kHandshakeBadFinal, CSecureSession::kIdle},
        {"refusal after the answer", 2, [&](ReferenceServer&, const std::string&) { return withType(6); },
         kHandshakeRefused, CSecureSession::kIdle},
        {"first server record again", 2, [](ReferenceServer&, const std::string& type4) { return type4; },
         kHandshakeNotAcceptable, CSecureSession::kAnswerSent},
        {"handshake record after establishment", 4, [](ReferenceServer&, const std::string& type4) { return type4; },
         kHandshakeNotAcceptable, CSecureSession::kEstablished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceServer peer("alice", "secret");
        // Each case begins with a new start, which resets whatever state the case before it left
        // behind.
        const std::string type4 = StartWith(peer, u"alice", u"secret");
        bool established = false;
        if (c.stage >= 2) {
            ASSERT_FALSE(Step(type4, established).empty());
        }
        if (c.stage == 4) {
            ASSERT_TRUE(Step(peer.Final(), established).empty() && established);
        }

        std::string record = c.record(peer, type4);
        uint32_t length = static_cast<uint32_t>(record.size());
        // Called on the session directly, not through Step, because Step returns the answer text
        // and would hide the result code.
        EXPECT_EQ(session.OnHandshakeRecord(testbytes::Data(record), &length), c.result);
        EXPECT_EQ(session.GetState(), c.stateAfter);
        if (c.stateAfter == CSecureSession::kIdle) {
            // A failed handshake leaves nothing to seal with and sends no answer.
            EXPECT_TRUE(encoder.BuildEnvelope("x").empty());
        }
        if (c.stateAfter == CSecureSession::kAnswerSent) {
            // The unexpected record changed nothing: the right final record still establishes.
            EXPECT_TRUE(Step(peer.Final(), established).empty());
            EXPECT_TRUE(established);
        }
    }
}

// Checks the padding and the length fields around the sizes where they change. The message is
// padded to a multiple of 4 (L), the cipher part to a multiple of 8 (E), and the 32-byte trailer
// follows. For 9 bytes L is 12, E is 16 and the length field 48. For 65496 bytes the field is
// 65528; one byte more makes it 65536, which does not fit in 16 bits.
TEST_F(SecureSessionTest, EnvelopeSizes) {
    ASSERT_TRUE(Establish(server, u"alice", u"secret"));
    struct Case {
        size_t messageLength;
        uint32_t paddedLength;  // L, in the trailer
        size_t lengthField;     // the "ZS" u16: E + 32, 0 when refused
    };
    const Case cases[] = {
        {0, 0, 32},    {3, 4, 40}, {4, 4, 40}, {5, 8, 40}, {9, 12, 48}, {65496, 65496, 65528},
        {65497, 0, 0},  // E = 65504 would need a length field of 65536
    };
    uint32_t nextSequence = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messageLength);
        const std::string message(c.messageLength, 'm');
        const std::string zs = encoder.BuildEnvelope(message);
        if (c.lengthField == 0) {
            EXPECT_TRUE(zs.empty());
            continue;
        }
        ASSERT_EQ(zs.size(), 4 + c.lengthField);
        // The two length bytes follow "ZS", low byte first, and do not count the 4-byte header.
        EXPECT_EQ(size_t(uint8_t(zs[2]) | uint8_t(zs[3]) << 8), c.lengthField);
        // The trailer is the last 32 bytes, with L at its offset 8.
        EXPECT_EQ(ref::ReadLe32(zs, zs.size() - 32 + 8), c.paddedLength);
        uint32_t sequence = 0;
        std::string error;
        const std::string plain = server.OpenClientEnvelope(zs, &sequence, &error);
        EXPECT_EQ(error, "");
        // Only the first messageLength bytes are compared, since the opened text still carries its
        // padding.
        EXPECT_EQ(plain.substr(0, c.messageLength), message);
        // A refused envelope uses no sequence number.
        EXPECT_EQ(sequence, nextSequence++);
    }
    uint32_t sequence = 0;
    std::string error;
    // The refused message came last in the table, so this envelope shows that it left no gap: the
    // six accepted ones used 3 to 8 and this one must carry 9.
    server.OpenClientEnvelope(encoder.BuildEnvelope("next"), &sequence, &error);
    EXPECT_EQ(sequence, nextSequence);
}

// Covers two states without a session: before any handshake, and after the first record has gone
// out but the server's answer has not been handed back. The envelopes are well formed, so only the
// state can be the reason for the refusal.
TEST_F(SecureSessionTest, NothingSealedOrOpenedBeforeEstablishment) {
    EXPECT_TRUE(encoder.BuildEnvelope("abc").empty());
    EXPECT_EQ(Open(server.SealPlain("abcd", 1, server.sessionId)), kEnvelopeNoSession);
    StartWith(server, u"alice", u"secret");
    EXPECT_TRUE(encoder.BuildEnvelope("abc").empty());
    EXPECT_EQ(Open(server.SealEnciphered("abcd", 1)), kEnvelopeNoSession);
}

// Only the first case is a good envelope; each of the others has one thing wrong. They share one
// established session, so each failure must also leave the peer counter alone.
TEST_F(SecureSessionTest, OpeningDamagedOrForeignEnvelopes) {
    ASSERT_TRUE(Establish(server, u"alice", u"secret"));
    auto setLength = [](std::string body, uint32_t length) {
        // Overwrites L at offset 8 of the trailer after sealing, so the rest of the envelope stays
        // as the server made it.
        body.replace(body.size() - 32 + 8, 4, Le32(length));
        return body;
    };
    // Five bytes are enciphered as one 8-byte block, which with the 32-byte trailer gives 40. The
    // cuts below rest on this: dropping 8 bytes leaves the bare trailer and dropping 20 leaves too
    // little for one. A length of 9 is just past the block, and 0xFFFFFFF0 plus 32 would wrap to
    // 16 in 32 bits.
    const std::string enciphered40 = server.SealEnciphered("12345", 9);
    struct Case {
        const char* name;
        std::string body;
        int result;
    };
    const Case cases[] = {
        {"enciphered, 40 bytes", enciphered40, kEnvelopeOpened},
        {"enciphered, 39 bytes", enciphered40.substr(1), kEnvelopeInvalid},
        {"trailer only", enciphered40.substr(8), kEnvelopeInvalid},
        {"fewer than 32 bytes", enciphered40.substr(20), kEnvelopeInvalid},
        {"cipher part not whole blocks", server.SealEnciphered("0123456789AB", 9).substr(4), kEnvelopeInvalid},
        {"enciphered length beyond the payload", setLength(enciphered40, 9), kEnvelopeInvalid},
        {"plain length beyond the payload", setLength(server.SealPlain("abcd", 5, server.sessionId), 5),
         kEnvelopeInvalid},
        {"plain, huge length", setLength(server.SealPlain("abcd", 5, server.sessionId), 0xFFFFFFF0u), kEnvelopeInvalid},
        {"plain with one payload bit changed",
         [&] {
             std::string body = server.SealPlain("abcd", 5, server.sessionId);
             // Turns the "c" (0x63) into "s" (0x73). The lengths still fit, so the MAC has to
             // catch it.
             body[2] ^= 0x10;
             return body;
         }(),
         kEnvelopeBadMac},
        {"plain, MAC of another session", server.SealPlain("abcd", 5, server.sessionId + 1), kEnvelopeBadMac},
        {"unknown envelope type",
         [&] {
             std::string body = server.SealPlain("abcd", 5, server.sessionId);
             // Byte 12 of the trailer holds the envelope type.
             body[body.size() - 32 + 12] = 2;
             return body;
         }(),
         kEnvelopeInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t counterBefore = session.GetPeerCounter();
        EXPECT_EQ(Open(c.body), c.result);
        if (c.result != kEnvelopeOpened) {
            EXPECT_EQ(session.GetPeerCounter(), counterBefore);
        }
    }
}

}  // namespace
