// The account set-up screen, the three account forms and the list of alternative user-IDs on a
// headless device, against a host that records what they ask of the program: no service, no
// engine, no module.
#include <memory>
#include <string>
#include <vector>

#include "app/module/account_forms_host.h"
#include "app/module/account_setup_view.h"
#include "app/module/registration_dialog.h"
#include "app/module/registration_names_host.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/velmo_module.h"
#include "app/settings.h"
#include "platform/text/utf.h"
#include "platform/ui/dialog.h"
#include "ui/names_strategies.h"
#include "ui/names_view.h"
#include "ui/tests/view_fixture.h"

namespace {

// Drives the account screens with soft keys, menu commands and timer messages, then compares what
// reached the recording host with an expected list. The fixture creates each view on that host,
// makes it active and pumps messages after every key, so the effects are in the log before a test
// looks. Typed data travels from the form's fields into the host's settings and is read from there
// when the form registers. Message boxes are answered by a hook and kept in a separate list. Log
// and settings persist within a test, so tests reset them between steps.
std::string U8(WStringView s) { return plat::Utf16ToUtf8(s); }

class FakeAccountFormsHost : public IAccountFormsHost {
public:
    CSettings settings;
    std::vector<std::string> log;

    CSettings& Settings() override { return settings; }
    int LanguageIndex() override { return 0; }
    // Logs the settings as they stand at the moment of the call, so a form has to store its fields
    // before it registers; a value stored later would be missing from the line.
    void Register(int kind) override {
        log.push_back("Register " + std::to_string(kind) + " " + U8(settings.userId) + "/" + U8(settings.nick) + "/" +
                      U8(settings.password) + "/" + U8(settings.email));
    }
    void OnRegistrationWaitTimeout() override { log.push_back("OnRegistrationWaitTimeout"); }
    void ShowAccountSetup() override { log.push_back("ShowAccountSetup"); }
    void PublishNotRegistered() override { log.push_back("PublishNotRegistered"); }
    void ShowRegistrationForm(int form) override { log.push_back("ShowRegistrationForm " + std::to_string(form)); }
    void Exit(bool confirm) override { log.push_back(confirm ? "Exit ask" : "Exit now"); }
};

class AccountViewsTest : public velmo::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // Answers every box at once with OK, so a warning cannot hold up the test, and keeps its
        // text for comparison.
        wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& r) {
            boxes.push_back(U8(r.text));
            return wnd::IDOK;
        });
    }
    void TearDown() override {
        // The pointers are used even for views whose window has already gone, so the view objects
        // must still exist here.
        for (ui::CBaseView* view : views_)
            if (wnd::IsWindow(view->Handle())) wnd::DestroyWindow(view->Handle());
        ViewTest::TearDown();
    }
    template <typename View>
    View* Make() {
        auto* view = new View(host);
        // A fatal assertion needs a function returning void, so a failure here is recorded and the
        // test carries on.
        EXPECT_TRUE(view->CreateView());
        views_.push_back(view);
        return view;
    }
    void Show(ui::CBaseView* view) {
        Core().SetActiveView(view);
        wnd::PumpMessages();
    }
    void Press(wnd::UINT vk) {
        wnd::Key(vk);
        wnd::PumpMessages();
    }
    // Texts are matched to fields by index, and the loop stops at the shorter of the two. Fields
    // before the form's first index are skipped but still use up their text: with a first index of
    // 1, "ignored" at 0 is dropped and "Dan" goes into field 1.
    static void Fill(CRegistrationDlg* form, const std::vector<WString>& texts) {
        for (int n = 0; n < form->FieldCount() && size_t(n) < texts.size(); ++n)
            if (n >= form->GetFirstFieldIndex()) wnd::SetWindowText(form->Field(n), texts[size_t(n)]);
    }
    std::string Text(uint32_t id) { return U8(Skin().GetString(id, true)); }

    FakeAccountFormsHost host;
    // Outlives the views (they go first, in TearDown).
    CRegistrationNamesHost namesHost{host};
    std::vector<std::string> boxes;
    std::vector<ui::CBaseView*> views_;
};

// The host only records the request and opens nothing, so the set-up screen stays active and
// receives the second key too.
TEST_F(AccountViewsTest, SetUpScreenOpensTheFormTheUserPicks) {
    Show(Make<CAccountSetupView>());
    Press(wnd::VK_F1);  // New user
    Press(wnd::VK_F2);  // Existing user
    EXPECT_EQ(host.log, (std::vector<std::string>{"ShowRegistrationForm " + std::to_string(kFormFreeSignUp),
                                                  "ShowRegistrationForm " + std::to_string(kFormLogin)}));
}

TEST_F(AccountViewsTest, EachFormRegistersWithWhatWasTypedAndItsOwnKind) {
    host.settings.userId = u"given";
    const struct {
        const char* name;
        // A callable, so that each form is created in its own turn of the loop, with the settings
        // of that moment.
        std::function<CRegistrationDlg*()> make;
        std::vector<WString> fields;
        std::string expected;
    } cases[] = {
        {"free sign-up",
         [&] { return Make<CNonValidatedRegistrationDialog>(); },
         {u"carol", u"Carol", u"pa$$1", u"c@x.o"},
         "Register 2 carol/Carol/pa$$1/c@x.o"},
        // The user-ID the account database gave stays as it is.
        {"sign-up with a given user-ID",
         [&] { return Make<CValidatedRegistrationDialog>(); },
         {u"ignored", u"Dan", u"word1", u""},
         "Register 1 given/Dan/word1/"},
        // A login has no e-mail: whatever the settings held is cleared.
        {"login",
         [&] { return Make<CExistingRegistrationDialog>(); },
         {u"erin", u"secret"},
         "Register 3 erin/erin/secret/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRegistrationDlg* form = c.make();
        Show(form);
        Fill(form, c.fields);
        host.log.clear();
        host.settings.email = u"old@x.o";
        Press(wnd::VK_F1);  // Registration
        EXPECT_EQ(host.log, std::vector<std::string>{c.expected});
        EXPECT_TRUE(boxes.empty());
        // Registering overwrites the user-ID, for example with "carol" in the first case; the
        // second case expects to start from "given" again.
        host.settings.userId = u"given";
    }
}

// The password must still be empty afterwards, which shows that the form does not store it when
// the check fails.
TEST_F(AccountViewsTest, FailedCheckWarnsAndRegistersNothing) {
    CRegistrationDlg* form = Make<CNonValidatedRegistrationDialog>();
    Show(form);
    Fill(form, {u"carol", u"Carol", u"abc", u""});
    Press(wnd::VK_F1);
    EXPECT_EQ(boxes, std::vector<std::string>{Text(773)});
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(host.settings.password.empty());
}

TEST_F(AccountViewsTest, LeavingAFormAndTheRegistrationWaitReachTheHost) {
    CRegistrationDlg* login = Make<CExistingRegistrationDialog>();
    Show(login);
    const auto menu = reinterpret_cast<wnd::HMENU>(wnd::SendMessage(login->menuBar, wnd::SHCMBM_GETSUBMENU, 0, 97));
    ASSERT_TRUE(program_test::ChooseMenuCommand(menu, kCmdBack));
    // The order counts: the set-up screen is asked for before the failed registration is
    // published.
    EXPECT_EQ(host.log, (std::vector<std::string>{"ShowAccountSetup", "PublishNotRegistered"}));
    host.log.clear();
    // The wait the module started on the form runs out.
    wnd::SendMessage(login->Handle(), wnd::WM_TIMER, kRegistrationWaitTimer, 0);
    EXPECT_EQ(host.log, std::vector<std::string>{"OnRegistrationWaitTimeout"});
}

TEST_F(AccountViewsTest, AlternativeUserIdGoesToTheSettingsAndBackToTheSignUpForm) {
    // Built by hand because Make passes the account host, while this view needs the names host
    // wrapped around it. It is added to the list so that TearDown destroys its window as well.
    auto* names = new ui::CNamesView(namesHost);
    ASSERT_TRUE(names->CreateView());
    views_.push_back(names);
    names->SetStrategy(new ui::CAltRegistrationViewStrategy(namesHost, u"\"abc\":\"abd\""));
    Show(names);
    // One step down moves from "abc" to "abd", so the result shows that the selected entry is used
    // and not simply the first.
    Press(wnd::VK_DOWN);
    Press(wnd::VK_F1);
    EXPECT_EQ(U8(host.settings.userId), "abd");
    EXPECT_EQ(host.log, std::vector<std::string>{"ShowRegistrationForm " + std::to_string(kFormFreeSignUp)});
}

}  // namespace
