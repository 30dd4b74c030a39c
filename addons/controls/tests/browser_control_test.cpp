// The browser control's arrow keys: page scrolling when its HTML control has no status window, and
// otherwise the page's own moves through links and form fields, where a field keeps the arrows
// until the caret stands at its edge.
#include "addons/controls/browser_control.h"
#include "controls_fixture.h"
#include "platform/html/html_view.h"

namespace addon_test {
namespace {

MediaChannelControlBrowser* BrowserModel(WStringView html) {
    auto* m = new MediaChannelControlBrowser;
    m->name = u"web";
    m->flag = false;
    auto* content = new MediaChannelParameterText;
    content->text = WString(html);
    m->parameters[0] = content;
    m->disposition.target = 3;
    SetLayout(*m, 0, 0, 150, 100);
    return m;
}

class BrowserKeysTest : public ControlsTest {
protected:
    void TearDown() override {
        CMCBrowserControl::Limits().statusWindow = true;
        ControlsTest::TearDown();
    }
    plat::html::HtmlView* Html(CMCBrowserControl* browser) {
        return dynamic_cast<plat::html::HtmlView*>(wnd::WindowObject::FromHandle(browser->htmlWindow));
    }
};

// A link, a form with a text field and a button, and an edit window of the page that is not part
// of the HTML control.
TEST_F(BrowserKeysTest, ArrowsGoToThePageAndLeaveAFieldOnlyAtItsEdge) {
    auto* browser = static_cast<CMCBrowserControl*>(
        Place(page, BrowserModel(u"<p><a href=\"http://127.0.0.1:9/a\">a</a></p>"
                                 u"<form action=\"http://127.0.0.1:9/f\"><input name=\"q\" value=\"abc\">"
                                 u"<input type=\"submit\" name=\"go\" value=\"Go\"></form>")));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->created);
    EXPECT_FALSE(browser->arrowScroll);  // the HTML control has a status window
    plat::html::HtmlView* html = Html(browser);
    ASSERT_NE(html, nullptr);
    const wnd::HWND field = html->FieldWindow("q");
    ASSERT_NE(field, nullptr);
    const wnd::HWND button = html->FieldWindow("go");
    ASSERT_NE(button, nullptr);
    const wnd::HWND outside = wnd::CreateWindowEx(0, u"EDIT", u"xyz", wnd::WS_CHILD | wnd::WS_VISIBLE, 0, 120, 80, 20,
                                                  page->Handle(), nullptr, nullptr, nullptr);
    ASSERT_NE(outside, nullptr);
    browser->SetFocus(true);
    ASSERT_EQ(wnd::GetFocus(), browser->htmlWindow);

    enum Where { Page, Field, Button };
    struct Step {
        const char* what;
        wnd::UINT key;
        int selStart, selEnd;  // set in the field before the key; -1: left as it is
        bool used, leftToFocus;
        const char* focused;  // the page's focused link or field
        Where keyboard;       // the window with the keyboard focus afterwards
    };
    const Step steps[] = {
        {"right to the link", wnd::VK_RIGHT, -1, -1, true, false, "http://127.0.0.1:9/a", Page},
        {"down into the field", wnd::VK_DOWN, -1, -1, true, false, "q", Field},
        {"left inside the text", wnd::VK_LEFT, 1, 1, false, true, "q", Field},
        {"right inside the text", wnd::VK_RIGHT, 1, 1, false, true, "q", Field},
        {"up inside the text", wnd::VK_UP, 2, 2, false, true, "q", Field},
        {"right with text selected to the end", wnd::VK_RIGHT, 1, 3, false, true, "q", Field},
        {"left with the whole text selected", wnd::VK_LEFT, 0, 3, false, true, "q", Field},
        {"enter in the field", wnd::VK_RETURN, -1, -1, false, true, "q", Field},
        {"left at the start", wnd::VK_LEFT, 0, 0, true, false, "http://127.0.0.1:9/a", Page},
        {"down again", wnd::VK_DOWN, -1, -1, true, false, "q", Field},
        {"right at the end", wnd::VK_RIGHT, 3, 3, true, false, "go", Button},
        {"right past the last", wnd::VK_RIGHT, -1, -1, false, false, "go", Button},
        {"left to the field", wnd::VK_LEFT, -1, -1, true, false, "q", Field},
        {"down at the end", wnd::VK_DOWN, 3, 3, true, false, "go", Button},
        {"up from the button", wnd::VK_UP, -1, -1, true, false, "q", Field},
        {"up at the start", wnd::VK_UP, 0, 0, true, false, "http://127.0.0.1:9/a", Page},
        {"left before the first", wnd::VK_LEFT, -1, -1, false, false, "http://127.0.0.1:9/a", Page},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.selStart >= 0) wnd::SendMessage(field, wnd::EM_SETSEL, step.selStart, step.selEnd);
        EXPECT_EQ(browser->HandleKey(step.key), step.used);
        EXPECT_EQ(browser->KeyLeftToFocus(), step.leftToFocus);
        EXPECT_EQ(html->FocusedName(), step.focused);
        EXPECT_EQ(wnd::GetFocus(), step.keyboard == Field    ? field
                                   : step.keyboard == Button ? button
                                                             : browser->htmlWindow);
    }

    // An edit window outside the HTML control is like any other window: the key goes to the page.
    wnd::SetFocus(outside);
    wnd::SendMessage(outside, wnd::EM_SETSEL, 1, 1);
    EXPECT_TRUE(browser->HandleKey(wnd::VK_RIGHT));
    EXPECT_FALSE(browser->KeyLeftToFocus());
    EXPECT_EQ(html->FocusedName(), "q");
    EXPECT_EQ(wnd::GetFocus(), field);
    wnd::DestroyWindow(outside);
}

// Without a status window the arrows scroll the page by pages, as far as it goes each way.
TEST_F(BrowserKeysTest, WithoutAStatusWindowArrowsScrollThePage) {
    CMCBrowserControl::Limits().statusWindow = false;
    auto* browser = static_cast<CMCBrowserControl*>(Place(
        page, BrowserModel(u"<div style=\"width:500px;height:500px\"><a href=\"http://127.0.0.1:9/a\">a</a></div>")));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->created);
    EXPECT_TRUE(browser->arrowScroll);
    plat::html::HtmlView* html = Html(browser);
    ASSERT_NE(html, nullptr);
    ASSERT_GT(html->DocumentWidth(), 150);
    ASSERT_GT(html->DocumentHeight(), 100);

    const struct {
        wnd::UINT key;
        bool used;
        int x, y;  // scroll position afterwards: 0, or -1 for more than 0
    } steps[] = {
        {wnd::VK_LEFT, false, 0, 0},   {wnd::VK_UP, false, 0, 0},   {wnd::VK_RIGHT, true, -1, 0},
        {wnd::VK_DOWN, true, -1, -1},  {wnd::VK_LEFT, true, 0, -1}, {wnd::VK_UP, true, 0, 0},
        {wnd::VK_RETURN, false, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        EXPECT_EQ(browser->HandleKey(step.key), step.used);
        EXPECT_FALSE(browser->KeyLeftToFocus());
        EXPECT_EQ(html->ScrollX() > 0 ? -1 : 0, step.x);
        EXPECT_EQ(html->ScrollY() > 0 ? -1 : 0, step.y);
        EXPECT_EQ(html->FocusedName(), "");  // the link is never focused by the keys
    }
    // Down at the bottom (and Right at the far side) is not used: the view may move the focus on.
    int pages = 0;
    while (browser->HandleKey(wnd::VK_DOWN) && pages < 20) ++pages;
    EXPECT_GE(pages, 2);
    EXPECT_EQ(html->ScrollY(), html->DocumentHeight() - 100 + 2);  // less the host window's border
    while (browser->HandleKey(wnd::VK_RIGHT) && pages < 40) ++pages;
    EXPECT_FALSE(browser->HandleKey(wnd::VK_RIGHT));
    EXPECT_GT(html->ScrollX(), 0);

    // Hidden, the control uses no key.
    browser->Hide();
    EXPECT_FALSE(browser->HandleKey(wnd::VK_UP));
}

}  // namespace
}  // namespace addon_test
