// Golden bytes of the client messages, and the length limits that keep a field from spilling over.
#include "engine/message_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/tests/reference_server.h"
#include "engine/tests/test_bytes.h"

using testbytes::FromHex;
using testbytes::ToHex;

namespace {

using Builder = std::function<std::string(CMessageEncoder&)>;

// One message and its expected bytes. The hex is parsed before comparing, so its spaces are only
// for reading, and an empty hex means that the builder must return an empty string.
struct Golden {
    const char* name;
    // Takes the encoder as an argument, so that the same case can run on a new encoder or twice on
    // one, before and after the handshake.
    Builder build;
    const char* hex;
};

TEST(MessageEncoderTest, ClearMessagesGoldenBytes) {
    // Captured by reference in a case below, so it must outlive the loop. The report holds two
    // lists, each with a count byte: the first pairs each first number with the second (1 with 10,
    // 2 with 11), the other pairs it with the third (1 with 20, 2 with 21). That makes 2 * (1 + 2
    // * 4) = 18 bytes, the 12 00 in the golden bytes.
    const ProviderVersions providers[] = {{1, 10, 20}, {2, 11, 21}};
    // Lengths count encoded bytes, low byte first: in "U non-ASCII id" the action byte and the two
    // bytes of the character give 3. The typing notice instead writes that character as the single
    // byte E9, and its length is one byte: 1 + 253 + 1 + 1 = 256 for the overlong peer no longer
    // fits, so nothing is built. "cW low byte" keeps only the low byte of 300, which is 0x12C,
    // hence 2C.
    const Golden cases[] = {
        {"hello", [](CMessageEncoder& e) { return e.BuildHello(); }, "01 00 05 02 FD FE 07 4C 1F 33 00 31 32 33 15"},
        {"S", [](CMessageEncoder& e) { return e.BuildSessionStart(); }, "53"},
        {"cW 1", [](CMessageEncoder& e) { return e.BuildSessionOption(u"1"); }, "63 57 01 00 01"},
        {"cW low byte", [](CMessageEncoder& e) { return e.BuildSessionOption(u"300"); }, "63 57 01 00 2C"},
        {"cW empty", [](CMessageEncoder& e) { return e.BuildSessionOption(u""); }, ""},
        {"Q", [](CMessageEncoder& e) { return e.BuildConnectionType(); }, "51 07"},
        {"F active", [](CMessageEncoder& e) { return e.BuildActivity(true); }, "46 01"},
        {"F inactive", [](CMessageEncoder& e) { return e.BuildActivity(false); }, "46 00"},
        {"cD", [](CMessageEncoder& e) { return e.BuildClientDescription(u"Pocket", u""); },
         "63 44 06 00 50 6F 63 6B 65 74"},
        {"cD undefined", [](CMessageEncoder& e) { return e.BuildClientDescription(u"", u""); },
         "63 44 09 00 55 6E 64 65 66 69 6E 65 64"},
        {"cD suffix", [](CMessageEncoder& e) { return e.BuildClientDescription(u"", u"web"); },
         "63 44 0E 00 55 6E 64 65 66 69 6E 65 64 23 23 77 65 62"},
        {"W", [](CMessageEncoder& e) { return e.BuildKeepAlive(); }, "57"},
        {"J", [](CMessageEncoder& e) { return e.BuildPing(0x01020304); }, "4A 04 03 02 01"},
        {"K", [](CMessageEncoder& e) { return e.BuildCallState(1); }, "4B 00 01"},
        {"O", [](CMessageEncoder& e) { return e.BuildAnswer(1); }, "4F 01"},
        {"H", [](CMessageEncoder& e) { return e.BuildHangup(); }, "48"},
        {"R", [](CMessageEncoder& e) { return e.BuildAudioFileRequest(2); }, "52 03"},
        {"U add", [](CMessageEncoder& e) { return e.BuildContactAction(1, u"bob"); }, "55 04 00 00 00 01 62 6F 62"},
        {"U non-ASCII id", [](CMessageEncoder& e) { return e.BuildContactAction(3, u"\u00e9"); },
         "55 03 00 00 00 03 C3 A9"},
        {"X", [](CMessageEncoder& e) { return e.BuildChatAck(FromHex("0102030405060708 01 62 6F 62")); },
         "58 0C 00 01 02 03 04 05 06 07 08 01 62 6F 62"},
        {"I in UTF-8 bytes", [](CMessageEncoder& e) { return e.BuildChatMessage(1, u"bob", u"h\u00e9"); },
         "49 08 00 00 00 01 62 6F 62 3A 68 C3 A9"},
        {"G", [](CMessageEncoder& e) { return e.BuildContactSearch(u"ann"); }, "47 03 61 6E 6E"},
        {"w kind 1", [&](CMessageEncoder& e) { return e.BuildProviderReport(providers); },
         "77 01 12 00 02 01 00 0A 00 02 00 0B 00 02 01 00 14 00 02 00 15 00"},
        {"w kind 1 empty", [](CMessageEncoder& e) { return e.BuildProviderReport({}); }, "77 01 02 00 00 00"},
        {"M relay", [](CMessageEncoder& e) { return e.BuildMediaPath(true); }, "4D 55"},
        {"M TCP", [](CMessageEncoder& e) { return e.BuildMediaPath(false); }, "4D 54"},
        {"V D", [](CMessageEncoder& e) { return e.BuildDirectPathResult(1); }, "56 44 01"},
        {"P", [](CMessageEncoder& e) { return e.BuildRelayHello(); }, "50"},
        {"PT", [](CMessageEncoder& e) { return e.BuildDirectStart(); }, "50 54"},
        {"PL", [](CMessageEncoder& e) { return e.BuildPeerProbe(u"bob"); }, "50 4C 62 6F 62"},
        {"PP", [](CMessageEncoder& e) { return e.BuildPublicProbe(); }, "50 50"},
        {"EL matched", [](CMessageEncoder& e) { return e.BuildPeerProbeAnswer("bob", u"bob"); }, "45 4C 62 6F 62"},
        {"EL not matched", [](CMessageEncoder& e) { return e.BuildPeerProbeAnswer("eve", u"bob"); }, "45 4C"},
        {"EP", [](CMessageEncoder& e) { return e.BuildPublicProbeAnswer(); }, "45 50"},
        {"ia", [](CMessageEncoder& e) { return e.BuildTypingNotice(1, u"bob", 1); }, "69 61 06 01 62 6F 62 3A 01"},
        {"ia ANSI peer", [](CMessageEncoder& e) { return e.BuildTypingNotice(2, u"\u00E9", 2); },
         "69 61 04 02 E9 3A 02"},
        {"ia peer too long", [](CMessageEncoder& e) { return e.BuildTypingNotice(1, std::u16string(253, u'p'), 1); },
         ""},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        // A new encoder for each case keeps state from one message out of the next. The "123"
        // appears in the hello as 31 32 33.
        CMessageEncoder encoder("123");
        EXPECT_EQ(ToHex(c.build(encoder)), ToHex(FromHex(c.hex)));
    }
}

// The type must be set before the hello is built, since it goes into the seventh byte: 04 here, 07
// when it was not set. The same value then appears in the separate connection type message. The 15
// digits stand as ASCII before the final 15, with no length of their own, as the other bytes are
// the same as for a 3-digit value.
TEST(MessageEncoderTest, HelloCarriesTheConnectionTypeAndImei) {
    CMessageEncoder encoder("356938035643809");
    encoder.SetConnectionType(4);
    EXPECT_EQ(ToHex(encoder.BuildHello()),
              "01 00 05 02 FD FE 04 4C 1F 33 00 33 35 36 39 33 38 30 33 35 36 34 33 38 30 39 15");
    EXPECT_EQ(ToHex(encoder.BuildConnectionType()), "51 04");
}

// Messages that travel enciphered: dropped before establishment, and their plain bytes as the
// server reads them after opening the envelope (zero-padded to a multiple of 4).
class EncipheredMessagesTest : public ::testing::Test {
protected:
    // The last character of the name takes two bytes in UTF-8, so the login report must give the
    // name a length of 5, not 4. The usage report leaves out the ssids and the name.
    static TWISPrProvider HotspotProvider() {
        TWISPrProvider p;
        p.id = 12;
        p.version = 9;  // not reported
        p.credentialsVersion = 3;
        p.ssids = "A*B";
        p.userName = u"me";
        p.password = u"pw";
        p.name = u"Hot\u00C3";
        return p;
    }

    // Runs the whole handshake in memory: the encoder's start, the server's first record, the
    // encoder's step, the server's final record and a last step. The order is fixed, as each side
    // works on what the other has just produced. The server gets the start message without its
    // first 4 bytes. Name and password are those the server member is built with.
    void Establish() {
        std::string zh = encoder.BuildHandshakeStart(u"alice", u"secret");
        std::string record = server.AnswerFirst(zh.substr(4));
        bool established = false;
        encoder.HandshakeStep(testbytes::Data(record), 1068, established);
        record = server.Final();
        encoder.HandshakeStep(testbytes::Data(record), 1068, established);
        ASSERT_TRUE(established);
    }

    // Opens one envelope with the server's side of the session, so Establish must have run. The
    // zero padding stays in the result, which is why some expected bytes end in 00. The error is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string Open(const std::string& zs) {
        uint32_t sequence = 0;
        std::string error;
        const std::string plain = server.OpenClientEnvelope(zs, &sequence, &error);
        EXPECT_EQ(error, "");
        return plain;
    }

    // Copies the bytes as they lie in memory, so the value is in network order whatever the byte
    // order of the host. Needs at least 4 bytes.
    static uint32_t Address(std::vector<uint8_t> bytes) {
        uint32_t value;
        std::memcpy(&value, bytes.data(), 4);
        return value;
    }
    static uint16_t Port(std::vector<uint8_t> bytes) {
        uint16_t value;
        std::memcpy(&value, bytes.data(), 2);
        return value;
    }

    // GoogleTest builds a new fixture for each test, so both ends start without a session every
    // time.
    CMessageEncoder encoder{"123"};
    ref::ReferenceServer server{"alice", "secret"};
};

TEST_F(EncipheredMessagesTest, GoldenPlainBytes) {
    const uint32_t ip = Address({192, 168, 1, 20});  // as in a socket address: network order
    const uint16_t port = Port({0x30, 0x3A});        // 12346 in network order
    // The action passed to BuildServiceAccount is not the byte sent: 0 becomes 06, 1 becomes 03
    // and 4 becomes 05. Action 0 puts a length before name and password, action 1 joins them with
    // a colon. A dial without own address still sends six zero bytes for address and port, so its
    // length is 2 + 2 + 6 = 10. The privacy value 0b101 is spread into pairs of index and bit: 00
    // 01, 01 00, 02 01.
    const Golden cases[] = {
        {"D with a 10-digit number", [&](CMessageEncoder& e) { return e.BuildDial(1, 2, u"0123456789", ip, port); },
         "44 12 01 02 30 31 32 33 34 35 36 37 38 39 C0 A8 01 14 30 3A"},
        {"D without own address", [](CMessageEncoder& e) { return e.BuildDial(1, 7, u"42", 0, 0); },
         "44 0A 01 07 34 32 00 00 00 00 00 00"},
        {"C action 0", [](CMessageEncoder& e) { return e.BuildServiceAccount(0, 5, u"bob", u"pw"); },
         "43 09 00 00 00 06 05 03 62 6F 62 02 70 77 00 00"},
        {"C action 1", [](CMessageEncoder& e) { return e.BuildServiceAccount(1, 2, u"bob", u"pw"); },
         "43 08 00 00 00 03 02 62 6F 62 3A 70 77 00 00 00"},
        {"C action 2, 5-byte name", [](CMessageEncoder& e) { return e.BuildServiceAccount(2, 1, u"alice", u"x"); },
         "43 08 00 00 00 02 01 61 6C 69 63 65"},
        {"C action 3", [](CMessageEncoder& e) { return e.BuildServiceAccount(3, 2, u"bob", u""); },
         "43 06 00 00 00 00 02 62 6F 62 3A 00"},
        {"C action 4", [](CMessageEncoder& e) { return e.BuildServiceAccount(4, 1, u"me", u"+4912"); },
         "43 0A 00 00 00 05 01 6D 65 3A 2B 34 39 31 32 00"},
        {"s query", [](CMessageEncoder& e) { return e.BuildPrivacyQuery(); }, "73 01 00 00"},
        {"s values", [](CMessageEncoder& e) { return e.BuildPrivacyValues(0b101); },
         "73 07 00 01 00 01 01 00 02 01 00 00"},
        {"w 2 login report", [](CMessageEncoder& e) { return e.BuildProviderLoginReport(HotspotProvider()); },
         "77 02 18 00 0C 00 03 00 03 00 41 2A 42 02 00 6D 65 02 00 70 77 05 00 48 6F 74 C3 83"},
        {"w 3 usage report", [](CMessageEncoder& e) { return e.BuildProviderUsageReport(HotspotProvider()); },
         "77 03 0A 00 0C 00 03 00 02 6D 65 02 70 77 00 00"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        // Must run before Establish, which changes the state of this same encoder. It also shows
        // that refused messages do not spoil the handshake that follows.
        EXPECT_EQ(c.build(encoder), "") << "sent before the secure session was established";
    }
    Establish();
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToHex(Open(c.build(encoder))), ToHex(FromHex(c.hex)));
    }
    // Asked after the handshake, so the empty result comes from the action and not from a missing
    // session.
    EXPECT_EQ(encoder.BuildServiceAccount(5, 1, u"bob", u"pw"), "") << "no kind for action 5";
}

// A field longer than its length prefix can count is refused whole: nothing is sent, rather than
// a cut length that would make the server read the rest as further messages.
TEST_F(EncipheredMessagesTest, OverlongFieldsAreRefused) {
    // With a session in place, an empty result for the enciphered D and C messages can only come
    // from the field limits.
    Establish();
    // The provider count is a single byte: 255 is the most it can hold, and 256 would wrap to 0.
    const std::vector<ProviderVersions> manyProviders(256, ProviderVersions{1, 2, 3});
    const std::vector<ProviderVersions> mostProviders(255, ProviderVersions{1, 2, 3});
    struct Case {
        const char* name;
        Builder build;
        bool sent;
    };
    // Limits apply to encoded bytes, not characters: 128 two-byte characters make 256 and are
    // refused. A dial has 8 bytes besides the digits, so 247 digits give exactly 255. The client
    // description adds "##" between its parts: 4 + 2 + 65530 = 65536, one more than two length
    // bytes can hold.
    const Case cases[] = {
        {"G of 255 bytes", [](CMessageEncoder& e) { return e.BuildContactSearch(WString(255, u'a')); }, true},
        {"G of 256 bytes", [](CMessageEncoder& e) { return e.BuildContactSearch(WString(256, u'a')); }, false},
        {"G of 128 two-byte characters",
         [](CMessageEncoder& e) { return e.BuildContactSearch(WString(128, u'\u00e9')); }, false},
        {"D with 247 digits", [](CMessageEncoder& e) { return e.BuildDial(1, 2, WString(247, u'1'), 0, 0); }, true},
        {"D with 248 digits", [](CMessageEncoder& e) { return e.BuildDial(1, 2, WString(248, u'1'), 0, 0); }, false},
        {"C action 0, name of 256 bytes",
         [](CMessageEncoder& e) { return e.BuildServiceAccount(0, 1, WString(256, u'n'), u"pw"); }, false},
        {"C action 0, password of 256 bytes",
         [](CMessageEncoder& e) { return e.BuildServiceAccount(0, 1, u"bob", WString(256, u'p')); }, false},
        {"X of 65535 bytes", [](CMessageEncoder& e) { return e.BuildChatAck(std::string(65535, 'x')); }, true},
        {"X of 65536 bytes", [](CMessageEncoder& e) { return e.BuildChatAck(std::string(65536, 'x')); }, false},
        {"cD of 65536 bytes",
         [](CMessageEncoder& e) { return e.BuildClientDescription(u"abcd", WString(65530, u's')); }, false},
        {"w with 255 providers", [&](CMessageEncoder& e) { return e.BuildProviderReport(mostProviders); }, true},
        {"w with 256 providers", [&](CMessageEncoder& e) { return e.BuildProviderReport(manyProviders); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares only whether something was built; the content of accepted messages is left to
        // the golden tests.
        EXPECT_EQ(!c.build(encoder).empty(), c.sent);
    }
}

}  // namespace
