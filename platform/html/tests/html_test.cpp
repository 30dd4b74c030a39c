// The HTML control on a headless screen against a loopback web server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/base/clock.h"
#include "platform/html/html_view.h"
#include "platform/html/page_url.h"
#include "platform/text/utf.h"
#include "testing/support/http_test_server.h"
#include "testing/support/temp_root.h"

namespace plat::html {
namespace {

using velmo::test::HttpReply;
using velmo::test::HttpRequest;

struct Events : IHtmlEvents {
    std::vector<std::string> seen;
    void BeforeNavigate(const std::string& url) override { seen.push_back("before " + url); }
    void DocumentComplete(const std::string& url) override { seen.push_back("complete " + url); }
    void NavigateError(const std::string& url, int status) override {
        seen.push_back("error " + url + " " + std::to_string(status));
    }
};

std::string Repeat(const std::string& text, int times);

std::string Png(int width, int height, wnd::COLORREF colour) {
    wnd::HBITMAP bitmap = wnd::CreateBitmap(width, height);
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, bitmap);
    wnd::HBRUSH brush = wnd::CreateSolidBrush(colour);
    wnd::RECT r{0, 0, width, height};
    wnd::FillRect(dc, &r, brush);
    wnd::DeleteObject(brush);
    wnd::SelectObject(dc, old);
    wnd::DeleteDC(dc);
    // Named for the process: test cases run as parallel processes that share the temporary folder.
    const std::string path =
        std::string(::testing::TempDir()) + "/html_test_image_" + std::to_string(::getpid()) + ".png";
    wnd::SaveBitmapPng(bitmap, path);
    wnd::DeleteObject(bitmap);
    std::stringstream bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes << in.rdbuf();
    }
    std::remove(path.c_str());
    return bytes.str();
}

class HtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::UseManualClock();
        wnd::ScreenOptions o;
        ASSERT_TRUE(wnd::StartScreen(o));
        red_ = Png(20, 20, wnd::RGB(255, 0, 0));
        server_ = std::make_unique<velmo::test::HttpTestServer>([this](const HttpRequest& request) {
            HttpReply reply;
            if (request.target == "/page") {
                reply.body =
                    "<html><head><script>document.write('x')</script></head><body>"
                    "<a href=\"next\" style=\"display:block;height:40px;background-color:#00ff00\">go</a>"
                    "<img src=\"/red.png\"><img src=\"/huge.png\"><img src=\"/broken.png\">"
                    "<p>text</p></body></html>";
            } else if (request.target == "/next") {
                reply.body =
                    "<p style=\"background-color:#0000ff\">next page</p>"
                    "<a href=\"ftp://elsewhere/x\" style=\"display:block;height:40px\">ftp</a>";
            } else if (request.target == "/form" || request.target == "/post-form") {
                reply.body = std::string("<p><a href=\"next\">first</a></p><form action=\"/sent#top\" method=\"") +
                             (request.target == "/form" ? "get" : "POST") +
                             "\"><input type=\"hidden\" name=\"from\" value=\"page\">"
                             "<input name=\"who\" value=\"al\"><input type=\"submit\" name=\"go\" value=\"Send\">"
                             "<input type=\"submit\" name=\"other\" value=\"Other\"></form>"
                             "<p><a href=\"/next\">last</a></p>";
            } else if (request.target.rfind("/sent", 0) == 0) {
                reply.body = "<p>thanks</p>";
            } else if (request.target == "/deep") {
                reply.body = Repeat("<div>", 5000);
            } else if (request.target == "/red.png") {
                reply.body = red_;
            } else if (request.target == "/huge.png") {
                reply.body = Png(3000, 2, wnd::RGB(255, 255, 0));  // wider than the control accepts
            } else if (request.target == "/broken.png") {
                reply.body = "not an image";
            } else {
                reply.status = 404;
                reply.reason = "Not Found";
            }
            return reply;
        });
        ASSERT_TRUE(server_->Start());
        frame_ = wnd::CreateWindowEx(0, u"STATIC", u"", wnd::WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr, nullptr,
                                     nullptr);
        view_.SetEvents(&events_);
        ASSERT_NE(view_.Create(frame_, wnd::RECT{0, 0, 240, 268}, 22), nullptr);
    }
    void TearDown() override {
        wnd::DestroyWindow(frame_);
        server_->Stop();
        wnd::StopScreen();
        plat::UseRealClock();
    }

    // Serves the GUI thread until the events hold `count` entries (bounded in real time).
    bool WaitEvents(size_t count) {
        bool done = velmo::test::WaitUntil([&] {
            wnd::PumpMessages();
            return events_.seen.size() >= count;
        });
        wnd::PumpMessages();
        return done;
    }
    bool WaitRequests(size_t count) {
        return velmo::test::WaitUntil([&] {
            wnd::PumpMessages();
            return server_->RequestCount() >= count;
        });
    }
    bool ScreenHas(wnd::COLORREF colour) {
        wnd::PaintNow();
        for (int y = 26; y < 294; ++y)
            for (int x = 0; x < 240; ++x)
                if (wnd::ScreenPixel(x, y) == colour) return true;
        return false;
    }

    std::string red_;
    std::unique_ptr<velmo::test::HttpTestServer> server_;
    wnd::HWND frame_ = nullptr;
    Events events_;
    HtmlView view_;
};

TEST_F(HtmlViewTest, ShowsAPageWithItsImagesAndFollowsLinks) {
    std::string page = server_->Url("/page");
    ASSERT_TRUE(view_.Navigate(page));
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(events_.seen, (std::vector<std::string>{"before " + page, "complete " + page}));
    ASSERT_TRUE(WaitRequests(4));  // the page and its three images
    velmo::test::WaitUntil([&] {
        wnd::PumpMessages();
        return ScreenHas(wnd::RGB(255, 0, 0));
    });
    EXPECT_TRUE(ScreenHas(wnd::RGB(0, 255, 0)));     // the link block
    EXPECT_TRUE(ScreenHas(wnd::RGB(255, 0, 0)));     // the image
    EXPECT_FALSE(ScreenHas(wnd::RGB(255, 255, 0)));  // the over-wide image is refused, not drawn

    // A tap on the link loads the next page in the control.
    wnd::TapAt(20, 26 + 15);
    ASSERT_TRUE(WaitEvents(4));
    std::string next = server_->Url("/next");
    EXPECT_EQ(events_.seen[2], "before " + next);
    EXPECT_EQ(events_.seen[3], "complete " + next);
    EXPECT_TRUE(ScreenHas(wnd::RGB(0, 0, 255)));

    // A link to anything but the web goes nowhere.
    size_t requests = server_->RequestCount();
    wnd::TapAt(20, 26 + 4 + 40);
    wnd::PumpMessages();
    ASSERT_TRUE(WaitEvents(5));
    EXPECT_EQ(events_.seen[4], "error ftp://elsewhere/x 0");
    EXPECT_EQ(server_->RequestCount(), requests);
}

TEST_F(HtmlViewTest, RefusesWhatIsNotTheWebAndReportsFailures) {
    struct Case {
        std::string url;
        bool accepted;
        std::string event;
    };
    const Case cases[] = {
        {"file:///etc/passwd", false, "error file:///etc/passwd 0"},
        {"javascript:alert(1)", false, "error javascript:alert(1) 0"},
        {"ftp://127.0.0.1/x", false, "error ftp://127.0.0.1/x 0"},
        {server_->Url("/missing"), true, "error " + server_->Url("/missing") + " 404"},
        {"http://127.0.0.1:1/", true, "error http://127.0.0.1:1/ 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        events_.seen.clear();
        EXPECT_EQ(view_.Navigate(c.url), c.accepted);
        ASSERT_TRUE(WaitEvents(c.accepted ? 2 : 1));
        EXPECT_EQ(events_.seen.back(), c.event);
    }
}

TEST_F(HtmlViewTest, WrittenTextShowsWithoutScriptsAndScrollsByPages) {
    std::string html = "<script>while(true){}</script><p style=\"background-color:#ff00ff\">top</p>";
    for (int i = 0; i < 60; ++i) html += "<p>line " + std::to_string(i) + "</p>";
    view_.WriteHtml(html);
    EXPECT_TRUE(ScreenHas(wnd::RGB(255, 0, 255)));
    EXPECT_GT(view_.DocumentHeight(), 268 * 3);
    int pages = 0;
    while (wnd::SendMessage(view_, wnd::WM_KEYDOWN, wnd::VK_DOWN, 0) != 0) ++pages;
    EXPECT_GE(pages, 3);
    EXPECT_EQ(view_.ScrollY(), view_.DocumentHeight() - 268);
    EXPECT_FALSE(ScreenHas(wnd::RGB(255, 0, 255)));
    while (view_.ScrollPage(-1)) {
    }
    EXPECT_EQ(view_.ScrollY(), 0);
    EXPECT_TRUE(events_.seen.empty());
}

// The arrow keys move the focus through the page's links and form controls in order (Up and Down
// scroll when there is none left that way, Left and Right are then not used); a text field takes
// the focus as a window of its own; Enter on a submit button sends the form with what was typed.
TEST_F(HtmlViewTest, KeysMoveThroughLinksAndFieldsAndSendTheForm) {
    struct Step {
        wnd::UINT key;
        wnd::LRESULT used;
        const char* focused;  // a link's address as written or a field's name
    };
    const Step steps[] = {
        {wnd::VK_RIGHT, 1, "next"},  {wnd::VK_DOWN, 1, "who"},   {wnd::VK_DOWN, 1, "go"},
        {wnd::VK_RIGHT, 1, "other"}, {wnd::VK_DOWN, 1, "/next"}, {wnd::VK_RIGHT, 0, "/next"},
        {wnd::VK_DOWN, 0, "/next"},  {wnd::VK_UP, 1, "other"},   {wnd::VK_LEFT, 1, "go"},
        {wnd::VK_LEFT, 1, "who"},    {wnd::VK_UP, 1, "next"},    {wnd::VK_LEFT, 0, "next"},
        {wnd::VK_UP, 0, "next"},
    };
    const struct {
        const char* page;
        const char* method;
        const char* target;
        const char* body;
    } forms[] = {
        {"/form", "GET", "/sent?from=page&who=bob+smith%26co&go=Send", ""},
        {"/post-form", "POST", "/sent", "from=page&who=bob+smith%26co&go=Send"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.page);
        events_.seen.clear();
        const std::string page = server_->Url(form.page);
        ASSERT_TRUE(view_.Navigate(page));
        ASSERT_TRUE(WaitEvents(2));
        ASSERT_EQ(events_.seen.back(), "complete " + page);
        ASSERT_NE(view_.StatusWindow(), nullptr);
        EXPECT_EQ(wnd::GetClassName(view_.StatusWindow()), u"MSPIE Status");
        const wnd::HWND who = view_.FieldWindow("who");
        ASSERT_NE(who, nullptr);
        EXPECT_EQ(wnd::GetClassName(who), u"EDIT");
        EXPECT_EQ(wnd::GetParent(who), view_.Handle());
        EXPECT_EQ(wnd::GetWindowText(who), u"al");
        EXPECT_EQ(view_.FocusedName(), "");

        for (const Step& step : steps) {
            SCOPED_TRACE(step.key);
            EXPECT_EQ(wnd::SendMessage(view_, wnd::WM_KEYDOWN, step.key, 0), step.used);
            EXPECT_EQ(view_.FocusedName(), step.focused);
            // The field has the keyboard while it is focused; the page has it otherwise.
            EXPECT_EQ(wnd::GetFocus() == who, std::string(step.focused) == "who");
            if (std::string(step.focused) == "next") {
                EXPECT_EQ(wnd::GetWindowText(view_.StatusWindow()), plat::Utf8ToUtf16(server_->Url("/next")));
            }
        }
        // The user types into the field, then sends the form from its first button.
        const size_t requests = server_->RequestCount();
        ASSERT_EQ(wnd::SendMessage(view_, wnd::WM_KEYDOWN, wnd::VK_DOWN, 0), 1);
        ASSERT_EQ(wnd::GetFocus(), who);
        wnd::SendMessage(who, wnd::EM_SETSEL, 0, -1);
        wnd::Type(u"bob smith&co");
        wnd::PumpMessages();
        EXPECT_EQ(wnd::SendMessage(view_, wnd::WM_KEYDOWN, wnd::VK_RETURN, 0), 0);  // a field sends nothing
        ASSERT_EQ(wnd::SendMessage(view_, wnd::WM_KEYDOWN, wnd::VK_DOWN, 0), 1);
        ASSERT_EQ(view_.FocusedName(), "go");
        EXPECT_EQ(wnd::SendMessage(view_, wnd::WM_KEYDOWN, wnd::VK_RETURN, 0), 1);
        ASSERT_TRUE(WaitRequests(requests + 1));
        const HttpRequest sent = server_->Requests().back();
        EXPECT_EQ(sent.method, form.method);
        EXPECT_EQ(sent.target, form.target);
        EXPECT_EQ(sent.body, form.body);
        ASSERT_TRUE(WaitEvents(4));
        EXPECT_EQ(events_.seen[3], "complete " + server_->Url(form.target));
        // The new page has no controls: their windows went with the old one, and the keyboard
        // went back to the page.
        EXPECT_FALSE(wnd::IsWindow(who));
        EXPECT_EQ(wnd::GetFocus(), view_.Handle());
        EXPECT_EQ(view_.FocusedName(), "");
    }
}

// A tap on a field focuses it; Enter on a link opens it.
TEST_F(HtmlViewTest, TappedFieldTakesTheFocusAndEnterOpensTheFocusedLink) {
    const std::string page = server_->Url("/form");
    ASSERT_TRUE(view_.Navigate(page));
    ASSERT_TRUE(WaitEvents(2));
    const wnd::HWND who = view_.FieldWindow("who");
    ASSERT_NE(who, nullptr);
    wnd::RECT r;
    wnd::GetWindowRect(who, &r);
    wnd::TapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    wnd::PumpMessages();
    EXPECT_EQ(wnd::GetFocus(), who);
    EXPECT_EQ(view_.FocusedName(), "who");
    // Up from the field reaches the link above it, which Enter opens.
    wnd::SetFocus(view_);
    ASSERT_EQ(wnd::SendMessage(view_, wnd::WM_KEYDOWN, wnd::VK_UP, 0), 1);
    ASSERT_EQ(view_.FocusedName(), "next");
    EXPECT_EQ(wnd::SendMessage(view_, wnd::WM_KEYDOWN, wnd::VK_RETURN, 0), 1);
    ASSERT_TRUE(WaitEvents(4));
    EXPECT_EQ(events_.seen[3], "complete " + server_->Url("/next"));
}

// The window's scroll state follows the page both ways, and WM_HSCROLL moves a wide page by pages.
TEST_F(HtmlViewTest, ScrollStateFollowsThePageBothWays) {
    view_.WriteHtml("<div style=\"width:700px;height:900px\">wide</div>");
    const auto info = [&](int bar) {
        wnd::SCROLLINFO si;
        si.fMask = wnd::SIF_ALL;
        EXPECT_TRUE(wnd::GetScrollInfo(view_, bar, &si));
        return si;
    };
    EXPECT_EQ(info(wnd::SB_HORZ).nPage, 240u);
    EXPECT_GE(info(wnd::SB_HORZ).nMax, 700);
    EXPECT_EQ(info(wnd::SB_VERT).nPage, 268u);
    EXPECT_GE(info(wnd::SB_VERT).nMax, 900);
    int pages = 0;
    while (info(wnd::SB_HORZ).nPos + int(info(wnd::SB_HORZ).nPage) < info(wnd::SB_HORZ).nMax && pages < 10) {
        wnd::SendMessage(view_, wnd::WM_HSCROLL, wnd::SB_PAGEDOWN, 0);
        ++pages;
    }
    EXPECT_GE(pages, 2);
    EXPECT_EQ(view_.ScrollX(), view_.DocumentWidth() - 240);
    EXPECT_EQ(info(wnd::SB_HORZ).nPos, view_.ScrollX());
    wnd::SendMessage(view_, wnd::WM_VSCROLL, wnd::SB_PAGEDOWN, 0);
    EXPECT_GT(info(wnd::SB_VERT).nPos, 0);
    EXPECT_EQ(info(wnd::SB_VERT).nPos, view_.ScrollY());
    while (view_.ScrollPageSideways(-1)) {
    }
    EXPECT_EQ(info(wnd::SB_HORZ).nPos, 0);
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Pages whose layout would overflow the stack or run for minutes are refused before layout, at
// once, with a note in their place; pages of an ordinary shape show, however they leave their
// elements open.
TEST_F(HtmlViewTest, PagesTooDeepOrTooLargeAreRefusedBeforeLayout) {
    struct Case {
        const char* name;
        std::string html;
        const char* refused;  // empty: shown
    };
    const Case cases[] = {
        {"bold nested", Repeat("<b>", 20000) + "x", "it is nested too deeply"},
        {"tables nested", Repeat("<table><tr><td>", 4000) + "x", "it is nested too deeply"},
        {"divisions nested", Repeat("<div>", 13000) + "x", "it is nested too deeply"},
        {"tables nested by style", "<style>div { display: table }</style>" + Repeat("<div>", 20) + "x",
         "its tables are nested too deeply"},
        {"tables a dozen deep", Repeat("<table><tr><td>", 12) + "x", "its tables are nested too deeply"},
        {"too many elements", Repeat("<span>x</span>", 4000), "it has too many parts"},
        {"too many words", Repeat("w ", 30000), "it has too many parts"},
        {"one word too long", Repeat("w", 200000), "its text is too long"},
        {"unclosed paragraphs", "<p>" + Repeat("x<p>", 500), ""},
        {"unclosed items and cells", "<ul>" + Repeat("<li>x", 300) + "</ul><table>" + Repeat("<tr><td>a<td>b", 200),
         ""},
        {"markup inside a script", "<script>" + Repeat("<div>", 1000) + "</script><p>x</p>", ""},
        {"tables a few deep", Repeat("<table><tr><td>", 4) + "x", ""},
    };
    for (const Case& c : cases) {
        const auto begin = std::chrono::steady_clock::now();
        view_.WriteHtml(c.html);
        wnd::PaintNow();
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(view_.Refused(), c.refused) << c.name;
        EXPECT_GT(view_.DocumentHeight(), 0) << c.name;  // the page, or the note in its place
        // A refused page never reaches layout: its refusal takes no time to speak of.
        if (*c.refused) {
            EXPECT_LT(took, std::chrono::milliseconds(500)) << c.name;
        }
    }
    // A page fetched from the web is held to the same shape, and its load still completes.
    ASSERT_TRUE(view_.Navigate(server_->Url("/deep")));
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(events_.seen.back(), "complete " + server_->Url("/deep"));
    EXPECT_EQ(view_.Refused(), "it is nested too deeply");
}

TEST(PageUrlTest, ResolvesOnlyWebAddresses) {
    struct Case {
        const char* base;
        const char* reference;
        const char* want;
    };
    const Case cases[] = {
        {"http://h:8/a/b.html", "c.png", "http://h:8/a/c.png"},
        {"http://h:8/a/b.html?q=1", "/x", "http://h:8/x"},
        {"https://h/a/", "//other/y", "https://other/y"},
        {"http://h/a", "https://z/", "https://z/"},
        {"http://h/a", "file:///etc/passwd", ""},
        {"http://h/a", "javascript:alert(1)", ""},
        {"", "c.png", ""},
        {"http://h/a/b", "?p=2", "http://h:80/a/b?p=2"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveUrl(c.base, c.reference), c.want) << c.base << " + " << c.reference;
}

}  // namespace
}  // namespace plat::html
