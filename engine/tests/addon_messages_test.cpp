// Add-on messages from the server: the sample add-ons of testing/addons arrive as the trees their
// descriptions give, and cut, deep, unknown or lying messages give nothing and harm nothing.
#include <gtest/gtest.h>

#include <functional>

#include "engine/addon_reader.h"
#include "engine/media_channels_info.h"
#include "engine/tests/sample_trees.h"
#include "engine/tests/session_fixture.h"
#include "testing/service/client_objects.h"
#include "testing/service/features.h"

using engine_test::DescribeRecord;
using engine_test::ExpectedRecords;
using engine_test::SessionTest;
using velmo::service::Bytes;
using velmo::service::SampleNode;
using velmo::test::WaitUntil;

namespace {

// A failed load marks the test as failed with the loader's message but does not stop it, since a
// fatal assertion cannot be used in a function that returns a value.
std::vector<SampleNode> Sample(const std::string& name) {
    std::vector<SampleNode> forms;
    std::string error;
    EXPECT_TRUE(velmo::service::LoadSample(velmo::service::SampleFolder() + "/" + name, forms, error)) << error;
    return forms;
}

// Records as lines; the records are deleted as the main program would.
class RecordSink : public IAddonMessageSink {
public:
    std::vector<std::string> lines;
    void OnSubscribeResult(uint16_t id, int result, const WString& text) override {
        lines.push_back("SubscribeResult " + std::to_string(id) + " " + std::to_string(result) + " " +
                        engine_test::Narrow(text));
    }
    void OnMessage(MediaChannelMessageInfo* m) override { Take(m); }
    void OnChannelAdded(MediaChannelInfo* c) override { Take(c); }
    void OnChannelData(MediaChannelDataInfo* d) override { Take(d); }
    void OnNoMessage(uint16_t id) override { lines.push_back("NoMessage " + std::to_string(id)); }
    void OnTrackingStart(uint8_t period) override { lines.push_back("TrackingStart " + std::to_string(period)); }
    void OnTrackingStop() override { lines.push_back("TrackingStop"); }
    void OnCommand(MediaChannelClientCommandExecution* x) override { Take(x); }

private:
    // The description is taken first, because the record is gone after the delete; the line keeps
    // only text. As a template it picks the description for each record type and deletes through
    // that same type.
    template <typename Record>
    void Take(Record* record) {
        lines.push_back(DescribeRecord(*record));
        delete record;
    }
};

// Runs one payload through the reader alone, without engine or connection, and returns the lines
// in the order the sink was called. An empty result means that nothing was handed on.
std::vector<std::string> Read(const Bytes& payload) {
    RecordSink sink;
    // These tests compare the entries handed on, which a cut message hands on too.
    (void)addon_wire::ReadServerMessage(payload.data(), static_cast<uint32_t>(payload.size()), sink);
    return sink.lines;
}

// The payload and the expected lines both come from the same tree, so a form added to one of these
// sample files is tested without a change here.
TEST(AddonReaderTest, EverySampleFormReadsAsItsTree) {
    for (const char* name : {"weather.addon", "parameters.addon"}) {
        for (const SampleNode& form : Sample(name)) {
            SCOPED_TRACE(std::string(name) + " " + form.text);
            EXPECT_EQ(Read(velmo::service::EncodeSampleMessage(form)), ExpectedRecords(form));
        }
    }
}

TEST(AddonReaderTest, CutMessagesGiveOnlyTheEntriesReadWhole) {
    for (const SampleNode& form : Sample("weather.addon")) {
        const Bytes whole = velmo::service::EncodeSampleMessage(form);
        const std::vector<std::string> expected = ExpectedRecords(form);
        // The end of the first announcement: the longest cut that still yields exactly it.
        size_t firstEntryEnd = whole.size();
        // Tries each proper prefix, from no bytes to one byte short of the whole; the uncut
        // message is the previous test's matter.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
            const auto lines = Read(part);
            if (form.text == "NC") {
                // Entry by entry: a cut inside the second leaves the first.
                ASSERT_LE(lines.size(), 1u) << "cut at " << cut;
                if (!lines.empty()) {
                    EXPECT_EQ(lines[0], expected[0]);
                    // Keeps the smallest cut that gave an entry. It stays at the full size if none
                    // did, which the check after the loop looks for.
                    firstEntryEnd = std::min(firstEntryEnd, cut);
                }
            } else {
                // The other forms are one record each, so even a message that lacks just its last
                // byte must give nothing.
                ASSERT_TRUE(lines.empty()) << form.text << " cut at " << cut;
            }
        }
        if (form.text == "NC") {
            // Without this check, a reader that dropped each cut \"NC\" message entirely would
            // pass the loop, since no lines at all also satisfies the limit of one.
            EXPECT_LT(firstEntryEnd, whole.size());
        }
    }
}

TEST(AddonReaderTest, HostileTreesAndCodesGiveNothing) {
    // Builds a well-formed message, so depth alone decides the outcome. Each level takes four
    // bytes, kind 12 and an empty name: depth 20 gives 8 + 80 + 9 = 97 bytes, depth 100000 gives
    // 400017. A reader that recursed once per level without a limit could run out of stack on the
    // second.
    auto argumentsDeep = [](int depth) {
        Bytes b = {'C', 'D', 1, 0, 1, 0, 0, 1};  // channel 1, revision 1, no commands, one parameter
        for (int i = 0; i < depth; ++i) b.insert(b.end(), {12, 0, 0, 0});
        b.insert(b.end(), {0, 0, 0, 0, 7, 0, 0, 0, 0});  // an int, then no controls
        return b;
    };
    // The last field counts the lines in the sink, so callbacks without a record object, such as
    // the one for no message waiting, count as well.
    struct Case {
        const char* name;
        Bytes payload;
        size_t records;
    };
    // The lying counts are far beyond the data: the text claims 0xFFFF, or 65535, units with one
    // byte left, and the list claims 255 entries with none following. The last two rows are valid
    // and show that short messages are not refused for their size.
    const Case cases[] = {
        {"nesting within the limit", argumentsDeep(20), 1},
        {"nesting beyond the limit", argumentsDeep(100000), 0},
        {"a text that claims more than there is", {'N', 'C', 1, 0, 1, 0, 0, 1, 0, 0, 0xFF, 0xFF, 'x'}, 0},
        {"a list count beyond the bytes", {'M', 'D', 1, 0, 2, 0, 0xFF}, 0},
        {"an unknown code", {'Z', 'Z', 1, 0}, 0},
        {"no code", {'C'}, 0},
        {"no message waiting", {'N', 'N', 5, 0}, 1},
        {"position reports", {'C', 'R', 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.payload).size(), c.records);
    }
}

// Keeps a description of every add-on record it gets.
class AddonCallback : public engine_test::RecordingCallback {
public:
    void OnMediaChannelAdded(MediaChannelInfo* c) override { Take(c); }
    void OnMediaChannelData(MediaChannelDataInfo* d) override { Take(d); }
    void OnMediaChannelMessage(MediaChannelMessageInfo* m) override { Take(m); }
    void OnMediaChannelCommand(MediaChannelClientCommandExecution* x) override { Take(x); }

private:
    // The callback owns the record, as the sink above does. The line joins the other recorded
    // calls, where its first word lets Records() find it.
    template <typename Record>
    void Take(Record* record) {
        Add(DescribeRecord(*record));
        delete record;
    }
};

class AddonDeliveryTest : public SessionTest {
protected:
    // Each test starts with alice logged in. A fatal failure here makes gtest skip the test body,
    // so no test runs without a session.
    void SetUp() override {
        SessionTest::SetUp();
        engine.reset(NewMessagingEngine(&callback));
        ASSERT_EQ(engine->Initialize(Params()), 0);
        engine->Connect(u"alice", u"Alice", u"secret1");
        ASSERT_TRUE(WaitFor("LoggedIn"));
    }
    void TearDown() override {
        // The engine is stopped and destroyed while the callback it points to still exists.
        engine->Shutdown();
        engine.reset();
    }
    // Counts over all calls since the start, not just new ones. To wait for a second login a
    // caller must therefore ask for two; asking for one would succeed at once on the first.
    bool WaitFor(const std::string& line, size_t times = 1) {
        return WaitUntil([&] {
            const auto calls = callback.Calls();
            return static_cast<size_t>(std::count(calls.begin(), calls.end(), line)) >= times;
        });
    }
    // The records among the calls, in order.
    std::vector<std::string> Records() {
        // Drops session lines such as \"LoggedIn\". The prefixes must match at the start of the
        // line and exclude one another, so a call is added at most once.
        std::vector<std::string> records;
        for (const std::string& call : callback.Calls()) {
            for (const char* prefix : {"channel ", "data ", "message ", "command ", "SubscribeResult "}) {
                if (call.rfind(prefix, 0) == 0) records.push_back(call);
            }
        }
        return records;
    }

    // Declared before the engine, and so destroyed after it, because the engine holds its address.
    AddonCallback callback;
    std::unique_ptr<IMessagingEngine> engine;
};

TEST_F(AddonDeliveryTest, SampleAddonsArriveAsTheirTreesAndMessagesAreAcknowledged) {
    // Collects the lines of both files, because Records() also covers everything received since
    // login.
    std::vector<std::string> expected;
    for (const char* name : {"weather.addon", "parameters.addon"}) {
        for (const SampleNode& form : Sample(name)) {
            for (const std::string& line : ExpectedRecords(form)) expected.push_back(line);
        }
        ASSERT_TRUE(service.GetFeatures().SendSample("alice", velmo::service::SampleFolder() + "/" + name));
    }
    // Waiting for at least the expected number lets a surplus record end the wait too; the
    // comparison below then reports it.
    ASSERT_TRUE(WaitUntil([&] { return Records().size() >= expected.size(); }));
    EXPECT_EQ(Records(), expected);
    // The message was acknowledged with its channel and id.
    const std::string receipt("MR\x2D\x01\x07\x00\x00\x00", 8);
    // The receipt travels back to the service, so it needs a wait of its own. It holds channel 301
    // as 2D 01 and id 7 in four bytes, 8 bytes in all, which needs no padding to a multiple of
    // four.
    EXPECT_TRUE(WaitUntil([&] {
        const auto bodies = service.GetFeatures().AddonBodies("alice");
        return std::find(bodies.begin(), bodies.end(), receipt) != bodies.end();
    }));
}

TEST_F(AddonDeliveryTest, CutOrUnknownAddonMessagesAreDroppedAndTheSessionGoesOn) {
    const std::vector<SampleNode> weather = Sample("weather.addon");
    const SampleNode& data = weather[1];
    // The test relies on the second form being the channel data; this stops it if the sample file
    // is reordered.
    ASSERT_EQ(data.text, "CD");
    const Bytes whole = velmo::service::EncodeSampleMessage(data);
    auto& features = service.GetFeatures();
    features.SendAddonPayload("alice", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    features.SendAddonPayload("alice", Bytes{'Z', 'Z', 1, 2, 3});
    // The whole message goes last as a marker: the session delivers in order, so once its record
    // is there the two before it have been dealt with, and exactly one record proves they gave
    // none.
    features.SendAddonPayload("alice", whole);
    ASSERT_TRUE(WaitUntil([&] { return !Records().empty(); }));
    EXPECT_EQ(Records(), ExpectedRecords(data));
    const auto calls = callback.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ConnectionLost"), 0);

    // A message kind the client does not know ends the session; the next one works.
    features.SendRaw("alice", Bytes{'q', 'q', 0});
    ASSERT_TRUE(WaitFor("ConnectionLost"));
    // Nothing here calls Connect again: the engine has to log in by itself after the loss. The
    // first login is still in the list, hence the count of two.
    ASSERT_TRUE(WaitFor("LoggedIn", 2));
    features.SendAddonPayload("alice", whole);
    // One record from before the loss and one from after it, as the callback keeps its calls
    // across sessions.
    EXPECT_TRUE(WaitUntil([&] { return Records().size() == 2; }));
}

// The add-on manager as the engine sees it at login: two channels with their revisions. A count
// above two stands for channels removed between the count and their reading.
class TwoChannels : public IMediaChannelsInfo {
public:
    // The values show byte order and range: 301 goes as 2D 01, 0x1234 as 34 12, and 0xFFFF is the
    // largest revision that 16 bits hold.
    TwoChannels() {
        channels_[0].channelId = 301;
        channels_[0].revision = 2;
        channels_[1].channelId = 0x1234;
        channels_[1].revision = 0xFFFF;
    }
    uint16_t GetChannelCount() override { return reportedCount; }
    // Checks against the two real entries and not against reportedCount, so index 2 gives null
    // even when the count is 3.
    MediaChannelDescription* GetChannel(uint16_t index) override { return index < 2 ? &channels_[index] : nullptr; }
    // From here on the members answer like a manager that has nothing stored.
    MediaChannelDescription* FindChannel(uint16_t) override { return nullptr; }
    CMediaBaseControl* FindControl(uint16_t, const WString&) override { return nullptr; }
    CMediaBaseControl* CreateControl(uint16_t, MediaChannelControl*) override { return nullptr; }
    void DeleteControl(uint16_t, const WString&) override {}
    MediaChannelDataInfo* FindChannelContent(uint16_t) override { return nullptr; }
    MediaChannelImages* FindChannelImages(uint16_t) override { return nullptr; }
    uint16_t GetListedCount() override { return 0; }
    bool IsSubscribed(uint16_t) override { return false; }
    CCacheStorage* GetCacheStorage() override { return nullptr; }
    MediaChannelParameter* GetMappedParameter(uint16_t, const WString&) override { return nullptr; }
    void StoreParameter(uint16_t, MediaChannelParameter*) override {}
    CCommandStorage* GetCommandStorage(uint16_t) override { return nullptr; }
    CMediaChannelViewManager* GetViewManager() override { return nullptr; }
    void OnChannelAdded(MediaChannelDescription*) override {}
    void OnChannelContent(MediaChannelDataInfo*) override {}
    void OnChannelMessage(MediaChannelMessageInfo*) override {}
    void OnClientCommand(MediaChannelClientCommandExecution*) override {}
    int MarkSubscribed(uint16_t) override { return 0; }
    bool MarkUnsubscribed(uint16_t) override { return false; }

    uint16_t reportedCount = 2;

private:
    MediaChannelDescription channels_[2];
};

TEST_F(SessionTest, ChannelListGoesAtLoginAndRequestsReachTheService) {
    // Declared before the client, which gets its address through the parameters, so that it
    // outlives the client.
    TwoChannels channels;
    auto params = Params();
    params.channelList = &channels;
    auto client = StartClient(params);
    client->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(client->WaitFor("LoggedIn"));
    auto bodies = [&] { return service.GetFeatures().AddonBodies("alice"); };
    auto has = [&](std::string body) {
        // The body is a copy, so padding it leaves the caller's string alone. For example 17 bytes
        // become (17 + 3) / 4 * 4 = 20, while 12 stay 12.
        body.resize((body.size() + 3) / 4 * 4, '\0');  // sealed bodies arrive padded to four
        return WaitUntil([&] {
            const auto all = bodies();
            return std::find(all.begin(), all.end(), body) != all.end();
        });
    };
    // The count 2, then id and revision for each channel. The length 12 is given because the
    // literal contains zero bytes, at the first of which the string would otherwise end.
    EXPECT_TRUE(has(std::string("US\x02\x00\x2D\x01\x02\x00\x34\x12\xFF\xFF", 12)));

    // Subscribing is confirmed (result 0, no text); asking for a message when none waits is
    // answered with "none".
    client->engine->SubscribeMediaChannel(301, 1, u"me", u"pw");
    // The blank at the end belongs to the line: the empty result text follows it.
    EXPECT_TRUE(client->WaitFor("SubscribeResult 301 0 "));
    client->engine->RequestMediaChannelMessage(301, 0);
    EXPECT_TRUE(client->WaitFor("ChannelNoMessage 301"));
    std::vector<MediaChannelParameter*> objects = {new MediaChannelParameterInt};
    client->engine->SendMediaChannel(301, objects);
    // The engine takes the objects out of the vector, so the test has nothing left to delete.
    EXPECT_TRUE(objects.empty());
    // Code, channel and count take 5 bytes, the unnamed argument around the object 4, and the
    // unnamed int with value 0 another 8, which makes 17.
    EXPECT_TRUE(has(std::string("SC\x2D\x01\x01\x0C\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 17)));
    Stop(*client);
}

// A channel removed while the login lists them is left out of the list, not sent as channel 0.
TEST_F(SessionTest, ChannelRemovedWhileListedAtLoginIsLeftOut) {
    TwoChannels channels;
    // The engine is told of three channels but gets null for the third.
    channels.reportedCount = 3;
    auto params = Params();
    params.channelList = &channels;
    auto client = StartClient(params);
    client->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(client->WaitFor("LoggedIn"));
    std::string expected("US\x02\x00\x2D\x01\x02\x00\x34\x12\xFF\xFF", 12);
    expected.resize((expected.size() + 3) / 4 * 4, '\0');  // sealed bodies arrive padded to four
    std::string list;                                      // the channel list: the add-on body that begins "US"
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& body : service.GetFeatures().AddonBodies("alice"))
            if (body.rfind("US", 0) == 0) list = body;
        return !list.empty();
    }));
    // Comparing the whole body also checks the count in it, which must be 2 and not the reported
    // 3. A third entry would make the list 16 bytes long instead of 12.
    EXPECT_EQ(list, expected);
    Stop(*client);
}

// Every kind of object a client sends reaches the service as the same object, read the server's way.
TEST_F(SessionTest, ClientObjectsOfEveryKindReachTheServiceAsSent) {
    auto client = StartClient();
    client->engine->Connect(u"alice", u"Alice", u"secret1");
    ASSERT_TRUE(client->WaitFor("LoggedIn"));
    struct Case {
        const char* kind;
        std::function<MediaChannelParameter*()> make;
        std::string expected;  // as the service describes it, inside the wrapping argument
    };
    // Returns the base pointer, so that each lambda below yields the type its row needs, whichever
    // kind it creates.
    auto named = [](MediaChannelParameter* p, const char16_t* name) {
        p->name = name;
        return p;
    };
    const Case cases[] = {
        {"int",
         [&] {
             auto* p = new MediaChannelParameterInt;
             // The service prints the 32 bits as unsigned, so -2 appears as 4294967294.
             p->value = -2;
             return named(p, u"n");
         },
         "0 \"n\" 4294967294"},
        {"text",
         [&] {
             auto* p = new MediaChannelParameterText;
             // The second character lies outside the 16-bit range: a surrogate pair here, the four
             // UTF-8 bytes f0 9f 98 80 at the service.
             p->text = u"h\u00e9 \U0001F600";
             return named(p, u"t");
         },
         "1 \"t\" \"h\xc3\xa9 \xf0\x9f\x98\x80\""},
        {"reference",
         [&] {
             auto* p = new MediaChannelParameterReference;
             p->text = u"other";
             return named(p, u"r");
         },
         "3 \"r\" \"other\""},
        {"icon",
         [&] {
             auto* p = new MediaChannelParameterIcon;
             // The zero at the end shows that the image is measured by its count and not ended by
             // a zero byte.
             p->image = {0x89, 'P', 0};
             return named(p, u"i");
         },
         "2 \"i\" 895000"},
        {"binary",
         [&] {
             auto* p = new MediaChannelParameterBinary;
             p->data = {1, 2, 0xFE};
             return named(p, u"b");
         },
         "11 \"b\" 0102fe"},
        {"channel disposition",
         [&] {
             auto* p = new MediaChannelParameterDisposition;
             auto* channel = new ChannelContainerInfo;
             channel->channelId = 301;
             p->disposition.container.kind = kContainerAddon;
             p->disposition.container.record = channel;
             auto* layout = new AbsoluteLayoutStructure;
             // The service lists these as height, width, height, x, y, y, width: 40 30 40 1 2 2
             // 30. The x flag alone gives percent 10 and flags 8.
             layout->x = 1;
             layout->y = 2;
             layout->width = 30;
             layout->height = 40;
             layout->xPercent = true;
             p->disposition.layout.kind = kLayoutAbsolute;
             p->disposition.layout.record = layout;
             p->disposition.hidden = true;
             return named(p, u"d");
         },
         "4 \"d\" container 3 channel 301 hidden 1 layout 0 at 40 30 40 1 2 2 30 percent 10 flags 8"},
        {"chat disposition",
         [&] {
             auto* p = new MediaChannelParameterDisposition;
             auto* chat = new ChatContainerInfo;
             auto* inner = new MediaChannelParameterInt;
             inner->value = 7;
             chat->parameter = named(inner, u"c");
             chat->flag = true;
             // 513 is 0x0201, two different bytes, so a swapped order would show up as 258.
             chat->number = 513;
             p->disposition.container.kind = kContainerChat;
             p->disposition.container.record = chat;
             // The menu layout needs no record: its kind is the last thing sent.
             p->disposition.layout.kind = kLayoutMenu;
             return named(p, u"d");
         },
         "4 \"d\" container 2 (0 \"c\" 7) flag 1 number 513 hidden 0 layout 4"},
        {"argument",
         [&] {
             auto* p = new MediaChannelParameterArgument;
             auto* inner = new MediaChannelParameterText;
             inner->text = u"x";
             p->nested = named(inner, u"in");
             return named(p, u"arg");
         },
         "12 \"arg\" (1 \"in\" \"x\")"},
        {"name only", [&] { return named(new MediaChannelParameterUserInfo, u"u"); }, "9 \"u\""},
    };
    // Reads all bodies afresh on each call and keeps only the \"SC\" ones, since the list also
    // holds other add-on messages. One that cannot be read fails the test and is left out of the
    // result.
    auto sent = [&] {
        std::vector<velmo::service::ClientMessage> messages;
        for (const std::string& body : service.GetFeatures().AddonBodies("alice")) {
            if (body.rfind("SC", 0) != 0) continue;
            const auto message = velmo::service::ReadClientMessage(body);
            EXPECT_TRUE(message) << "the service cannot read an \"SC\" body of " << body.size() << " bytes";
            if (message) messages.push_back(*message);
        }
        return messages;
    };
    size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<MediaChannelParameter*> objects = {c.make()};
        client->engine->SendMediaChannel(301, objects);
        ++count;
        // Waits for exactly one more message before the next object is sent, so the last entry
        // belongs to this row.
        ASSERT_TRUE(WaitUntil([&] { return sent().size() == count; }));
        const velmo::service::ClientMessage message = sent().back();
        EXPECT_EQ(message.first, 301);
        ASSERT_EQ(message.objects.size(), 1u);
        // Whatever is not an argument goes wrapped in one with an empty name.
        const std::string expected = c.expected.rfind("12 ", 0) == 0 ? c.expected : "12 \"\" (" + c.expected + ")";
        // The int row, for example, must arrive as 12 \"\" (0 \"n\" 4294967294), while the
        // argument row is compared as it stands.
        EXPECT_EQ(velmo::service::Describe(message.objects[0]), expected);
    }
    Stop(*client);
}

}  // namespace
