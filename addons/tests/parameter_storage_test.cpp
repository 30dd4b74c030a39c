// The parameter store: name rules, icons fetched before a record goes on, and resolution.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "addons/cache_storage.h"
#include "addons/id_mapper.h"
#include "addons/parameter_storage.h"
#include "addons/tests/builders.h"
#include "foundation/file.h"
#include "foundation/strings.h"
#include "platform/fs/device_path.h"
#include "testing/support/http_test_server.h"
#include "testing/support/temp_root.h"

namespace {

using namespace addons_test;
using velmo::test::HttpReply;
using velmo::test::HttpRequest;

// The fixture plays both partners of the store: it receives finished records and answers lookups
// by name. Records may be finished on the download's thread, so they are collected under a lock
// and the tests wait for a number of them instead of reading the list directly.
class ParameterStorageTest : public ::testing::Test, public IParameterStorageCallback, public IParameterLookup {
protected:
    ParameterStorageTest()
        : server_([](const HttpRequest& request) {
              HttpReply reply;
              // The address alone decides the outcome: a target containing "missing" fails with
              // 404, and other targets get a body that repeats the target, so different icons have
              // different contents.
              if (request.target.find("missing") != std::string::npos) {
                  reply.status = 404;
                  reply.reason = "Not Found";
              } else {
                  reply.body = "png " + request.target;
              }
              return reply;
          }) {}

    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        ASSERT_EQ(MakeDirectory(u"\\Program Files\\"), LIB_OK);
        ASSERT_EQ(MakeDirectory(plat::fs::InstallFolder()), LIB_OK);
        cache_ = std::make_unique<CCacheStorage>(plat::fs::InstallFolder());
        ASSERT_TRUE(cache_->IsUsable());
        // The mapper is a shared instance, so names left by an earlier test could otherwise affect
        // the ones generated here.
        mapper_->Reset();
        // The fixture is passed twice, once as callback and once as lookup. The id 9 must match
        // the one GetMappedParameter answers for.
        store_ = std::make_unique<CParameterStorage>(9, cache_.get(), &downloader_, this, this);
    }
    void TearDown() override {
        // The store has to go here and not with the members: the lock, the condition and the list
        // are declared after it, so they would be destroyed before it while it could still call
        // back.
        store_.reset();
        mapper_->Release();
    }

    void OnParametersReady(void* record, uint32_t kind, const WString& path) override {
        std::lock_guard<std::mutex> guard(lock_);
        // Only the record's address is kept, for comparison; the record itself still belongs to
        // the test.
        ready_.push_back({record, kind, path});
        changed_.notify_all();
    }
    MediaChannelParameter* GetMappedParameter(uint32_t channelId, WStringView name) override {
        // Looks up by the name the add-on gave, not the generated one, and knows no other channel
        // than 9.
        return channelId == 9 ? store_->FindByGivenName(name) : nullptr;
    }

    struct Ready {
        void* record;
        uint32_t kind;
        WString path;
    };
    // Waits for at least this many records and returns a copy made under the lock. After 20
    // seconds it returns whatever has arrived, so callers must check the size themselves.
    std::vector<Ready> WaitReady(size_t count) {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ready_.size() >= count; });
        return ready_;
    }
    WString Url(const std::string& path) { return Utf8ToWide(server_.Url(path)); }
    // Goes through the same lookup as the store, so references are followed and a name that leads
    // nowhere gives an empty text.
    WString TextOf(const char16_t* name) { return ResolveParameterText(this, 9, GetMappedParameter(9, name)); }

    velmo::test::TempRoot root_;
    velmo::test::HttpTestServer server_;
    CMCDownloader downloader_;
    CIdMapper* mapper_ = CIdMapper::GetInstance();
    std::unique_ptr<CCacheStorage> cache_;
    std::unique_ptr<CParameterStorage> store_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Ready> ready_;
};

TEST_F(ParameterStorageTest, NamesFollowTheRulesAndTheNewestVersionReplaces) {
    MediaChannelDataInfo first;
    first.parameters = {Text(u"ignored", u"one"), Text(u"0", u"zero")};
    store_->ProcessData(first);
    MediaChannelDataInfo second;
    // The first parameter now has no name where the earlier record had "ignored". Both must end up
    // with the same generated name, because position and not the given name decides for it.
    second.parameters = {Text(u"", u"two"), Text(u"0", u"zero again")};
    store_->ProcessData(second);

    // The data's first parameter keeps one generated name across records: the newest replaces.
    EXPECT_EQ(first.parameters[0]->name, second.parameters[0]->name);
    EXPECT_EQ(TextOf(u"__FIXED_MC_LONG_DESC_PARAM0"), u"two");
    // A parameter named "0" (renamed by position here) or nothing never replaces: new name each time.
    MediaChannelClientCommandExecution run;
    run.command = Command(0, {Action(0, {Text(u"0", u"a"), Text(u"0", u"b"), Text(u"", u"c"), Text(u"kept", u"k1")})});
    store_->ProcessClientCommand(run);
    // The store renames parameters in place, so the generated names can be read from the record
    // after processing.
    auto& p = run.command->actions[0]->parameters;
    EXPECT_NE(p[0]->name, p[1]->name);
    EXPECT_NE(p[2]->name, u"");
    // FindParameter takes the generated name, unlike the lookup by given name that TextOf uses.
    EXPECT_EQ(store_->FindParameter(p[0]->name)->type, kParameterText);
    EXPECT_NE(store_->FindParameter(p[1]->name), nullptr);
    MediaChannelClientCommandExecution again;
    again.command = Command(0, {Action(0, {Text(u"kept", u"k2")})});
    store_->ProcessClientCommand(again);
    // An ordinary name such as "kept" maps to the same generated name in a later record, which is
    // how "k2" comes to replace "k1".
    EXPECT_EQ(again.command->actions[0]->parameters[0]->name, p[3]->name);
    EXPECT_EQ(TextOf(u"kept"), u"k2");

    // Icons: a name starting with "_" stays, any other gets a generated one.
    MediaChannelMessageInfo message;
    message.controls = {Image(u"i1"), Image(u"i2")};
    // The icons have empty addresses, so there is nothing to download and only the naming is
    // tested.
    static_cast<MediaChannelControlImage*>(message.controls[0])->parameter = Icon(u"_pic", u"");
    static_cast<MediaChannelControlImage*>(message.controls[1])->parameter = Icon(u"pic", u"");
    store_->ProcessMessage(message);
    EXPECT_EQ(static_cast<MediaChannelControlImage*>(message.controls[0])->parameter->name, u"_pic");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // name begins with the prefix.
    EXPECT_EQ(static_cast<MediaChannelControlImage*>(message.controls[1])->parameter->name.rfind(u"_ID_MAPPER_", 0),
              0u);
    EXPECT_NE(store_->FindParameter(u"_pic"), nullptr);
    // The five are the two data records, the two client commands and the message.
    EXPECT_EQ(WaitReady(5).size(), 5u);  // each record handed on at once: nothing to fetch
}

TEST_F(ParameterStorageTest, ARecordGoesOnOnceAfterItsIconsWhetherTheyComeOrFail) {
    // Nothing to fetch: at once, with an empty path.
    MediaChannelDataInfo plain;
    plain.parameters = {Text(u"", u"t")};
    store_->ProcessData(plain);
    auto ready = WaitReady(1);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].record, &plain);
    EXPECT_EQ(ready[0].kind, kRecordData);
    EXPECT_EQ(ready[0].path, u"");

    // The flag tells whether the fetch of the last icon in the list fails, which is what the path
    // handed on depends on.
    struct Case {
        const char* what;
        std::vector<std::string> icons;
        bool lastFails;
    };
    const Case cases[] = {
        {"two icons", {"/a.png", "/b.png"}, false},
        {"one missing", {"/c.png", "/missing.png"}, true},
        {"same address twice", {"/d.png", "/d.png"}, false},
    };
    // Counts the records handed on so far, starting with the plain one. Each case adds two, its
    // own record and a marker, so the first case ends at 3 and the third at 7.
    size_t expected = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MediaChannelDataInfo data;
        for (const auto& icon : c.icons) data.parameters.push_back(Icon(u"", Url(icon).c_str()));
        store_->ProcessData(data);
        ready = WaitReady(++expected);
        // A later record proves that this one was not handed on twice.
        MediaChannelDataInfo marker;
        store_->ProcessData(marker);
        ready = WaitReady(++expected);
        ASSERT_EQ(ready.size(), expected);
        // The record under test is next to last and the marker last: in the first case that is
        // indexes 1 and 2 of three.
        EXPECT_EQ(ready[expected - 2].record, &data);
        EXPECT_EQ(ready[expected - 2].kind, kRecordData);
        // In the case "one missing" the path is empty although "/c.png" arrived, because the last
        // icon failed.
        EXPECT_EQ(ready[expected - 2].path.empty(), c.lastFails);
        EXPECT_EQ(ready[expected - 1].record, &marker);
        for (const auto& icon : c.icons) {
            bool missing = icon.find("missing") != std::string::npos;
            // A failure does not undo its neighbour: "/c.png" stays in the cache while
            // "/missing.png" leaves no file.
            EXPECT_EQ(FileExists(cache_->GetFilePath(9, Url(icon))), !missing) << icon;
        }
    }
    // An icon already in the cache is not fetched again.
    size_t requests = server_.RequestCount();
    MediaChannelDataInfo cached;
    // "/a.png" was fetched by the first case for the same channel, so the record goes on with the
    // server's request count unchanged.
    cached.parameters = {Icon(u"", Url("/a.png").c_str())};
    store_->ProcessData(cached);
    ready = WaitReady(++expected);
    EXPECT_EQ(ready.back().record, &cached);
    EXPECT_EQ(server_.RequestCount(), requests);
}

TEST_F(ParameterStorageTest, MediaOfAPlayActionIsFetchedUnderItsAddress) {
    MediaChannelClientCommandExecution run;
    WString address = Url("/song.mp3");
    auto* media = Text(address.c_str(), u"");
    // The media parameter carries the address as its name and has an empty text. The store fetches
    // that address and hands on the cache path belonging to channel 9 and the address.
    run.command = Command(0, {Action(20, {Int(u"", 1), media})});
    store_->ProcessClientCommand(run);
    auto ready = WaitReady(1);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].kind, kRecordClientCommand);
    EXPECT_EQ(ready[0].path, cache_->GetFilePath(9, address));
    EXPECT_TRUE(FileExists(cache_->GetFilePath(9, address)));
}

TEST_F(ParameterStorageTest, ReferencesResolveAndCyclesResolveToNothing) {
    MediaChannelClientCommandExecution run;
    auto* argument = new MediaChannelParameterArgument();
    argument->name = u"arg";
    // The nested parameter has its own name, and the table below expects it to be found by "inner"
    // without going through "arg".
    argument->nested = Text(u"inner", u"nested text");
    // The references cover a chain (r2 to r1 to t), a reference to itself, a pair pointing at each
    // other and one to a name that does not exist.
    run.command = Command(0, {Action(0, {Text(u"t", u"target"), Reference(u"r1", u"t"), Reference(u"r2", u"r1"),
                                         Reference(u"self", u"self"), Reference(u"a", u"b"), Reference(u"b", u"a"),
                                         Reference(u"dangling", u"nowhere"), argument})});
    store_->ProcessClientCommand(run);
    struct Case {
        const char16_t* name;
        const char16_t* text;
        bool resolves;
    };
    const Case cases[] = {
        {u"t", u"target", true}, {u"r1", u"target", true}, {u"r2", u"target", true},  {u"self", u"", false},
        {u"a", u"", false},      {u"b", u"", false},       {u"dangling", u"", false}, {u"inner", u"nested text", true},
    };
    for (const Case& c : cases) {
        // Copies the name character by character into a narrow string, which works because the
        // names in the table are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        // A cycle has to end with null and an empty text, just like a dangling name, and must not
        // loop for ever.
        EXPECT_EQ(ResolveParameter(this, 9, GetMappedParameter(9, c.name)) != nullptr, c.resolves);
        EXPECT_EQ(TextOf(c.name), c.text);
    }
    // The kind is checked at the end of the chain: r2 leads to the text parameter itself, so
    // asking for an integer gives null.
    EXPECT_EQ(FindParameterOfKind(this, 9, u"r2", kParameterText), GetMappedParameter(9, u"t"));
    EXPECT_EQ(FindParameterOfKind(this, 9, u"r2", kParameterInt), nullptr);

    // A reference inside a control is replaced by a copy of what it names.
    MediaChannelMessageInfo message;
    auto* image = Image(u"img");
    image->parameter = Reference(u"", u"t");
    message.controls = {image};
    store_->ProcessMessage(message);
    // The parameter is read again through the image, because processing has put another object in
    // place of the reference.
    ASSERT_NE(image->parameter, nullptr);
    ASSERT_EQ(image->parameter->type, kParameterText);
    EXPECT_EQ(static_cast<MediaChannelParameterText*>(image->parameter)->text, u"target");
}

}  // namespace
