// The command executor: every action code, its checks, and the chat and screen subscriptions.
#include <gtest/gtest.h>

#include "addons/command_executor.h"
#include "addons/id_mapper.h"
#include "addons/tests/fake_services.h"
#include "foundation/file.h"
#include "platform/fs/device_path.h"
#include "testing/support/temp_root.h"

namespace {

using namespace addons_test;

// For a chat or a call, text is the contact and number the service kind; the log prints them in
// that order, as in "chat bob 7".
MediaChannelParameter* UserInfo(uint32_t number, const char16_t* text) {
    auto* u = new MediaChannelParameterUserInfo();
    u->number = number;
    u->text = text;
    return u;
}

// Wraps a list of actions as one parameter, the form in which a subscription action receives what
// it is to run later.
MediaChannelParameter* Actions(std::initializer_list<MediaChannelAction*> actions) {
    auto* p = new MediaChannelParameterAction();
    p->actions.assign(actions);
    return p;
}

// Only x is set, so the expected placement is "5px 0px shown": the other fields keep their
// defaults.
MediaChannelParameter* Disposition() {
    auto* p = new MediaChannelParameterDisposition();
    auto* layout = new AbsoluteLayoutStructure();
    layout->x = 5;
    p->disposition.layout.record = layout;
    return p;
}

// Each test gets fresh fakes and an executor working on them. The executor holds the address of
// fakes_, so it is declared after it and destroyed before it.
class CommandExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mapper is a shared instance that outlives a single test, so names mapped by an
        // earlier test are cleared first. TearDown releases what GetInstance handed out.
        mapper_->Reset();
        fakes_.Add(Text(u"t1", u"hello"));
        // "self" and the pair "ping" and "pong" never reach a value and must resolve to null,
        // while "toT1" reaches "hello" in one step.
        fakes_.Add(Reference(u"self", u"self"));
        fakes_.Add(Reference(u"ping", u"pong"));
        fakes_.Add(Reference(u"pong", u"ping"));
        fakes_.Add(Reference(u"toT1", u"t1"));
        // The parameter is called "C_img" but the control inside it "pic", so the log shows which
        // of the two names was used.
        fakes_.Add(ControlParameter(u"C_img", Image(u"pic")));
        fakes_.Add(Text(u"code", u"velmo.SendToServer('x')"));
    }
    void TearDown() override { mapper_->Release(); }

    // Takes ownership of the action and frees it on return, so an action can be passed only once.
    // The log is cleared first and returned as a copy, so it holds the effects of this action
    // alone.
    std::vector<std::string> Run(MediaChannelAction* action, uint32_t channel = 3) {
        std::unique_ptr<MediaChannelAction> owned(action);
        fakes_.log.clear();
        executor_.Execute(channel, *owned);
        return fakes_.log;
    }

    velmo::test::TempRoot root_;
    CIdMapper* mapper_ = CIdMapper::GetInstance();
    Fakes fakes_;
    CCommandExecutor executor_{&fakes_, nullptr};
};

TEST_F(CommandExecutorTest, EachCodeChecksItsParametersExactly) {
    // The name is mapped before the table is built because the first case uses it; the log must
    // show "score" again, not the generated name.
    WString generated = mapper_->MapName(u"score");
    struct Case {
        const char* what;
        MediaChannelAction* action;
        std::vector<std::string> log;
    };
    // An empty log means that the action was refused or had nothing to do. The first case sends
    // three parameters: the generated name turns back into "score", the nameless text stays as it
    // is, and the reference is replaced by what it stands for, t1=hello. The four chat cases show
    // which number forms count: a user info, an Int 7 and the text "7" are accepted, "seven" is
    // not. For the browser action the text "0" does not replace an Int. A reference that loops or
    // leads nowhere makes the whole action do nothing.
    Case cases[] = {
        {"send maps names back",
         Action(0, {Text(generated.c_str(), u"10"), Text(u"", u"b"), Reference(u"", u"toT1")}),
         {"SC @3 T:score=10 T:b T:t1=hello"}},
        {"send nothing", Action(0), {}},
        {"url asks first",
         Action(1, {Text(u"", u"http://x.test/")}),
         {"ask The add-on \"addon3\" wants to open http://x.test/", "browse http://x.test/"}},
        {"url needs a text", Action(1, {Int(u"", 1)}), {}},
        {"notify 2", Action(2, {Text(u"", u"a")}), {"CN2 @3 T:a"}},
        {"notify 3 without names", Action(3), {"CN3 @3"}},
        {"disposition", Action(5, {Text(u"", u"img"), Disposition()}), {"place img 5px 0px shown"}},
        {"disposition needs a disposition", Action(5, {Text(u"", u"img"), Text(u"", u"x")}), {}},
        {"chat by user info", Action(19, {UserInfo(7, u"bob")}), {"chat bob 7"}},
        {"chat by text and int", Action(19, {Text(u"", u"bob"), Int(u"", 7)}), {"chat bob 7"}},
        {"chat by text and digits", Action(19, {Text(u"", u"bob"), Text(u"", u"7")}), {"chat bob 7"}},
        {"chat by text and words", Action(19, {Text(u"", u"bob"), Text(u"", u"seven")}), {}},
        {"call asks first",
         Action(32, {UserInfo(9, u"+4412")}),
         {"ask The add-on \"addon3\" wants to call +4412", "call +4412 9"}},
        {"selected contact", Action(21, {Text(u"", u"who")}), {"store @3 U:1:alice"}},
        {"edit text", Action(22, {Text(u"", u"edit"), Text(u"", u"typed")}), {"store @3 T:typed=typed"}},
        {"edit text of nothing", Action(22, {Text(u"", u"none"), Text(u"", u"r")}), {}},
        {"scripts skip empty texts",
         Action(23, {Text(u"", u""), Text(u"", u";"), Reference(u"", u"code")}),
         {"script @3 velmo.SendToServer('x')"}},
        {"list selection", Action(24, {Text(u"", u"list"), Text(u"", u"sel")}), {"store @3 T:sel=id2"}},
        {"icons only",
         Action(25, {Icon(u"_ico", u"", 1), Text(u"", u"x"), Icon(u"_pic", u"", 0)}),
         {"icon @3 1 _ico", "icon @3 0 _pic"}},
        {"create by parameter", Action(26, {ControlParameter(u"c", Image(u"i"))}), {"create @3 C:c/i container 0"}},
        {"create by name", Action(26, {Text(u"", u"C_img")}), {"create @3 C:C_img/pic container 0"}},
        {"create by unknown name", Action(26, {Text(u"", u"nothing")}), {}},
        {"delete", Action(27, {Text(u"", u"img")}), {"delete @3 img"}},
        {"browser", Action(33, {Text(u"", u"web"), Int(u"", 0), Text(u"", u"<p>")}), {"browser @3 web html <p>"}},
        {"browser needs an int", Action(33, {Text(u"", u"web"), Text(u"", u"0"), Text(u"", u"<p>")}), {}},
        {"no action 4", Action(4, {Text(u"", u"x")}), {}},
        {"no action 28", Action(28, {Text(u"", u"x")}), {}},
        {"no action 34", Action(34, {Text(u"", u"x")}), {}},
        {"self reference", Action(0, {Reference(u"", u"self")}), {}},
        {"reference cycle", Action(19, {Reference(u"", u"ping")}), {}},
        {"dangling reference", Action(27, {Reference(u"", u"nowhere")}), {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.action), c.log);
    }
}

TEST_F(CommandExecutorTest, CallsAndAddressesNeedTheUserUnlessTheyChoseThem) {
    fakes_.agree = false;
    EXPECT_EQ(Run(Action(32, {UserInfo(9, u"+44")})),
              std::vector<std::string>{"ask The add-on \"addon3\" wants to call +44"});
    // One entry is the question alone; a second would be the browser opening in spite of the
    // refusal.
    EXPECT_EQ(Run(Action(1, {Text(u"", u"http://x/")})).size(), 1u);

    // A command the user chose runs without a question; a script it runs does not count as the user.
    fakes_.log.clear();
    MediaChannelActionList chosen = {Action(32, {UserInfo(1, u"bob")}), Action(1, {Text(u"", u"http://y/")})};
    executor_.ExecuteUserActions(3, chosen);
    // The user's answer is still set to no, so these two entries can appear only if no question
    // was put. The list stays with the test, which frees it below.
    EXPECT_EQ(fakes_.log, (std::vector<std::string>{"call bob 1", "browse http://y/"}));
    DeletePointerRange(chosen);

    // Nothing at all runs for an add-on that is not subscribed.
    fakes_.agree = true;
    EXPECT_TRUE(Run(Action(0, {Text(u"", u"x")}), 66).empty());
}

TEST_F(CommandExecutorTest, PlayMediaCopiesTheCachedFileAndPlaysIt) {
    ASSERT_EQ(MakeDirectory(u"\\Program Files\\"), LIB_OK);
    ASSERT_EQ(MakeDirectory(plat::fs::InstallFolder()), LIB_OK);
    // The cache is made after the install folder exists, since it is unusable when the folder is
    // missing.
    fakes_.cache = std::make_unique<CCacheStorage>(plat::fs::InstallFolder());
    WString url = u"http://127.0.0.1/a.mp3";
    // The file is put where the cache would look for this address under add-on 3, the channel Run
    // uses by default, so no download is needed.
    ASSERT_EQ(WriteToFile(fakes_.cache->GetFilePath(3, url), "ID3", 3, false), LIB_OK);
    // The copy keeps the cached file's name and gains the extension of the address, ".mp3".
    WString target = fakes_.cache->GetTempFolder() + CCacheStorage::GetFileName(3, url) + u".mp3";
    EXPECT_EQ(Run(Action(20, {Int(u"", 1), Text(url.c_str(), url.c_str())})),
              std::vector<std::string>{"play " + WideToUtf8(target) + " 1"});
    uint32_t size = 0;
    EXPECT_NE(ReadWholeFile(target, size), nullptr);
    EXPECT_EQ(size, 3u);
    // The server's name of the media comes back through the name mapper.
    WString generated = mapper_->MapName(url);
    // The text is empty here, so the file can be found only through the parameter's name once it
    // is mapped back to the address. The single entry is the playback.
    EXPECT_EQ(Run(Action(20, {Int(u"", 0), Text(generated.c_str(), u"")})).size(), 1u);
    // With no cached file for the address, nothing is played.
    EXPECT_TRUE(Run(Action(20, {Int(u"", 1), Text(u"http://127.0.0.1/missing.mp3", u"")})).empty());
}

TEST_F(CommandExecutorTest, ChatSubscribersRunInOrderForTheirOwnAddonOnly) {
    fakes_.log.clear();
    // The action is freed at the end of this statement, so the subscription must have kept its own
    // copy of the nested actions to run them at the event below. The first text, "r1", names the
    // parameter that will receive the contact.
    executor_.Execute(1, *std::unique_ptr<MediaChannelAction>(
                             Action(29, {Text(u"", u"r1"), Actions({Action(0, {Reference(u"", u"r1")})})})));
    executor_.Execute(2, *std::unique_ptr<MediaChannelAction>(
                             Action(29, {Text(u"", u"r2"), Actions({Action(0, {Reference(u"", u"r2")})})})));
    // For each subscriber the contact is stored before its actions run; otherwise the reference to
    // "r1" would find nothing to send. Add-on 1 finishes both steps before add-on 2 starts.
    executor_.OnChatEvent({1, u"bob", ChatEvent::kOpened, 0});
    EXPECT_EQ(fakes_.log,
              (std::vector<std::string>{"store @1 U:1:bob", "SC @1 U:1:bob", "store @2 U:1:bob", "SC @2 U:1:bob"}));

    // After unsubscribing, add-on 1 hears nothing; add-on 2 still does.
    executor_.DropChannel(1);
    fakes_.log.clear();
    executor_.OnChatEvent({1, u"carol", ChatEvent::kOpened, 0});
    EXPECT_EQ(fakes_.log, (std::vector<std::string>{"store @2 U:1:carol", "SC @2 U:1:carol"}));
}

TEST_F(CommandExecutorTest, FreeSpaceFiresOnceBelowItsThresholdAndTheChatKeepsItsPercent) {
    // The chat is opened before the subscription, so the executor already knows it when the
    // percentages arrive.
    executor_.OnChatEvent({1, u"bob", ChatEvent::kOpened, 0});
    executor_.Execute(4, *std::unique_ptr<MediaChannelAction>(
                             Action(31, {Text(u"", u"who"), Int(u"", 1), Text(u"", u"bob"), Int(u"", 276),
                                         Actions({Action(0, {Text(u"", u"full")})})})));  // 276 -> 20
    struct Step {
        uint32_t percent;
        std::vector<std::string> log;
    };
    // The events carry the occupied percent, the threshold is free space, and 276 counts as its
    // low byte: 276 - 256 = 20. At 80 exactly 20 is free, which is not below the threshold. At 81
    // only 19 is free and the actions run. At 95 the subscription has already fired, so nothing
    // happens.
    const Step steps[] = {
        {80, {}},
        {81, {"store @4 U:1:bob", "SC @4 T:full"}},
        {95, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.percent);
        fakes_.log.clear();
        executor_.OnChatEvent({1, u"bob", ChatEvent::kOccupied, step.percent});
        EXPECT_EQ(fakes_.log, step.log);
    }
    // The percent is kept with no subscriber left, until the chat closes.
    EXPECT_EQ(Run(Action(30, {Text(u"", u"bob"), Text(u"", u"1"), Text(u"", u"pct")}), 4),
              std::vector<std::string>{"store @4 I:95"});
    // Closing the chat discards its stored percent, so the same query that gave 95 a moment ago
    // now stores nothing.
    executor_.OnChatEvent({1, u"bob", ChatEvent::kClosed, 0});
    EXPECT_TRUE(Run(Action(30, {Text(u"", u"bob"), Int(u"", 1), Text(u"", u"pct")}), 4).empty());
}

TEST_F(CommandExecutorTest, ScreenChangesRunTheLatestRegistrationOfEachAddon) {
    MediaChannelActionList first = {Action(0, {Text(u"", u"old")})};
    MediaChannelActionList second = {Action(0, {Text(u"", u"new")})};
    // A handler that registers again while it runs.
    MediaChannelActionList again = {Action(0, {Text(u"", u"b")})};
    // Add-on 5 registers twice and the second list replaces the first, so "old" must never appear
    // in the log.
    executor_.SetScreenChangeActions(5, first);
    executor_.SetScreenChangeActions(5, second);
    executor_.SetScreenChangeActions(6, again);
    fakes_.log.clear();
    executor_.OnScreenChange();
    EXPECT_EQ(fakes_.log, (std::vector<std::string>{"SC @5 T:new", "SC @6 T:b"}));
    // Removing add-on 5 leaves the registration of add-on 6 in place, and that one runs again:
    // unlike the free space subscription, it is not used up by firing.
    executor_.RemoveScreenChangeActions(5);
    fakes_.log.clear();
    executor_.OnScreenChange();
    EXPECT_EQ(fakes_.log, (std::vector<std::string>{"SC @6 T:b"}));
    // Registering did not hand over the lists, so the test frees all three itself.
    DeletePointerRange(first);
    DeletePointerRange(second);
    DeletePointerRange(again);
}

}  // namespace
