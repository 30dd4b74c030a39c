// An add-on page that shows a web page of the loopback service with a link and a form, used from
// the keys in the running program: Right moves through the link to the form's field, the user
// types, Left and Right inside the typed text move its caret without leaving the field or the
// page, Right at its end reaches the button, and Enter sends the form to the service. Enter in the
// field stays there; on a page without links or fields it runs the control's command.
#include <string>

#include "addons/controls/browser_control.h"
#include "addons/views/media_view.h"
#include "addons/views/media_view_manager.h"
#include "app/module/module_addons.h"
#include "app/module/tests/addon_samples_push.h"
#include "app/module/tests/program_fixture.h"
#include "platform/html/html_view.h"

namespace program_test {
namespace {

constexpr uint16_t kShop = 430;

constexpr const char* kFormPage =
    "<p>Order form</p><p><a href=\"/pages/more\">More offers</a></p>"
    "<form action=\"/pages/sent\"><input name=\"who\"><input type=\"submit\" name=\"go\" value=\"Send\"></form>";

class BrowserPageTest : public ProgramTest {
protected:
    void SignIn() {
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Module().State() == STATE_ONLINE; }, "online"));
    }
    void Push(const std::string& text) { PushAddonSample(service, "alice", text.c_str()); }
    void Subscribe() {
        CModuleAddOns* addOns = Module().AddOns();
        Push("(NC (entry 430 24 1 \"Shop\" \"Orders\" (param 1 \"no icon\" \"plain\")))");
        ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().FindChannel(kShop) != nullptr; }, "announced"));
        addOns->ChangeAddOnSubscription(kShop, true, u"", u"");
        ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().IsSubscribed(kShop); }, "subscribed"));
    }
    CMCBrowserControl* Browser() {
        return dynamic_cast<CMCBrowserControl*>(Module().AddOns()->ViewManager()->FindControlByKey(kShop, u"page"));
    }
    plat::html::HtmlView* Html() {
        CMCBrowserControl* control = Browser();
        if (!control || !control->htmlWindow) return nullptr;
        return dynamic_cast<plat::html::HtmlView*>(wnd::WindowObject::FromHandle(control->htmlWindow));
    }
    size_t Pressed() {
        size_t count = 0;
        for (const std::string& body : service.GetFeatures().AddonBodies("alice"))
            if (body.rfind("SC", 0) == 0 && body.find("pressed") != std::string::npos) ++count;
        return count;
    }
    bool PageRequested(const std::string& target) {
        for (const std::string& request : service.PageRequests())
            if (request == target) return true;
        return false;
    }
    // A key through the program's queue, as the keypad sends it.
    void Press(wnd::UINT vk) {
        wnd::Key(vk);
        wnd::PumpMessages();
    }
};

TEST_F(BrowserPageTest, KeysMoveThroughAWebPageAndItsFormReachesTheService) {
    service.SetPage("/pages/form", kFormPage);
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_NO_FATAL_FAILURE(Subscribe());
    // The add-on's page: one HTML control showing the service's web page.
    const std::string address = service.BaseUrl() + "/pages/form";
    Push("(CD 430 1 (commands) (params) (controls))");
    Push("(MD 430 1 (controls (control 9 \"page\" (disp 0 3 430 0 4 4 200 160 0 0) (param 1 \"url\" \"" + address +
         "\") 1 (param 1 \"alt\" \"x\") (commands (command 1 1 \"press\" (actions (action 0 (params (param 1 "
         "\"value\" \"pressed\")))))))) (commands))");
    CMediaView* view = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            view = Module().AddOns()->ViewManager()->FindChannelView(kShop);
            return view && view->hasTab && Html() && Html()->FieldWindow("who");
        },
        "the add-on page with the web page's form"));
    EXPECT_TRUE(PageRequested("/pages/form"));
    Module().OnTabSelected(view);
    ASSERT_TRUE(PumpUntil([&] { return Showing(view); }, "the add-on page"));
    CMCBrowserControl* browser = Browser();
    plat::html::HtmlView* html = Html();
    ASSERT_TRUE(browser && html);
    EXPECT_FALSE(browser->arrowScroll);
    const wnd::HWND field = html->FieldWindow("who");
    const wnd::HWND button = html->FieldWindow("go");
    ASSERT_TRUE(field && button);

    // The page's one control is its active control and has the keyboard.
    ASSERT_EQ(view->GetActiveControl(), browser);
    EXPECT_EQ(wnd::GetFocus(), browser->htmlWindow);

    const auto caret = [&] {
        wnd::DWORD start = 0, end = 0;
        wnd::SendMessage(field, wnd::EM_GETSEL, reinterpret_cast<wnd::WPARAM>(&start),
                         reinterpret_cast<wnd::LPARAM>(&end));
        return start == end ? int(start) : -1;
    };
    Press(wnd::VK_RIGHT);
    EXPECT_EQ(html->FocusedName(), "/pages/more");
    EXPECT_EQ(wnd::GetWindowText(html->StatusWindow()), plat::Utf8ToUtf16(service.BaseUrl() + "/pages/more"));
    Press(wnd::VK_RIGHT);
    ASSERT_EQ(html->FocusedName(), "who");
    ASSERT_EQ(wnd::GetFocus(), field);
    wnd::Type(u"bob smith");
    wnd::PumpMessages();
    ASSERT_EQ(wnd::GetWindowText(field), u"bob smith");
    Press(wnd::VK_RETURN);  // the field's: the control's command does not run (counted below)
    EXPECT_EQ(wnd::GetFocus(), field);

    // Inside the text the arrows move the caret: the field keeps them, and the view neither
    // leaves the page nor changes its tab.
    const struct {
        wnd::UINT key;
        int caret;
        const char* focused;
    } moves[] = {
        {wnd::VK_LEFT, 8, "who"},
        {wnd::VK_LEFT, 7, "who"},
        {wnd::VK_RIGHT, 8, "who"},
        {wnd::VK_RIGHT, 9, "who"},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.caret);
        Press(move.key);
        EXPECT_EQ(caret(), move.caret);
        EXPECT_EQ(html->FocusedName(), move.focused);
        EXPECT_EQ(wnd::GetFocus(), field);
        EXPECT_TRUE(Showing(view));
    }
    // At the end of the text Right leaves the field for the button, and Enter sends the form.
    Press(wnd::VK_RIGHT);
    ASSERT_EQ(html->FocusedName(), "go");
    EXPECT_EQ(wnd::GetFocus(), button);
    Press(wnd::VK_RETURN);
    const std::string sent = "/pages/sent?who=bob+smith&go=Send";
    ASSERT_TRUE(PumpUntil([&] { return PageRequested(sent) && html->Url() == service.BaseUrl() + sent; },
                          "the form at the service"));
    ASSERT_TRUE(PumpUntil([&] { return wnd::IsWindowEnabled(browser->hostWindow); }, "the answer shown"));
    EXPECT_TRUE(Showing(view));
    EXPECT_FALSE(wnd::IsWindow(field));  // the answer has no form
    // Nothing on the answer takes Enter: the view runs the control's command, once in all.
    EXPECT_EQ(Pressed(), 0u);
    Press(wnd::VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return Pressed() >= 1; }, "the control's command at the service"));
    EXPECT_EQ(Pressed(), 1u);

    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

}  // namespace
}  // namespace program_test
