// The name picker with each strategy: rows, choices and what they reach; the phone book's load
// from the loader thread, filtered rows that map to their own contact, privacy flags.
#include <functional>

#include "account_views_fixture.h"
#include "ui/names_strategies.h"

namespace ui {
namespace {

using velmo::test::AccountViewsTest;

TEST(AltRegistrationTokensTest, SplitsAtCommasQuotesAndColonsKeepingFive) {
    const std::pair<const char16_t*, std::vector<WString>> cases[] = {
        {u"alice1,alice2", {u"alice1", u"alice2"}},
        {u"bob1, bob2 ,,bob3", {u"bob1", u"bob2", u"bob3"}},
        {u"\"abc\":\"abd\":\"abe\"", {u"abc", u"abd", u"abe"}},
        {u"single", {u"single"}},
        {u"a:b:c:d:e:f:g", {u"a", u"b", u"c", u"d", u"e"}},
        {u"::\"\"", {}},
        {u" , ", {}},
    };
    for (const auto& [text, tokens] : cases)
        EXPECT_EQ(CAltRegistrationViewStrategy::Tokens(text), tokens) << plat::Utf16ToUtf8(text);
}

class NamesViewTest : public AccountViewsTest {
protected:
    void SetUp() override {
        AccountViewsTest::SetUp();
        view_ = new CNamesView(host);
        ASSERT_TRUE(view_->CreateView());
    }
    void Show(CNamesViewStrategy* strategy) {
        view_->SetStrategy(strategy);
        Core().SetActiveView(view_);
        wnd::PumpMessages();
    }
    // Runs the steps: D down, E enter (activate), L left soft key, R right soft key.
    void Do(const std::string& steps) {
        for (char c : steps) {
            if (c == 'D')
                Press(wnd::VK_DOWN);
            else if (c == 'E')
                Press(wnd::VK_RETURN);
            else
                TapSoftKey(c == 'L' ? 0 : 1);
        }
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const WString& n : view_->list->AllNames()) rows.push_back(plat::Utf16ToUtf8(n));
        return rows;
    }
    CNamesView* view_ = nullptr;
};

TEST_P(NamesViewTest, FilteredPhoneBookRowOpensItsOwnContact) {
    host.phoneBook = {{u"Jo Smith", u"111"}, {u"Anna", u"222"}, {u"Jo Smith", u"+44 333"}, {u"john", u"444"}};
    Show(new CPBNameViewStrategy(host));
    host.WaitForPhoneBook();  // the loader thread has handed its list over; the GUI thread takes it
    wnd::PumpMessages();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Jo Smith", "Anna", "Jo Smith", "john"}));
    ASSERT_NE(view_->searchEdit, nullptr);
    TapWindow(view_->searchEdit);
    TypeText(u"JO");
    EXPECT_EQ(view_->list->GetItemCount(), 3);
    Do("D");  // the second "Jo Smith"
    Shot("picker-phone-book");
    host.log.clear();
    Do("L");
    EXPECT_EQ(host.log, std::vector<std::string>{"ShowNewContactView +44 333"});
    host.log.clear();
    Do("R");  // "Other": an empty form
    EXPECT_EQ(host.log, std::vector<std::string>{"ShowNewContactView "});
}

TEST_P(NamesViewTest, LoadForAReplacedStrategyIsDropped) {
    host.phoneBook = {{u"Jo", u"1"}};
    Show(new CPBNameViewStrategy(host));
    view_->OnHide();
    Show(new CSIPNameViewStrategy(host));  // before the load reached the GUI thread
    host.WaitForPhoneBook();
    wnd::PumpMessages();
    EXPECT_EQ(Rows().size(), 6u);
    EXPECT_EQ(Rows().back(), Text(730));
    EXPECT_EQ(view_->searchEdit, nullptr);
}

// The user left the picker and started a search before the load arrived: the load ends only the
// wait it showed itself, and the search's wait stays.
TEST_P(NamesViewTest, ALoadLeavesTheWaitOfASearchStartedMeanwhile) {
    host.phoneBook = {{u"Jo", u"1"}};
    Core().RequestWaitDialog(686, 2, false, false);  // the search's wait
    host.log.clear();
    Show(new CPBNameViewStrategy(host));
    host.WaitForPhoneBook();
    wnd::PumpMessages();
    EXPECT_EQ(Rows(), std::vector<std::string>{"Jo"});
    EXPECT_EQ(host.log, (std::vector<std::string>{"LoadPhoneBook", "EndPhoneBookWait"}));
    EXPECT_TRUE(Core().IsWaitDialogUp());
    Core().EndWait();
}

// A wait is ended through its request only while no later request has taken its place; a request
// made unless one is up shows nothing over another's wait.
TEST_P(NamesViewTest, AWaitEndsOnlyThroughTheLatestRequest) {
    const uint64_t first = Core().RequestWaitDialog(686, 0, false, false);
    EXPECT_EQ(Core().RequestWaitDialogUnlessUp(686, 0, false, false), 0u) << "one is up";
    const uint64_t second = Core().RequestWaitDialog(686, 2, false, false);
    EXPECT_NE(Core().WaitDialogWindow(), nullptr);
    Core().EndWait(first);
    Core().EndWait(0);
    EXPECT_TRUE(Core().IsWaitDialogUp()) << "the later wait stays";
    Core().EndWait(second);
    EXPECT_FALSE(Core().IsWaitDialogUp());
    EXPECT_EQ(Core().WaitDialogWindow(), nullptr);
    Core().EndWait(second);  // once over, nothing more
    const uint64_t third = Core().RequestWaitDialogUnlessUp(686, 0, false, false);
    EXPECT_GT(third, second);
    EXPECT_TRUE(Core().IsWaitDialogUp());
    Core().EndWait(third);
    EXPECT_FALSE(Core().IsWaitDialogUp());
}

TEST_P(NamesViewTest, EachStrategyShowsItsRowsAndItsChoiceReachesItsTarget) {
    struct Case {
        std::string name;
        std::function<CNamesViewStrategy*()> make;
        std::string steps;
        std::vector<std::string> log;
        size_t rows;
    };
    host.language = 0;
    host.joystick = 0;
    // One case a line reads as a table.
    // clang-format off
    const Case cases[] = {
        {"sip-other", [&] { return new CSIPNameViewStrategy(host); }, "DDDDDL", {"ShowServiceDetails 7 Other SIP 610"}, 6},
        {"sip-first", [&] { return new CSIPNameViewStrategy(host); }, "L",
         {"ShowServiceDetails 7 " + Text(725) + " SIP 740"}, 6},
        {"sip-back", [&] { return new CSIPNameViewStrategy(host); }, "R", {"ShowServicesList"}, 6},
        {"alt-ids", [&] { return new CAltRegistrationViewStrategy(host, u"\"abc\":\"abd\":\"abe\""); }, "DL",
         {"SetUserId abd", "ShowFreeSignUp"}, 3},
        {"connections", [&] { return new CConnectionManagerViewStrategy(host, host); }, "DL", {"ShowPriorityScreen"}, 3},
        {"connections-wifi",
         [&] {
             host.wifiName = u"wlan0";
             return new CConnectionManagerViewStrategy(host, host);
         },
         "DL", {"SetWiFiPower on", "ShowWLANSearch"}, 4},
        {"language-current", [&] { return new CLanguageListNamesStrategy(host); }, "L", {"ShowBuddiesView"}, 3},
        {"language-other", [&] { return new CLanguageListNamesStrategy(host); }, "DL",
         {"WriteUiLanguage 3", "RestartProgram", "Exit now"}, 3},
        {"joystick-cancel", [&] { return new CJoystickSettingsStrategy(host); }, "DER", {"ShowBuddiesView"}, 2},
        {"joystick-ok", [&] { return new CJoystickSettingsStrategy(host); }, "DEL", {"SetJoystickAction 1", "ShowBuddiesView"},
         2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.wifiName.clear();
        Show(c.make());
        EXPECT_EQ(Rows().size(), c.rows);
        host.log.clear();
        Do(c.steps.substr(0, c.steps.size() - 1));
        Shot("picker-" + c.name);
        Do(c.steps.substr(c.steps.size() - 1));
        EXPECT_EQ(host.log, c.log);
        view_->OnHide();
    }
    // Declining the restart keeps the program running; the language is written for the next start.
    answerYes = false;
    boxes.clear();
    Show(new CLanguageListNamesStrategy(host));
    host.log.clear();
    Do("DL");
    EXPECT_EQ(host.log, (std::vector<std::string>{"WriteUiLanguage 3", "ShowBuddiesView"}));
    EXPECT_EQ(boxes, std::vector<std::string>{Text(850)});
}

TEST_P(NamesViewTest, PrivacySendsShownFlagsAndKeepsAHiddenOne) {
    struct Case {
        const char* name;
        bool phoneFlag;
        bool stored[3];
        bool storedLater0;  // the stored first flag when Ok is pressed
        std::string steps;
        std::string log;
        bool after[3];
    };
    const Case cases[] = {
        {"all shown, toggle first", true, {false, true, false}, false, "EL", "SetPrivacyValue 3", {true, true, false}},
        {"hidden first, toggle signature",
         false,
         {true, false, false},
         true,
         "EL",
         "SetPrivacyValue 3",
         {true, true, false}},
        // The strategy saw the first flag set at an earlier showing; it has been cleared since.
        {"hidden first is not sent stale",
         false,
         {true, false, false},
         false,
         "DEL",
         "SetPrivacyValue 4",
         {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* strategy = new CPrivacySettingsStrategy(host);
        host.phoneNumberFlag = true;
        std::copy(c.stored, c.stored + 3, host.privacy);
        Show(strategy);  // an earlier showing with every row
        view_->OnHide();
        host.phoneNumberFlag = c.phoneFlag;
        Core().SetActiveView(nullptr);
        Core().SetActiveView(view_);
        wnd::PumpMessages();
        EXPECT_EQ(Rows().size(), c.phoneFlag ? 3u : 2u);
        host.privacy[0] = c.storedLater0;
        host.log.clear();
        Do(c.steps.substr(0, c.steps.size() - 1));
        Shot(std::string("picker-privacy-") + (c.phoneFlag ? "all" : "hidden"));
        Do("L");
        EXPECT_EQ(host.log, (std::vector<std::string>{c.log, "ShowBuddiesView"}));
        EXPECT_TRUE(std::equal(host.privacy, host.privacy + 3, c.after));
        view_->OnHide();
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, NamesViewTest, ::testing::Values(velmo::test::kPocketPC, velmo::test::kSmartphone),
                         velmo::test::EditionName);

}  // namespace
}  // namespace ui
