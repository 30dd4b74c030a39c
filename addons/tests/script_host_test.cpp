// The script host and the script object, driven by scripts against recording fakes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "addon_model/clone.h"
#include "addons/id_mapper.h"
#include "addons/script_host.h"
#include "addons/script_services.h"
#include "addons/tests/builders.h"
#include "addons/tests/fake_services.h"
#include "addons/velmo_code_object.h"
#include "foundation/file.h"
#include "foundation/strings.h"
#include "platform/fs/device_path.h"
#include "testing/support/http_test_server.h"
#include "testing/support/temp_root.h"

namespace {

using namespace addons_test;

// Scripts run in a real host, while the fakes supply the parameters, controls and lists they name
// and write each effect as a line of text. A test therefore compares log lines, or looks at the
// fakes' lists afterwards. Each run is framed by a line switching redraw off and one switching it
// on.
class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names are short because scripts refer to them: "t1" is a text and so not a contact,
        // "n1" a number, "u7" the contact bob with number 7, and "r7" a reference that must lead
        // to that contact.
        fakes_.Add(Text(u"t1", u"hello"));
        fakes_.Add(Int(u"n1", 42));
        auto* bob = new MediaChannelParameterUserInfo();
        bob->name = u"u7";
        bob->number = 7;
        bob->text = u"bob";
        fakes_.Add(bob);
        fakes_.Add(Reference(u"r7", u"u7"));
        fakes_.Add(Icon(u"ico", u"http://127.0.0.1/i.png", 1));
        auto* acts = new MediaChannelParameterAction();
        acts->name = u"acts";
        // Calls that take actions by parameter name use "acts". Its single action makes it easy to
        // check that a command built from it received one.
        acts->actions = {Action(0, {Text(u"", u"menu-ran")})};
        fakes_.Add(acts);
        auto* dispositionParameter = new MediaChannelParameterDisposition();
        dispositionParameter->name = u"place";
        fakes_.Add(dispositionParameter);
        auto* image = Image(u"img");
        image->disposition.layout.kind = kLayoutAbsolute;
        auto* layout = new AbsoluteLayoutStructure();
        layout->x = 10;
        layout->width = 50;
        // With this flag the width of 50 reads as "50%" in a script, while x, which has no such
        // flag set, reads as "10".
        layout->widthPercent = true;
        image->disposition.layout.record = layout;
        // The fakes' map takes ownership of the raw pointer here.
        fakes_.controls[u"img"].reset(image);
        auto* menu = new MediaChannelControlMenu();
        menu->name = u"menu";
        // The layout is of the menu kind and no record is attached, and a script asking for this
        // control's disposition gets null.
        menu->disposition.layout.kind = kLayoutMenu;
        fakes_.controls[u"menu"].reset(menu);
        // A list of each kind, each with one item named by its id (its last parameter).
        auto* item = new MediaChannelControlText();
        // The id sits at a different index in each kind of item: 1 in a text item, 2 in an icon
        // item and 3 in the extended icon item. The host has to pick the right one for each list.
        item->parameters[1] = Text(u"id", u"i2");
        auto* list = new MediaChannelControlList();
        list->name = u"list";
        list->items = {item};
        fakes_.controls[u"list"].reset(list);
        auto* iconItem = new MediaChannelIconListItem();
        iconItem->parameters[2] = Text(u"id", u"i3");
        auto* icons = new MediaChannelControlIconList();
        icons->name = u"icons";
        icons->items = {iconItem};
        fakes_.controls[u"icons"].reset(icons);
        auto* wideItem = new MediaChannelIconListItemEx();
        // Here the id is a reference, so the item answers to "hello", the text of "t1", and not to
        // "t1" itself.
        wideItem->parameters[3] = Reference(u"id", u"t1");  // "hello"
        auto* wide = new MediaChannelControlIconListEx();
        wide->name = u"wide";
        wide->items = {wideItem};
        fakes_.controls[u"wide"].reset(wide);
        auto* pictureControl = new MediaChannelParameterControl();
        pictureControl->name = u"C_img";
        // The parameter "C_img" wraps a control with a name of its own; UpdateControlData gives it
        // a new one, as in "C:copy/shown".
        pictureControl->control = Image(u"template");
        fakes_.Add(pictureControl);

        // Comes last, so the parameters and controls are in place before the host starts.
        ASSERT_TRUE(host_.Initialize(&fakes_));
    }

    // Runs a script for channel 3; the log lines between the redraw switches.
    std::vector<std::string> Run(const char16_t* script, bool* ok = nullptr) {
        // Cleared on each run, so the returned lines belong to this script alone.
        fakes_.log.clear();
        bool result = host_.Execute(3, script);
        if (ok) *ok = result;
        std::vector<std::string> inner(fakes_.log.begin(), fakes_.log.end());
        // Both redraw lines are required even when the script fails or does not parse.
        EXPECT_GE(inner.size(), 2u);
        // The check above does not stop the test, so this guard keeps a short log from being cut
        // with invalid iterators.
        if (inner.size() >= 2) {
            EXPECT_EQ(inner.front(), "redraw off @3");
            EXPECT_EQ(inner.back(), "redraw on @3");
            inner = std::vector<std::string>(inner.begin() + 1, inner.end() - 1);
        }
        return inner;
    }

    // Declared before the host, which keeps a pointer to it: the fakes are built first and
    // destroyed last.
    Fakes fakes_;
    CJavaScriptExecutor host_{&fakes_};
};

TEST_F(ScriptHostTest, EveryMemberDoesWhatItSays) {
    // A case compares the complete log between the redraw lines, so an extra call fails it as
    // surely as a missing one. An empty list means that the calls are accepted without effect
    // while the script still succeeds.
    struct Case {
        const char16_t* script;
        // A line gives the action type, the channel and the parameters: "run 19 @3 U:7:bob" is
        // action 19 for channel 3 with contact 7, bob. Calls that are not passed on as actions
        // have their own wording, such as "store" or "place".
        std::vector<std::string> log;
    };
    // Some results are easy to misread. GetParameter gives an empty text for an icon, a missing
    // name and the reference r7, whereas OpenChat and PlaceVoiceCall follow r7 to bob. A width of
    // '70000' is cut to 32767px. A plain object such as {X: 1} passed as a disposition changes
    // nothing. GetViewDimention(1, 3) gives 0, because 1 is neither chat (2) nor addon (3).
    const Case cases[] = {
        {u"velmo.SendToServer(velmo.GetParameter('n1'), velmo.GetParameter('t1'), velmo.GetParameter('u7'),"
         u" velmo.GetParameter('ico'), velmo.GetParameter('none'), velmo.GetParameter('r7'))",
         {"run 0 @3 T:42 T:hello T:7 : bob T: T: T:"}},
        {u"velmo.SetParameter('s', 'v'); velmo.SendToServer(velmo.GetParameter('s'))",
         {"store @3 T:s=v", "run 0 @3 T:v"}},
        {u"velmo.RegisterChatTabFreeSpace('r7', 20, 'res', 'acts')", {"run 31 @3 T:res I:7 T:bob I:20 A:1"}},
        {u"velmo.RegisterChatTabFreeSpace('t1', 20, 'res', 'acts')", {}},  // not a contact
        {u"velmo.GetListSelectedID('list', 'sel')", {"run 24 @3 T:list T:sel"}},
        {u"velmo.ChangeAddonIcon('ico'); velmo.ChangeAddonIcon('ico'); velmo.ChangeAddonIcon('t1')",
         {"run 25 @3 K:ico", "run 25 @3 K:ico"}},
        {u"velmo.GetSelectedContact('who')", {"run 21 @3 T:who"}},
        {u"velmo.GetText('edit', 'typed')", {"run 22 @3 T:edit T:typed"}},
        {u"velmo.CreateControl('C_img'); velmo.DeleteControl('img')", {"run 26 @3 T:C_img", "run 27 @3 T:img"}},
        {u"velmo.SetDisposition('img', 'place'); velmo.SetDisposition('img', 'x')",
         {"run 5 @3 T:img D:place", "run 5 @3 T:img T:x"}},
        {u"velmo.ClientOpenUrl('http://example.invalid/')", {"run 1 @3 T:http://example.invalid/"}},
        {u"velmo.OpenChat('r7'); velmo.OpenChat(2, 'carol'); velmo.OpenChat('t1')",
         {"run 19 @3 U:7:bob", "run 19 @3 U:2:carol"}},
        {u"velmo.PlaceVoiceCall('u7'); velmo.PlaceVoiceCall(9, '+123'); velmo.PlaceVoiceCall('none')",
         {"run 32 @3 U:7:bob", "run 32 @3 U:9:+123"}},
        {u"velmo.SendToServer('a'); velmo.SendToServer.apply(velmo, '123456789abcdef'.split(''))",
         {"run 0 @3 T:a", "run 0 @3 T:1 T:2 T:3 T:4 T:5 T:6 T:7 T:8 T:9 T:a T:b T:c T:d T:e T:f"}},
        {u"velmo.ChangeBrowserData('web', true, '<p>x</p>')", {"run 33 @3 T:web I:1 T:<p>x</p>"}},
        {u"velmo.SendToServer(String(velmo.IsTabOpen('ADDON', '5')), String(velmo.IsTabOpen('addon', '6')),"
         u" String(velmo.IsTabOpen('Chat', 'r7')), String(velmo.IsTabOpen('chat', 'bob', 7)),"
         u" String(velmo.IsTabOpen('chat', 'bob', 1)), String(velmo.IsTabOpen('other', 'x')))",
         {"run 0 @3 T:true T:false T:true T:true T:false T:false"}},
        {u"velmo.UpdateControlData('C_img', 'copy', 'shown', false, '3')",
         {"store @3 C:copy/shown container 3 hidden"}},
        {u"velmo.UpdateControlData('C_img', 'chat1', 'pic', true, '2', 'u7');"
         u" velmo.UpdateControlData('C_img', 'x', 'x', true, '2', 't1'); velmo.UpdateControlData('t1', 'x', 'x', true, "
         u"'3')",
         {"store @3 C:chat1/pic container 2"}},
        {u"velmo.SendToServer(String(velmo.GetAddonViewWithToolbarWidth()), "
         u"String(velmo.GetAddonViewWithToolbarHeigth()),"
         u" String(velmo.GetAddonViewWithToolbarHeight()), String(velmo.GetViewDimention(addon, width)),"
         u" String(velmo.GetViewDimention(chat, height)), String(velmo.GetViewDimention(1, 3)),"
         u" String(velmo.GetViewOrientation()))",
         {"run 0 @3 T:240 T:200 T:200 T:240 T:150 T:0 T:1"}},
        {u"var d = velmo.GetControlDisposition('img'); velmo.SendToServer(d.X, d.Width, String(d.Visible),"
         u" String(velmo.GetControlDisposition('menu')), String(velmo.GetControlDisposition('none')));"
         u" d.X = '25%'; d.Width = '70000'; d.Visible = false; velmo.SetControlDisposition('img', d);"
         u" velmo.SetControlDisposition('img', {X: 1}); velmo.SetControlDisposition('none', d)",
         {"run 0 @3 T:10 T:50% T:true T:null T:null", "place img 25% 32767px hidden"}},
        {u"velmo.RegisterOnScreenRotationEvent('acts'); velmo.RegisterOnScreenRotationEvent('t1');"
         u" velmo.RegisterOnScreenRotationEvent()",
         {"rotation @3 1", "no rotation @3"}},
        {u"velmo.AddListItem('l', 'e', 1, 'n', 'd'); velmo.AddListItem('l', 'e', 1, 'n', 'd', 'i');"
         u" velmo.RemoveListItem('l', 'e'); velmo.UpdateListItemName('l', 'e', 'n');"
         u" velmo.UpdateListItemDescription('l', 'e', 'd'); velmo.UpdateListItemIcon('l', 'e', 'i');"
         u" velmo.ClearListItems('l'); velmo.ChangeListItemGroupID('l', 'e', 2); velmo.ClearListItemCommands('l', 'e');"
         u" velmo.SetListSortType('l', 1)",
         {}},
        {u"velmo.SetListFocusedItem('list', 'i2'); velmo.SetFocusedControl('edit')",
         {"focus item list i2", "focus edit"}},
        {u"velmo.ShowNotification('saved'); velmo.ShowNotification('Done!', 'Title'); velmoalert('hi');"
         u" velmoalert('ok?')",
         {"info saved.|", "info Done!|Title", "info hi.|", "info ok?|"}},
        {u"velmo.SendToServer(String(chat), String(addon), String(height), String(width), String(portrait),"
         u" String(landscape), String(square))",
         {"run 0 @3 T:2 T:3 T:2 T:3 T:1 T:0 T:2"}},
    };
    // One host and one set of fakes serve the whole table, so parameters stored and controls
    // changed by an earlier case are still there in later ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.script));
        // Starts as false, so only a successful run can turn it true; the host's error text is
        // printed if it does not.
        bool ok = false;
        auto log = Run(c.script, &ok);
        EXPECT_TRUE(ok) << WideToUtf8(host_.LastError().description);
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(ScriptHostTest, ScriptCommandsChangeTheAddonsListsAndRefreshTheView) {
    // Writes each command as name#id/enabled followed by a space, so "Hello#5/1 " is an enabled
    // command with script id 5. The order of the list is part of the comparison.
    auto commandsOf = [](const MediaChannelCommandList& list) {
        std::string names;
        for (auto* c : list)
            names += WideToUtf8(c->name) + "#" + std::to_string(c->scriptId) + "/" + std::to_string(c->enabled) + " ";
        return names;
    };
    // Four calls in one script lead to a single refresh. "Hidden" leaves out the enabled argument
    // and gets 0, and "None" names an action parameter that does not exist, so it adds no command.
    EXPECT_EQ(
        Run(u"velmo.AddAddonCommand(5, 'Hello', 'acts', 1); velmo.AddAddonCommand(6, 'Hidden', 'acts');"
            u" velmo.AddAddonCommand(7, 'Long', 'acts', 2, -1, ''); velmo.AddAddonCommand(8, 'None', 'missing', 1)"),
        std::vector<std::string>{"refresh @3"});
    EXPECT_EQ(commandsOf(fakes_.content.commands), "Hello#5/1 Hidden#6/0 Long#7/2 ");
    // The command holds the one action found in "acts", which shows that the name was looked up
    // when the command was added.
    ASSERT_EQ(fakes_.content.commands[0]->actions.size(), 1u);
    EXPECT_EQ(fakes_.content.commands[0]->kind, 1);
    EXPECT_EQ(Run(u"velmo.RemoveAddonCommand(5)"), std::vector<std::string>{"refresh @3"});
    EXPECT_EQ(Run(u"velmo.RemoveAddonCommand(5)"), std::vector<std::string>{});  // nothing removed, no refresh
    EXPECT_EQ(commandsOf(fakes_.content.commands), "Hidden#6/0 Long#7/2 ");

    // "Pan" is added and removed within the same script, and still one refresh follows. The
    // enabled value is kept as given: "Tilt" passes 4 and shows 4, not 1.
    EXPECT_EQ(
        Run(u"velmo.AddControlCommand('img', 1, 'Zoom', 'acts'); velmo.AddControlCommand('img', 2, 'Pan', 'acts', 3);"
            u" velmo.AddControlCommand('img', 3, 'Tilt', 'acts', 4, -1, ''); velmo.RemoveControlCommand('img', 2)"),
        std::vector<std::string>{"refresh @3"});
    EXPECT_EQ(commandsOf(*fakes_.controls[u"img"]->GetCommands()), "Zoom#1/0 Tilt#3/4 ");

    // Items of every list kind, found by their ids (a Reference id by the text it leads to).
    const struct {
        const char* control;
        const char* item;
        // The three list kinds share no item type here, so each entry does its own cast; it
        // returns the common base through which the commands are read.
        std::function<IBaseListItem*()> entry;
    } lists[] = {
        {"list", "i2", [&] { return static_cast<MediaChannelControlList*>(fakes_.controls[u"list"].get())->items[0]; }},
        {"icons", "i3",
         [&] { return static_cast<MediaChannelControlIconList*>(fakes_.controls[u"icons"].get())->items[0]; }},
        {"wide", "hello",
         [&] { return static_cast<MediaChannelControlIconListEx*>(fakes_.controls[u"wide"].get())->items[0]; }},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.control);
        const std::string c = std::string("'") + l.control + "', '" + l.item + "'";
        // Adds the commands 1, 2 and 3, removes 1 and then tries an item id that is not in the
        // list. "Mark" and "Drop" must remain, and the unknown item must neither gain a command
        // nor make the script fail.
        const std::string script = "velmo.AddListItemCommand(" + c + ", 1, 'Open', 'acts'); velmo.AddListItemCommand(" +
                                   c + ", 2, 'Mark', 'acts', 1); velmo.AddListItemCommand(" + c +
                                   ", 3, 'Drop', 'acts', 1, -1, ''); velmo.RemoveListItemCommand(" + c +
                                   ", 1); velmo.AddListItemCommand('" + l.control + "', 'nope', 1, 'X', 'acts')";
        EXPECT_EQ(Run(Utf8ToWide(script).c_str()), std::vector<std::string>{"refresh @3"});
        EXPECT_EQ(commandsOf(*l.entry()->GetCommands()), "Mark#2/1 Drop#3/1 ");
    }
}

TEST_F(ScriptHostTest, WrongCallsAreScriptErrorsAndRedrawComesBack) {
    // A script that catches its error reports the number through SendToServer and the run counts
    // as successful. One that does not catch it makes Execute return false.
    struct Case {
        const char16_t* script;
        const char* caught;  // what the script's catch saw, sent as "SC"; null: the run fails
    };
    // The same number comes back for too few and for too many arguments: SendToServer with none,
    // SendToServer with sixteen, and GetParameter with two. Sixteen is one more than the fifteen
    // that the table of working calls passes. A text where GetViewDimention wants a number gives a
    // different one. An unknown member is no error in itself and reads as undefined.
    const Case cases[] = {
        {u"try { velmo.SendToServer() } catch (e) { velmo.SendToServer(String(e.number)) }", "-2147352573"},
        {u"try { velmo.SendToServer.apply(velmo, '0123456789abcdef'.split('')) } catch (e) {"
         u" velmo.SendToServer(String(e.number)) }",
         "-2147352573"},
        {u"try { velmo.GetViewDimention('x', 3) } catch (e) { velmo.SendToServer(String(e.number)) }", "-2147352571"},
        {u"try { velmo.GetParameter('a', 'b') } catch (e) { velmo.SendToServer(String(e.number)) }", "-2147352573"},
        {u"velmo.SendToServer(typeof velmo.NoSuchMember)", "undefined"},
        {u"function (", nullptr},
        {u"velmo.SendToServer()", nullptr},
        {u"throw 'x'", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.script));
        // Starts as true, so a false result must have come from the run.
        bool ok = true;
        auto log = Run(c.script, &ok);
        // The cases without an expected text cover a syntax error, an uncaught error of the host
        // and a value thrown by the script itself.
        EXPECT_EQ(ok, c.caught != nullptr);
        if (c.caught)
            EXPECT_EQ(log, std::vector<std::string>{std::string("run 0 @3 T:") + c.caught});
        else
            EXPECT_TRUE(log.empty());
    }
}

TEST_F(ScriptHostTest, EachAddonKeepsItsOwnFunctionsAndChannel) {
    // These scripts are executed directly and not through Run, because the channels differ and the
    // log has to collect the lines of several scripts.
    fakes_.log.clear();
    ASSERT_TRUE(host_.Execute(1, u"function report(v) { velmo.SendToServer('one', v) } report('defined')"));
    // Defines a function of the same name for another add-on. Were the engines shared, the next
    // call for add-on 1 would report 'two'.
    ASSERT_TRUE(host_.Execute(2, u"function report(v) { velmo.SendToServer('two', v) }"));
    ASSERT_TRUE(host_.Execute(1, u"report('again')"));
    EXPECT_FALSE(host_.Execute(3, u"report('stranger')"));  // add-on 3 never defined it
    std::vector<std::string> runs;
    for (const auto& line : fakes_.log)
        if (line.rfind("run", 0) == 0) runs.push_back(line);
    EXPECT_EQ(runs, (std::vector<std::string>{"run 0 @1 T:one T:defined", "run 0 @1 T:one T:again"}));

    // An engine dropped with its add-on forgets what it defined, also when that happens while a
    // script of the add-on runs (it goes once the script is over).
    fakes_.onOpenChat = [&] { host_.DropChannel(1); };
    // The call after OpenChat still finds report, so the engine has to outlive the drop until this
    // script has ended.
    EXPECT_TRUE(host_.Execute(1, u"velmo.OpenChat(1, 'x'); report('still here')"));
    // Without this, a later OpenChat would drop the engine again.
    fakes_.onOpenChat = nullptr;
    // The last line of the log is the one switching redraw on, so the script's own last action is
    // the one before it.
    EXPECT_EQ(fakes_.log[fakes_.log.size() - 2], "run 0 @1 T:one T:still here");
    // Add-on 1 now starts with a new engine, in which report was never defined.
    EXPECT_FALSE(host_.Execute(1, u"report('gone')"));
}

// A script whose action runs a script of another add-on (as an event subscription does) gets its
// own channel back afterwards.
class NestingExecutor : public Fakes {
public:
    // Set after construction, because the host needs the executor's address first; while it is
    // null nothing is nested.
    CJavaScriptExecutor* host = nullptr;
    void Execute(uint32_t channelId, const MediaChannelAction& action) override {
        // Logs the outer action before the inner script runs, which fixes the order the test
        // expects.
        Fakes::Execute(channelId, action);
        // Only action 19, which OpenChat produces, starts the inner script. That script sends
        // action 0, so the nesting stops after one level.
        if (action.type == 19 && host) host->Execute(8, u"velmo.SendToServer('inner')");
    }
};

TEST(ScriptHostNestingTest, NestedScriptsRestoreTheOuterChannel) {
    NestingExecutor fakes;
    CJavaScriptExecutor host(&fakes);
    fakes.host = &host;
    ASSERT_TRUE(host.Initialize(&fakes));
    ASSERT_TRUE(host.Execute(4, u"velmo.OpenChat(1, 'x'); velmo.SendToServer('outer')"));
    std::vector<std::string> runs;
    for (const auto& line : fakes.log)
        if (line.rfind("run", 0) == 0) runs.push_back(line);
    // The channels go 4, 8, 4: the last line would read @8 if the inner run left its channel
    // behind.
    EXPECT_EQ(runs, (std::vector<std::string>{"run 19 @4 U:1:x", "run 0 @8 T:inner", "run 0 @4 T:outer"}));
}

TEST(ScriptHostLimitsTest, ARunawayScriptIsStoppedAndTheHostGoesOn) {
    Fakes fakes;
    plat::script::Limits limits;
    // A cap of 4 MiB makes the script reach the limit quickly. Its strings have over 16384
    // characters, so even at one byte a character fewer than 256 of them fit.
    limits.heapCapBytes = 4u * 1024u * 1024u;
    CJavaScriptExecutor host(&fakes, limits);
    ASSERT_TRUE(host.Initialize(&fakes));
    // The doubling takes s from 1 to 16384 characters in 14 steps. Adding a.length makes each
    // pushed string a new one, and the array keeps them all reachable, so collecting garbage
    // cannot help and the endless loop has to run into the cap.
    EXPECT_FALSE(
        host.Execute(2, u"var a = [], s = 'x'; while (s.length < 16384) s += s; for (;;) a.push(s + a.length)"));
    EXPECT_EQ(host.LastError().code, plat::script::kOutOfMemory);
    // Redraw must be switched on again even when the script was stopped from outside.
    EXPECT_EQ(fakes.log.back(), "redraw on @2");
    // Setting a to null lets go of the strings, so the memory can be reclaimed and the same add-on
    // can run further scripts.
    EXPECT_TRUE(host.Execute(2, u"a = null; velmo.SendToServer('after')"));
    EXPECT_EQ(fakes.log[fakes.log.size() - 2], "run 0 @2 T:after");
}

// Media for PlayMedia comes through the downloader; what it plays arrives on the download's thread.
class MediaFakes : public Fakes {
public:
    CMCDownloader* downloader = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> plays;
    // The host gets the real downloader this way, so the media is truly fetched from the test
    // server.
    CMCDownloader* GetDownloader() override { return downloader; }
    // Replaces the base version without calling it: lines go into plays under the lock and not
    // into the unguarded log, which the script's own thread writes to.
    void Execute(uint32_t channelId, const MediaChannelAction& action) override {
        std::string line = "run " + std::to_string(action.type) + " @" + std::to_string(channelId);
        for (auto* p : action.parameters) line += " " + Describe(p);
        // The text is built before the lock is taken, so it is held only while the list changes
        // and the waiting test is woken.
        std::lock_guard<std::mutex> guard(lock);
        plays.push_back(line);
        changed.notify_all();
    }
};

TEST(ScriptMediaTest, PlayMediaFetchesTheFileAndPlaysOnlyWhatArrived) {
    velmo::test::TempRoot root;
    velmo::test::HttpTestServer server([](const velmo::test::HttpRequest& request) {
        velmo::test::HttpReply reply;
        // Only this one target exists; any other gets a 404.
        if (request.target == "/a.mp3") {
            reply.body = "ID3 sound";
        } else {
            reply.status = 404;
            reply.reason = "Not Found";
        }
        return reply;
    });
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(MakeDirectory(u"\\Program Files\\"), LIB_OK);
    ASSERT_EQ(MakeDirectory(plat::fs::InstallFolder()), LIB_OK);
    MediaFakes fakes;
    // The cache must be there before the script runs, since the fetched file is stored under
    // channel 3 and its address.
    fakes.cache = std::make_unique<CCacheStorage>(plat::fs::InstallFolder());
    CMCDownloader downloader;
    // The downloader is declared after the fakes and before the host, so the host is destroyed
    // first and does not outlive the downloader it used.
    fakes.downloader = &downloader;
    CJavaScriptExecutor host(&fakes);
    ASSERT_TRUE(host.Initialize(&fakes));

    std::string missing = server.Url("/missing.mp3");
    std::string sound = server.Url("/a.mp3");
    // The failing address is asked for first on purpose: once the second has played, the first
    // would already have shown up in the list if it were going to.
    ASSERT_TRUE(host.Execute(
        3, Utf8ToWide("velmo.PlayMedia('" + missing + "', true); velmo.PlayMedia('" + sound + "', false)")));
    // Downloads run one at a time in order: when the second has played, the first is over.
    std::unique_lock<std::mutex> lock(fakes.lock);
    // The predicate also covers a download that finished before the wait began, so a wake-up sent
    // earlier is not lost.
    ASSERT_TRUE(fakes.changed.wait_for(lock, std::chrono::seconds(20), [&] { return !fakes.plays.empty(); }));
    // The single line comes from the second call: I:0 is its false, and the address appears as
    // both name and text. A play of the missing file would have shown I:1.
    EXPECT_EQ(fakes.plays, std::vector<std::string>{"run 20 @3 I:0 T:" + sound + "=" + sound});
    EXPECT_TRUE(FileExists(fakes.cache->GetFilePath(3, Utf8ToWide(sound))));
    // Two requests show that the missing file was really asked for, so its absence from the list
    // is due to the failed download.
    EXPECT_EQ(server.RequestCount(), 2u);
}

}  // namespace
