// The server message parser: the same hand-offs however the stream is cut, every length rule, the
// text commands, and refusals that end the session and do nothing else.
#include <gtest/gtest.h>

#include "engine/tests/parser_fixture.h"

using namespace engine_test;

namespace {

// Frame sizes of the audio client, indexed by codec kind.
const uint16_t kFrameSizes[18] = {0, 13, 14, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 33, 20};

// The outcome of one parse: the lines the fakes logged, in order, and whether the Feed calls made
// were all accepted. The calls are kept after a refusal too, so a test can check that nothing was
// handed on before it.
struct ParseRun {
    std::vector<std::string> calls;
    bool ok = true;
};

// EveryBoundary makes a single split per run; the caller moves the split point to cover each
// boundary.
enum class Cut { Whole, EveryBoundary, ByteByByte };

// Feeds the stream cut as asked (for EveryBoundary: split once at `at`).
ParseRun Parse(const Bytes& stream, Cut cut, size_t at = 0, const MessageParserLimits* limits = nullptr) {
    // The log is declared first because the host and the audio receiver keep references to it, and
    // the parser in turn holds pointers to both. Destruction runs in reverse, so nothing outlives
    // what it points to.
    RecordingCallback log;
    FakeHost host(log);
    // Last chunks and file data carry no length in the stream, so the parser asks the host for it.
    // Stream 2 therefore takes exactly "xyz" and transfer 4 takes "12345", while transfer 6 is
    // known but empty. An id without an entry here makes the lookup fail, and the refusal cases
    // use 9 for that.
    host.lastChunkSizes[2] = 3;
    host.fileDataSizes[4] = 5;
    host.fileDataSizes[6] = 0;
    FakeAudioReceiver audio(log);
    // The host is passed twice because it plays two roles: the parser's host and the socket
    // connection's callback.
    CMessageParser parser(&host, &host, kFrameSizes);
    parser.SetAudioReceiver(&audio);
    if (limits) parser.SetLimits(*limits);
    ParseRun run;
    if (cut == Cut::Whole) {
        run.ok = parser.Feed(stream.data(), stream.size());
    } else if (cut == Cut::EveryBoundary) {
        // The && keeps the second part from being fed after a refusal. With `at` equal to 0 or to
        // the stream size one part is empty, so a Feed of zero bytes has to succeed without
        // changing the result.
        run.ok = parser.Feed(stream.data(), at) && parser.Feed(stream.data() + at, stream.size() - at);
    } else {
        // Stops at the first refused byte, so ok keeps that result and the bytes behind it are not
        // fed.
        for (size_t i = 0; i < stream.size() && run.ok; ++i) run.ok = parser.Feed(stream.data() + i, 1);
    }
    // Equal hand-offs alone would not show a parser still waiting for part of the last message, so
    // an accepted stream must also end at the header stage. A refused stream has no such promise.
    // EXPECT is used since ASSERT cannot return from a function that has a result.
    if (run.ok) {
        EXPECT_EQ(parser.GetStage(), CMessageParser::STAGE_HEADER) << "a message was left half read";
    }
    run.calls = log.Calls();
    return run;
}

// The stream gives the expected hand-offs whole, split at every boundary and byte by byte.
void ExpectSameEveryCut(const Bytes& stream, const std::vector<std::string>& expected) {
    // The uncut run is checked against the expected lines first, so a wrong expectation shows up
    // apart from an error in resuming.
    ParseRun whole = Parse(stream, Cut::Whole);
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.calls, expected);
    // The bound is inclusive: a stream of N bytes is parsed N + 1 times, with an empty first part
    // at 0 and an empty second part at N. The ASSERTs leave this helper at the first bad split, so
    // one error does not repeat for the rest, and the calling test goes on with its next case.
    for (size_t at = 0; at <= stream.size(); ++at) {
        ParseRun split = Parse(stream, Cut::EveryBoundary, at);
        ASSERT_TRUE(split.ok) << "split at " << at;
        ASSERT_EQ(split.calls, expected) << "split at " << at;
    }
    ParseRun bytes = Parse(stream, Cut::ByteByByte);
    EXPECT_TRUE(bytes.ok);
    EXPECT_EQ(bytes.calls, expected);
}

// Takes Bytes, but a Wire can stand in the list too through its conversion operator. The parts are
// joined with nothing between them, so messages follow each other directly.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The body of a provider list with one entry of each kind. The name comes last in an entry, after
// the logo data, so the logo file names can be formed only once the entry has been read: "Cafe"
// gives Cafe.gif, and "../x" gives _._x.gif and _._xc.gif while the stored name stays "../x".
// Empty logo data leaves that file name empty, as for the second logo of 300.
Bytes ProviderList() {
    Wire body;
    // The count includes the removed and the unknown entry. The unknown one is 2 + 1 + 2 = 5 bytes
    // and must be stepped over without a hand-off.
    body.U8(4);  // entries
    // new provider
    body.U16(0)
        .U8(1)
        .U16(300)
        .U16(7)
        .U16(2)
        .U8(2)
        .Short("Cafe*")
        .Short("Bar")
        .Short("Coffee \xC3\xA9")
        .Long("GIF")
        .Long("")
        .Short("user")
        .Short("pw")
        .Short("Cafe");
    // removed
    body.U16(0).U8(2).U16(301);
    // changed, with a hostile name that must not leave the logo folder
    body.U16(0).U8(3).U16(302).U16(1).U16(1).U8(0).Short("").Long("L").Long("C").Short("").Short("").Short("../x");
    // unknown kind: five bytes
    body.U16(0).U8(9).U16(303);
    return body;
}

}  // namespace

// Each case lists the exact lines a stream causes, in order. An empty list means the messages are
// accepted and dropped, which differs from a refusal.
TEST(MessageParser, StreamsGiveTheSameHandOffsHoweverCut) {
    // Eight bytes, a kind byte and 15 bytes of text make 24. The text is split at its first colon,
    // so the message keeps its own: "alice" and "hi: there". The acknowledgement repeats the eight
    // bytes, the kind and the sender, without the colon.
    Bytes chatBody = Wire().Text("ABCDEFGH").U8(5).Text("alice:hi: there").Get();
    // Twelve bytes. The 16-bit length counts three bytes besides the data, so 7 leaves 7 - 3 = 4
    // bytes for "abcd". The last byte is the id reported with the first chunk.
    Bytes chunkHeader = Wire().U8(0).U16(3 + 4).Zeros(8).U8(7).Get();
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::string> expected;
    };
    // Some expectations depend on small rules. An audio file's id is the second header byte less
    // one, so 3 reports file 2. The start line appears once for two files because the host says
    // yes only the first time. An envelope that does not begin with "OK" fails to open and is
    // handed on as a handshake record. A 'P' body of three bytes is too short for an address and
    // reports 0 0. Empty items may still cause a line, with "-" for no data.
    const std::vector<Case> cases = {
        {"ping reply then a new header",
         Concat({Wire().U8('J').U8(0).U32(99), TextCommand("SD")}),
         {"PingReply", "SessionReady"}},
        {"chat acknowledged before it is reported",
         Wire().U8('I').U8(0).U32(static_cast<uint32_t>(chatBody.size())).Append(chatBody),
         {"ChatAck 414243444546474805616C696365", "Chat 5 alice|hi: there"}},
        {"chat without a colon or too short is dropped",
         Concat({Wire().U8('I').U8(0).U32(12).Text("ABCDEFGH").U8(1).Text("bob"),
                 Wire().U8('I').U8(0).U32(8).Text("ABCDEFG:")}),
         {}},
        {"typing, offer, control, data",
         Concat({Wire().U8('i').U8('a').U8(6).U8(3).Text("bob:").U8(1), Wire().U8('i').U8('b').U16(2).U16(0xBEEF),
                 Wire().U8('i').U8('c').U8(2).U8(9).U8(10), Wire().U8('i').U8('c').U8(1).U8(9),
                 Wire().U8('i').U8('d').U8(4).Text("12345")}),
         {"Typing 3 bob 1", "FileOffer EFBE", "FileControl 9 10", "FileData 4 3132333435"}},
        {"file chunks",
         Concat({Wire().U8('B').U8('F').Append(chunkHeader).Text("abcd"), Wire().U8('B').U8('M').U8(2).Zeros(1197),
                 Wire().U8('B').U8('L').U8(2).Text("xyz")}),
         {"ChunkHeader 000700000000000000000007", "FirstChunk 7 61626364", "MiddleChunk 2 1197", "LastChunk 2 78797A"}},
        {"audio files report the first start only, update package",
         Concat({Wire().U8('R').U8(3).U32(2).Text("ab"), Wire().U8('R').U8(1).U32(1).Text("c"),
                 Wire().U8('U').U8(0).U32(1).Text("Z")}),
         {"AudioFilesDownloadStarted", "AudioFile 2 6162", "AudioFile 0 63", "UpdateDownloadStarted",
          "UpdatePackage 5A"}},
        {"envelopes: privacy, too short, hotspot login flag, handshake record",
         Concat({Wire().U8('Z').U8(0).U16(15).Text("OKs").Zeros(7).U8(1).U8(0).U8(0).U8(0).U8(2),
                 Wire().U8('Z').U8(0).U16(14).Text("OKs").Zeros(11),
                 Wire().U8('Z').U8(0).U16(8).Text("OKw").U8(5).U16(0).U16(77),
                 Wire().U8('Z').U8(0).U16(3).Text("HS!")}),
         {"Privacy 0 1", "Privacy 1 0", "Privacy 2 1", "Store.SetLoginFlag 77", "HandshakeRecord 485321"}},
        {"hotspot provider list",
         Wire().U8('w').U8(6).U16(static_cast<uint32_t>(ProviderList().size())).Append(ProviderList()),
         {"StoreLogo 300 474946 -", "Store.Add 300|Cafe|Cafe*,Bar|Coffee \xC3\xA9||Cafe.gif|7|1|user|pw|2|1",
          "RemoveProvider 301", "StoreLogo 302 4C 43", "Store.Replace 302|../x|||_._xc.gif|_._x.gif|1|1|||1|1"}},
        {"direct-path control",
         Concat({Wire().U8('V').U8(2).Text("D").U8(1), Wire().U8('V').U8(7).Text("P").U32(0x0100007F).U16(4000),
                 Wire().U8('V').U8(3).Text("P").U16(1), Wire().U8('V').U8(1).Text("Q")}),
         {"PeerPathResult 1", "PeerAddress 16777343 4000", "PeerAddress 0 0"}},
        {"audio records are sized by codec and handed on",
         Concat({Wire().U8('A').U8(0x84).Zeros(56), Wire().U8('A').U8(0xA2).Zeros(4 * 33 - 2 + 4),
                 Wire().U8('A').U8(0x80).Zeros(4)}),
         {"AudioData 132 56", "AudioData 162 134", "AudioData 128 4"}},
        {"add-on messages",
         Concat({Wire().U8('m').U8('T').U16(2).Text("NN"), Wire().U8('m').U8('L').U32(1).Text("x")}),
         {"AddonMessage 4E4E", "AddonMessage 78"}},
        {"zero-length items complete at once",
         Concat({Wire().U8('T').U8(0), Wire().U8('V').U8(0), Wire().U8('I').U8(0).U32(0), Wire().U8('Z').U8(0).U16(0),
                 Wire().U8('w').U8(6).U16(0), Wire().U8('m').U8('T').U16(0), Wire().U8('i').U8('a').U8(0),
                 Wire().U8('i').U8('d').U8(6), Wire().U8('R').U8(1).U32(0), TextCommand("WDR")}),
         {"HandshakeRecord -", "AddonMessage -", "FileData 6 -", "AudioFilesDownloadStarted", "AudioFile 0 -",
          "KeepAliveReply"}},
    };
    // Every parse builds its own parser and fakes, so no state passes from one case or cut to the
    // next. The trace names the case in failures raised inside the helper.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameEveryCut(c.stream, c.expected);
    }
}

// Nothing follows the message here, so a parser that completed empty items only when the next byte
// arrived would still be inside the chat. The longer streams could hide that, since their later
// bytes would push it on.
TEST(MessageParser, ZeroLengthItemNeedsNoFurtherBytes) {
    RecordingCallback log;
    FakeHost host(log);
    CMessageParser parser(&host, &host, kFrameSizes);
    Bytes chat = Wire().U8('I').U8(0).U32(0);
    ASSERT_TRUE(parser.Feed(chat.data(), chat.size()));
    EXPECT_EQ(parser.GetStage(), CMessageParser::STAGE_HEADER);
    // Two bytes are wanted: the type and the byte after it, which is a whole header with nothing
    // of it read yet.
    EXPECT_EQ(parser.GetMissing(), 2u);
}

// A refusal has to come from the header or the stated length alone, since the oversized cases send
// no body at all.
TEST(MessageParser, RefusalsEndTheSessionAndDoNothingElse) {
    MessageParserLimits limits;
    // Lowered so that 1001 is one past the limit, without needing a huge number to cross it.
    limits.update = 1000;
    struct Case {
        const char* name;
        Bytes stream;
    };
    // The first chunk states a length of 2, below the 3 its header already accounts for, so a
    // plain subtraction would wrap to a huge size. Stream 9 and transfer 9 have no size in the
    // fake host. An 's' message is valid inside an opened envelope, as in the privacy case above,
    // but not on its own.
    const std::vector<Case> cases = {
        {"unknown type", Wire().U8('x').U8(0).Get()},
        {"privacy message at top level", Wire().U8('s').U8(0).Zeros(20).Get()},
        {"file chunk of unknown sub-type", Wire().U8('B').U8('Q').Get()},
        {"'i' of unknown sub-type", Wire().U8('i').U8('z').U8(1).U8(0).Get()},
        {"'m' of unknown sub-type", Wire().U8('m').U8('Q').U16(0).Get()},
        {"first chunk shorter than its header", Wire().U8('B').U8('F').U8(0).U16(2).Zeros(9).Get()},
        {"last chunk of an unknown stream", Wire().U8('B').U8('L').U8(9).Text("abc").Get()},
        {"file data of an unknown transfer", Wire().U8('i').U8('d').U8(9).Text("abc").Get()},
        {"4 GiB chat", Wire().U8('I').U8(0).U32(0xFFFFFFFF).Get()},
        {"4 GiB add-on message", Wire().U8('m').U8('L').U32(0xFFFFFFF0).Get()},
        {"audio file over the limit", Wire().U8('R').U8(1).U32(0x7FFFFFFF).Get()},
        {"update over the limit", Wire().U8('U').U8(0).U32(1001).Get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Cut cut : {Cut::Whole, Cut::ByteByByte}) {
            // The session-ready command behind the bad message is bait: when fed whole it sits in
            // the same Feed, and a parser that skipped the bad part and went on would log
            // SessionReady.
            ParseRun run = Parse(Concat({c.stream, TextCommand("SD")}), cut, 0, &limits);
            EXPECT_FALSE(run.ok);
            // The streamed part is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(run.calls.empty()) << run.calls.front();
        }
    }
}

// Runs single text commands against a host whose two flags decide whether some of them count.
// Bodies that are unknown, cut short or out of place must be accepted and ignored, not refused.
TEST(MessageParser, TextCommands) {
    // Builds text from byte values, zeros included. A zero inside a plain literal would end the
    // string early, and a hex escape in front of letters such as "bob" would swallow the 'b' as
    // another digit.
    auto bytes = [](std::initializer_list<int> values) {
        std::string s;
        for (int v : values) s += static_cast<char>(v);
        return s;
    };
    struct Case {
        std::string body;
        // When false, contact status ("US") and service status ("SS") lines must report nothing.
        bool established;
        // When false, search results ("GR") and the end of a search ("GE") must report nothing.
        bool searching;
        std::vector<std::string> expected;
    };
    // Numbers are least significant byte first: 10, 0, 0, 1 is 10 + 16777216 = 16777226, and 0x39,
    // 0x30 is 12345. A "CS" without address bytes still reports, with 0 0. A "US" line without a
    // display name uses the id, and one without a network word reports network 2. "USN" fields
    // have length bytes, so "WIF" after a 4 is dropped as incomplete. In "SS" and "SBD" a last
    // byte of 0 means yes and is reported as 1.
    const std::vector<Case> cases = {
        {"Ring" + std::string(9, 'x') + bytes({2}) + "bob", true, true, {"IncomingCall 2 bob"}},
        {"Ring" + std::string(9, 'x'), true, true, {}},
        {"USUBAUTHreq1?+;?alice", true, true, {"AuthorizationRequest alice req1"}},
        {"USUBAUTHreq1alice", true, true, {}},
        {"USUBACKbob?+;?more", true, true, {"AuthorizationResult 0 bob"}},
        {"USUBACKbob", true, true, {"AuthorizationResult 0 bob"}},
        {"USUBNACKcarl?+;?", true, true, {"AuthorizationResult 1 carl"}},
        {"USN" + bytes({3, 3}) + "id1" + bytes({6}) + "ONLINE" + bytes({4}) + "WIFI" + bytes({0}),
         true,
         true,
         {"ContactStatus id1|id1|3|1|1|0"}},
        {"USN" + bytes({3, 3}) + "id1" + bytes({6}) + "ONLINE" + bytes({4}) + "WIF", true, true, {}},
        {"US" + bytes({1}) + "id2 ONLINE WIFI Natalie Smith", true, true, {"ContactStatus Natalie Smith|id2|1|1|1|0"}},
        {"US" + bytes({1}) + "id3 AWAY EDGE NATALIE", true, true, {"ContactStatus NATALIE|id3|1|3|4|0"}},
        // The display name does not change the status: "NATALIE" holds "NA".
        {"US" + bytes({1}) + "id5 ONLINE THREE_G NATALIE", true, true, {"ContactStatus NATALIE|id5|1|2|1|0"}},
        {"US" + bytes({1}) + "id6 DND BT Dan", true, true, {"ContactStatus Dan|id6|1|2|5|0"}},
        {"US" + bytes({1}) + "id4 ONLINE", true, true, {"ContactStatus id4|id4|1|2|1|0"}},
        {"US" + bytes({1}) + "id7 GSM_CALL GPRS", true, true, {"ContactStatus id7|id7|1|3|3|0"}},
        {"US" + bytes({1}) + "id8 HIDING CARRIER_PIGEON x", true, true, {"ContactStatus x|id8|1|5|7|0"}},
        {"US" + bytes({1}) + "id4 ONLINE", false, true, {}},
        {"US" + bytes({1}) + "nospace", true, true, {}},
        {"CS" + bytes({1, 3, 2, 7}) + "peer" + bytes({10, 0, 0, 1, 0x39, 0x30}),
         true,
         true,
         {"CallStatus 1 3 2 7 peer 16777226 12345"}},
        {"CS" + bytes({1, 3, 2, 7}) + "peer", true, true, {"CallStatus 1 3 2 7 peer 0 0"}},
        {"CS" + bytes({4, 5, 6}), true, true, {"CallStatus 4 5 6 0  0 0"}},
        {"CS" + bytes({4, 5}), true, true, {}},
        {"TXTHello:World: again", true, true, {"TextNotice Hello|World: again"}},
        {"TXTno colon", true, true, {}},
        {"WDR", true, true, {"KeepAliveReply"}},
        {"SD", true, true, {"SessionReady"}},
        {"UNREG", true, true, {}},
        {"REGISTERED", true, true, {}},
        {"test", true, true, {}},
        {"SS" + bytes({4, 1}) + "Skype", true, true, {"ServiceStatus Skype 4 0"}},
        {"SS" + bytes({4, 0}) + "Skype", true, true, {"ServiceStatus Skype 4 1"}},
        {"SS" + bytes({4, 0}) + "Skype", false, true, {}},
        {"SS" + bytes({4, 0}), true, true, {}},
        {"GR" + bytes({2}) + "id9 Ann Lee", true, true, {"SearchResult 2 id9|Ann Lee"}},
        {"GR" + bytes({2}) + "id9 Ann", true, false, {}},
        {"GE", true, true, {"SearchEnded", "SearchFinished"}},
        {"GE", true, false, {}},
        {"SBD" + bytes({6, 2, 0}), true, true, {"ServiceStateResult 6 2 1"}},
        {"SBD" + bytes({6, 2, 1}), true, true, {"ServiceStateResult 6 2 0"}},
        {"SBD" + bytes({6, 2}), true, true, {}},
        {"NOPE", true, true, {}},
    };
    // The host is built anew for each case because the end of a search clears its pending flag,
    // and an old log would mix into the comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        RecordingCallback log;
        FakeHost host(log);
        host.established = c.established;
        host.searchPending = c.searching;
        CMessageParser parser(&host, &host, kFrameSizes);
        Bytes stream = TextCommand(c.body);
        // Asserted for ignored bodies too: dropping a command must not end the session.
        ASSERT_TRUE(parser.Feed(stream.data(), stream.size()));
        EXPECT_EQ(log.Calls(), c.expected);
    }
}

// The two word readers follow different rules, so near misses are listed beside the real words.
TEST(MessageParser, StatusAndNetworkWords) {
    // "ONLINE_NA" gives 4 although it starts with "ONLINE", so the "NA" in it wins. Case matters,
    // and both the empty word and "busy" fall to 7.
    const std::pair<const char*, int> status[] = {{"AWAY", 4},       {"DND", 5},    {"INVISIBLE", 6}, {"NA", 4},
                                                  {"OFFLINE", 6},    {"ONLINE", 1}, {"SKYPEME", 1},   {"GSM_CALL", 3},
                                                  {"VELMO_CALL", 2}, {"", 7},       {"ONLINE_NA", 4}, {"busy", 7}};
    for (const auto& [word, code] : status) EXPECT_EQ(CMessageParser::ParseStatusWord(word), code) << word;
    // A known word counts at the start only: "WIFI6" is still 1, while "xWIFI" falls to 5 like an
    // unknown network.
    const std::pair<const char*, int> network[] = {{"UNKNOWN", 5}, {"EDGE", 3}, {"GPRS", 3},  {"BT", 2},
                                                   {"THREE_G", 2}, {"WIFI", 1}, {"xWIFI", 5}, {"WIFI6", 1}};
    for (const auto& [word, code] : network) EXPECT_EQ(CMessageParser::ParseNetworkWord(word), code) << word;
}
