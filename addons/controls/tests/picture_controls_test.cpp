// Lists, pictures, menus and the browser built from add-on trees, in both editions, driven by
// injected taps and keys; their downloads against a loopback web server.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>

#include "addons/controls/browser_control.h"
#include "addons/controls/image_menu_controls.h"
#include "addons/controls/list_controls.h"
#include "controls_fixture.h"
#include "foundation/file.h"
#include "platform/fs/device_path.h"
#include "platform/ui/menu.h"
#include "testing/support/http_test_server.h"
#include "testing/support/temp_root.h"

namespace addon_test {
namespace {

using velmo::test::HttpReply;
using velmo::test::HttpRequest;

velmo::test::DeviceProfile Edition(bool pocketPC) {
    velmo::test::DeviceProfile p;
    if (!pocketPC) {
        p.name = "SP 176x220";
        p.width = 176;
        p.height = 220;
        p.pocketPC = false;
    }
    return p;
}

// A PNG of one colour.
std::string Png(int w, int h, wnd::COLORREF colour) {
    wnd::HBITMAP bitmap = wnd::CreateBitmap(w, h);
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, bitmap);
    wnd::HBRUSH brush = wnd::CreateSolidBrush(colour);
    wnd::RECT r{0, 0, w, h};
    wnd::FillRect(dc, &r, brush);
    wnd::DeleteObject(brush);
    // The bitmap is taken out of the device context before it is saved and deleted, since GDI does
    // not free an object that is still selected.
    wnd::SelectObject(dc, old);
    wnd::DeleteDC(dc);
    // Named for the process: the editions run as parallel processes that share the temporary folder.
    const std::string path = std::string(::testing::TempDir()) + "/picture_controls_" + std::to_string(::getpid()) +
                             "_" + std::to_string(w) + ".png";
    wnd::SaveBitmapPng(bitmap, path);
    wnd::DeleteObject(bitmap);
    std::string bytes;
    {
        // The inner block closes the stream before the file is removed.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path.c_str());
    return bytes;
}

MediaChannelParameterText* Text(WStringView t) {
    auto* p = new MediaChannelParameterText;
    p->text = WString(t);
    return p;
}

// A picture's address is a text parameter nested in the icon parameter. Both come from new and go
// to the model they are set in.
MediaChannelParameterIcon* Icon(WStringView address) {
    auto* p = new MediaChannelParameterIcon;
    p->nested = Text(address);
    return p;
}

// Page, server, cache and downloader; the edition is the test's parameter.
class PictureControlsTest : public ControlsTest, public ::testing::WithParamInterface<bool> {
protected:
    // Set before SetUp runs, so the base fixture already starts with the edition of this run.
    PictureControlsTest() { profile_ = Edition(GetParam()); }
    void SetUp() override {
        ControlsTest::SetUp();
        const WString install = plat::fs::InstallFolder();
        // The parent folder is made before the install folder inside it, and both before the cache
        // that works there.
        ASSERT_EQ(MakeDirectory(u"\\Program Files\\"), LIB_OK);
        ASSERT_EQ(MakeDirectory(install), LIB_OK);
        cache = std::make_unique<CCacheStorage>(install);
        ASSERT_TRUE(cache->IsUsable());
        files.cache = cache.get();
        files.downloader = &downloader;
        // Drawn here, on the GUI thread: the server's threads only send the bytes.
        greenPng = Png(16, 16, wnd::RGB(0, 200, 0));
        server = std::make_unique<velmo::test::HttpTestServer>([this](const HttpRequest& r) { return Serve(r); });
        ASSERT_TRUE(server->Start());
    }
    void TearDown() override {
        // The controls go first, while the cache and downloader they reach through files still
        // exist. The server stays up until the downloader has been cleared.
        ControlsTest::TearDown();
        downloader.RemoveAll();
        server.reset();
    }
    HttpReply Serve(const HttpRequest& request) {
        HttpReply reply;
        // Keeps the reply back until the test calls held.set_value(), so the test decides when
        // this download can finish. A promise gives out its future once, so a test may have
        // /held.png requested only once.
        if (request.target == "/held.png") held.get_future().wait();
        if (request.target == "/green.png" || request.target == "/held.png")
            reply.body = greenPng;
        else if (request.target == "/page")
            reply.body = "<body style=\"background-color:#ff0000\"><p>add-on page</p></body>";
        else
            reply.status = 404;
        return reply;
    }
    std::string Url(const char* path) { return server->Url(path); }
    WString WUrl(const char* path) { return plat::Utf8ToUtf16(Url(path)); }
    CMediaBaseControl* PlaceWithFiles(MediaChannelControl* model) {
        TCreationParameters p;
        p.model = model;
        p.host = page;
        p.channel = 12;
        // The controls get the address of files, not a copy, so the fixture's member must outlive
        // them. This is the one difference from Place.
        p.extra = reinterpret_cast<uintptr_t>(&files);
        CMediaBaseControl* c = CreateMediaControl(p);
        if (!c) return nullptr;
        ApplyControlLayout(c);
        AttachToHost(c);
        return c;
    }
    // Every download queued so far has been reported: one more, queued last, has come back (the
    // downloader runs them in order); then the hand-overs to the GUI thread run.
    bool DrainDownloads() {
        struct Marker : IFileDownloaderCallback {
            // Atomic because the downloader reports from outside the GUI thread, which is polling
            // it here. A failed marker counts too: what matters is that its turn came.
            std::atomic<bool> done{false};
            void OnDownloadComplete(std::unique_ptr<DownloadRequest>, bool) override { done = true; }
        } marker;
        auto request = std::make_unique<DownloadRequest>();
        // Channel 99 keeps the marker's file apart from those of channel 12, which the tests look
        // at.
        request->localPath = cache->GetFilePath(99, u"marker");
        request->url = WUrl("/green.png");
        request->requester = &marker;
        downloader.Enqueue(std::move(request));
        downloader.StartIfIdle();
        const bool done = velmo::test::WaitUntil([&] { return marker.done.load(); });
        // The marker lives on this function's stack, so the downloader must forget it before the
        // return, also when the wait timed out.
        downloader.RemoveRequester(&marker);
        wnd::PumpMessages();
        return done;
    }
    // Pumps the GUI thread until cond holds; false after 5 s of real time.
    template <typename Cond>
    bool PumpUntil(Cond cond) {
        return velmo::test::WaitUntil([&] {
            // Pumped before each check, because a finished download reaches its control through a
            // message to this thread.
            wnd::PumpMessages();
            return cond();
        });
    }
    void Shot(const char* name) {
        wnd::PaintNow();
        wnd::Screenshot(std::string(::testing::TempDir()) + "/" + name + (GetParam() ? "_ppc.png" : "_sp.png"));
    }
    wnd::POINT ScreenPoint(wnd::HWND window, int x, int y) {
        // Taps and pixel reads take screen coordinates, while the tests think in those of a
        // control's window.
        wnd::POINT p{x, y};
        wnd::ClientToScreen(window, &p);
        return p;
    }

    // Declared first and so destroyed last, after the cache that keeps its files there. The
    // server's handler uses held and greenPng, which are declared after it and would go before it;
    // that is why TearDown resets the server itself.
    velmo::test::TempRoot root;
    std::unique_ptr<CCacheStorage> cache;
    CMCDownloader downloader;
    AddOnFiles files;
    std::unique_ptr<velmo::test::HttpTestServer> server;
    std::promise<void> held;
    std::string greenPng;  // what the server sends for a picture
};

INSTANTIATE_TEST_SUITE_P(Editions, PictureControlsTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "PocketPC" : "Smartphone"; });

// Each label also yields an id and a command, so a test can tell which row answered: "ABD" has the
// id "id-ABD" and the command "open ABD". The model's flag asks for the search box.
MediaChannelControlList* TextList(std::vector<const char16_t*> labels, bool search, int h = 120) {
    auto* m = new MediaChannelControlList;
    m->name = u"list";
    m->flag = search;
    for (const char16_t* label : labels) {
        auto* item = new MediaChannelControlText;
        item->parameters[0] = Text(label);
        item->parameters[1] = Text(WString(u"id-") + label);
        item->commands.push_back(Command((WString(u"open ") + label).c_str()));
        m->items.push_back(item);
    }
    m->disposition.target = 3;
    SetLayout(*m, 0, 0, 160, h);
    return m;
}

TEST_P(PictureControlsTest, SearchBoxFiltersByLabelStartAndArrowsWalkBetweenListAndBox) {
    auto* list = static_cast<CMCIconTextListControl*>(PlaceWithFiles(TextList({u"Abc", u"xab", u"ABD"}, true)));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->list, nullptr);
    ASSERT_NE(list->searchBox, nullptr);
    wnd::SetFocus(list->searchBox->Handle());
    wnd::Type(u"ab");
    // The match ignores case and counts only at the start of a label: "ab" keeps "Abc" and "ABD",
    // while "xab" drops out.
    EXPECT_EQ(list->list->GetItemCount(), 2);
    Shot("addon_list_search");
    // Up from the box selects the last visible row: "ABD", whose commands and id are offered.
    EXPECT_TRUE(list->HandleKey(wnd::VK_UP));
    // The selection counts visible rows. "ABD" is the third item of the model but row 1 after
    // filtering, so the commands and the id must be looked up through the filtered rows.
    EXPECT_EQ(list->list->GetSelection(), 1);
    MediaChannelCommandList commands;
    list->GetCommands(commands);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->name, u"open ABD");
    EXPECT_EQ(ResolveParameterText(list->GetSelectedItemId()), u"id-ABD");
    // Down on the last row goes into the box, where Down is left to the host.
    EXPECT_TRUE(list->HandleKey(wnd::VK_DOWN));
    EXPECT_EQ(list->focusedChild, list->searchBox->Handle());
    EXPECT_FALSE(list->HandleKey(wnd::VK_DOWN));
    // Left moves the caret from behind "ab" to between the letters. Erasing then takes the "a"
    // before it and leaves "b", with which no label starts.
    EXPECT_TRUE(list->HandleKey(wnd::VK_LEFT));
    EXPECT_TRUE(list->EraseSearchChar());
    EXPECT_EQ(wnd::GetWindowText(list->searchBox->Handle()), u"b");
    EXPECT_EQ(list->list->GetItemCount(), 0);
}

TEST_P(PictureControlsTest, ListWithoutSearchLeavesUpAtTheTopToTheHostAndTapsActivate) {
    auto* list = static_cast<CMCIconTextListControl*>(PlaceWithFiles(TextList({u"one", u"two"}, false)));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->searchBox, nullptr);
    const int rowHeight = std::max(Metrics().listItemHeight, 8);
    // One and a half rows down is the middle of the second row: with rows of 20 pixels, y is 30,
    // inside 20 to 39.
    const wnd::POINT second = ScreenPoint(list->list->Handle(), 20, rowHeight + rowHeight / 2);
    wnd::TapAt(second.x, second.y);
    EXPECT_EQ(list->list->GetSelection(), 1);
    // Looks for the entry instead of comparing the whole log, so other lines written on the way do
    // not matter.
    EXPECT_NE(std::find(manager.log.begin(), manager.log.end(), "activate 12 list"), manager.log.end());
    EXPECT_TRUE(list->HandleKey(wnd::VK_UP));
    EXPECT_FALSE(list->HandleKey(wnd::VK_UP));  // the first row: the host moves the focus on
    Shot("addon_list_plain");
    // Removed first because the next list has the same name on the same channel, and the host
    // would rename the older one.
    page->RemoveControl(u"list", nullptr, kRemoveDestroy);
    // An empty list says so.
    CMediaBaseControl* empty = PlaceWithFiles(TextList({}, false));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(static_cast<CMCIconTextListControl*>(empty)->list->emptyText, u"< No items >");
    Shot("addon_list_empty");
}

TEST_P(PictureControlsTest, IconsComeFromTheCacheAtOnceOrWhenTheirDownloadArrives) {
    const std::string green = Png(16, 16, wnd::RGB(0, 200, 0));
    const WString cachedAddress = WUrl("/cached.png");
    // The file is put where the control looks for it, under its channel and address. The server
    // answers 404 for /cached.png, so this icon can come only from the cache.
    ASSERT_EQ(WriteToFile(cache->GetFilePath(12, cachedAddress), green.data(), uint32_t(green.size()), false), LIB_OK);
    auto* m = new MediaChannelControlIconListEx;
    m->name = u"icons";
    struct Row {
        WString icon;
        const char16_t* label;
    } rows[] = {{cachedAddress, u"cached"}, {WUrl("/green.png"), u"downloaded"}, {WUrl("/missing.png"), u"none"}};
    for (const Row& r : rows) {
        auto* item = new MediaChannelIconListItemEx;
        item->parameters[0] = Icon(r.icon);
        item->parameters[1] = Text(r.label);
        item->parameters[2] = Text(u"second line");
        item->parameters[3] = Text(r.label);
        m->items.push_back(item);
    }
    m->disposition.target = 3;
    SetLayout(*m, 0, 0, 160, 150);
    auto* list = static_cast<CMCIconTextListControl*>(PlaceWithFiles(m));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->records.size(), 3u);
    // Checked before any message is pumped: the cached icon is there as soon as the control is
    // placed, while a downloaded one still needs its hand-over to this thread.
    EXPECT_NE(list->records[0]->icon, nullptr);
    EXPECT_EQ(list->records[1]->icon, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return list->records[1]->icon != nullptr; }));
    // The missing one fails after its tries and stays without an icon.
    ASSERT_TRUE(DrainDownloads());
    EXPECT_EQ(list->records[2]->icon, nullptr);
    Shot("addon_list_icons");
    const int rowHeight = std::max(Metrics().addOnLargeRowHeight, 8);
    // The icon stands in a square at the row's left end, so half a row in and one and a half rows
    // down is the middle of the second row's icon, the one that was downloaded.
    const wnd::POINT icon = ScreenPoint(list->list->Handle(), rowHeight / 2, rowHeight + rowHeight / 2);
    EXPECT_EQ(wnd::ScreenPixel(icon.x, icon.y), wnd::RGB(0, 200, 0));
}

TEST_P(PictureControlsTest, ADownloadFinishingAfterItsControlIsGoneReachesNobody) {
    auto* m = new MediaChannelControlImage;
    m->name = u"picture";
    m->parameter = Icon(WUrl("/held.png"));
    m->disposition.target = 3;
    SetLayout(*m, 0, 0, 50, 50);
    ASSERT_NE(PlaceWithFiles(m), nullptr);
    // The server still holds the reply back, so the control goes while its picture is outstanding.
    page->RemoveControl(u"picture", nullptr, kRemoveDestroy);
    held.set_value();  // the download completes now, for a control that no longer exists
    ASSERT_TRUE(DrainDownloads());
    // The file in the cache proves that the download ran to its end and was not dropped along with
    // the control.
    EXPECT_TRUE(FileExists(cache->GetFilePath(12, WUrl("/held.png"))));
}

TEST_P(PictureControlsTest, PictureIsFittedCentredAndATapRunsItsCommands) {
    const std::string wide = Png(200, 100, wnd::RGB(0, 0, 255));
    const WString address = WUrl("/wide.png");
    // With the picture in the cache beforehand, the control has its image right after placing and
    // the test needs no waiting.
    ASSERT_EQ(WriteToFile(cache->GetFilePath(12, address), wide.data(), uint32_t(wide.size()), false), LIB_OK);
    struct Case {
        const char* name;
        std::vector<const char16_t*> commands;
        bool runs;
    } cases[] = {{"one command", {u"go"}, true}, {"no commands", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* m = new MediaChannelControlImage;
        m->name = u"picture";
        m->parameter = Icon(address);
        for (const char16_t* name : c.commands) m->commands.push_back(Command(name));
        m->disposition.target = 3;
        SetLayout(*m, 10, 10, 100, 100);
        auto* image = static_cast<CMCImageControl*>(PlaceWithFiles(m));
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->image, nullptr);
        wnd::PaintNow();
        // The 200 by 100 picture is halved to 100 by 50 to fit the square and centred, so it
        // covers y from 25 to 75. The point at y 10 is in the white margin and the one at y 50 in
        // the blue picture.
        const wnd::POINT top = ScreenPoint(image->Handle(), 50, 10), middle = ScreenPoint(image->Handle(), 50, 50);
        EXPECT_EQ(wnd::ScreenPixel(top.x, top.y), wnd::RGB(255, 255, 255));
        EXPECT_EQ(wnd::ScreenPixel(middle.x, middle.y), wnd::RGB(0, 0, 255));
        if (c.runs) Shot("addon_image");
        // Cleared after placing, so the comparison below sees only what the tap caused.
        manager.log.clear();
        wnd::TapAt(middle.x, middle.y);
        wnd::PumpMessages();
        // The order counts: the control is made active before its menu is asked for. Without
        // commands the tap logs nothing at all, not even the activation.
        const std::vector<std::string> expected =
            c.runs ? std::vector<std::string>{"activate 12 picture", "menu 12 picture"} : std::vector<std::string>{};
        EXPECT_EQ(manager.log, expected);
        // Scrolling moves the window, not its size.
        wnd::RECT before, after;
        wnd::GetWindowRect(image->Handle(), &before);
        image->Scroll(10);
        wnd::GetWindowRect(image->Handle(), &after);
        EXPECT_EQ(after.top - before.top, 10);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
        // The next case uses the same name, so this control must be gone first.
        page->RemoveControl(u"picture", nullptr, kRemoveDestroy);
    }
}

TEST_P(PictureControlsTest, MenuItemsGoWhereTheFlagsSayAndLeaveWithTheirIds) {
    page->popupMenu = wnd::CreatePopupMenu();
    // The fixed items have the ids 1 to 10, clear of the page's command ids, which start at 1000.
    for (int i = 0; i < 10; ++i) wnd::AppendMenu(page->popupMenu, wnd::MF_STRING, 1 + i, u"fixed");
    MediaChannelCommandList commands;
    for (const char16_t* name : {u"a", u"b", u"hidden"}) commands.push_back(Command(name));
    commands[2]->kind = 3;  // bit 1: never in a menu
    std::unique_ptr<TCreationParameters> p(
        CreateMenuControlParameters(12, page, commands, u"menu", kMenuPopup | kMenuAtNine, 3));
    auto* menu = static_cast<CMCMenuControl*>(CreateMediaControl(*p));
    ASSERT_NE(menu, nullptr);
    menu->Create();
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(wnd::GetMenuItemCount(page->popupMenu), 12);
    // Each item goes in at position 9, so a later one pushes the earlier down: "a" lands at 9,
    // then "b" takes 9 and "a" moves to 10. The tenth fixed item ends up last, at 11.
    EXPECT_EQ(wnd::GetMenuString(page->popupMenu, 9, wnd::MF_BYPOSITION), u"b");
    EXPECT_EQ(wnd::GetMenuString(page->popupMenu, 10, wnd::MF_BYPOSITION), u"a");
    wnd::MENUITEMINFO info;
    info.fMask = wnd::MIIM_DATA;
    ASSERT_TRUE(wnd::GetMenuItemInfo(page->popupMenu, menu->items[0]->commandId, false, &info));
    // The menu item's data points to the control's own record, which leads from a chosen item back
    // to its command.
    EXPECT_EQ(reinterpret_cast<CMCMenuControl::ItemRecord*>(info.dwItemData)->command->name, u"a");
    // Read before Hide, which takes the items out of the menu and gives their ids back.
    const uint32_t firstId = menu->items[0]->commandId;
    menu->Hide();
    EXPECT_EQ(wnd::GetMenuItemCount(page->popupMenu), 10);
    EXPECT_EQ(page->AllocateCommandId(nullptr), firstId);  // freed for reuse
    // This test made the control by hand and did not attach it to the page, so it also destroys
    // it. The menu goes after the control that put items in it.
    menu->Destroy();
    wnd::DestroyMenu(page->popupMenu);
    // The page must not go on handing out the destroyed menu through GetMenu.
    page->popupMenu = nullptr;
}

TEST_P(PictureControlsTest, BrowserShowsALoopbackPageAndReportsTaps) {
    auto* m = new MediaChannelControlBrowser;
    m->name = u"web";
    // With the flag set, the text parameter is the address of a page to load, not the HTML itself.
    m->flag = true;
    m->parameters[0] = Text(WUrl("/page"));
    m->commands.push_back(Command(u"back"));
    m->disposition.target = 3;
    SetLayout(*m, 0, 0, 150, 100);
    auto* browser = static_cast<CMCBrowserControl*>(PlaceWithFiles(m));
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(browser->htmlWindow, nullptr);
    // Low and to the right, away from the short paragraph at the top, so the pixel shows the
    // page's background.
    const wnd::POINT inside = ScreenPoint(browser->htmlWindow, 100, 80);
    ASSERT_TRUE(PumpUntil([&] {
        // The page arrives over the network at some later moment, so it is painted anew before
        // each look at the pixel.
        wnd::PaintNow();
        return wnd::ScreenPixel(inside.x, inside.y) == wnd::RGB(255, 0, 0);
    }));
    EXPECT_TRUE(wnd::IsWindowEnabled(browser->hostWindow));
    Shot("addon_browser");
    manager.log.clear();
    wnd::TapAt(inside.x, inside.y);
    // A tap on the page only makes the control active. No menu is asked for, although the control
    // has a command.
    EXPECT_EQ(manager.log, std::vector<std::string>{"activate 12 web"});
    EXPECT_FALSE(browser->HandleKey(wnd::VK_DOWN));  // the page fits: nothing to scroll
}

TEST(BrowserAddressTest, AddressesWithoutHttpGetItInFront) {
    struct Case {
        const char16_t* url;
        const char16_t* navigated;
    } cases[] = {{u"example.test/a", u"http://example.test/a"},
                 {u"http://example.test/", u"http://example.test/"},
                 {u"https://example.test/", u"http://https://example.test/"},
                 {u"abcdefghttp://x", u"http://abcdefghttp://x"}};
    for (const Case& c : cases)
        EXPECT_EQ(CMCBrowserControl::NavigationAddress(c.url), c.navigated) << plat::Utf16ToUtf8(c.url);
}

}  // namespace
}  // namespace addon_test
