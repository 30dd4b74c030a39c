// The WLAN search screen: one refresh a few seconds after showing, the rows with their signal and
// security pictures, a hotspot provider as one row, what Connect hands on, and Wi-Fi switched off.
#include <string>

#include "connection/views/tests/editions.h"
#include "connection/views/wlan_search_view.h"
#include "platform/base/clock.h"

namespace connviews {
namespace {

// COLORREF keeps red in the lowest byte, so 0x0000FF is pure red.
constexpr wnd::COLORREF kRed = 0x0000FF;

// Widens the SSID byte by byte for the name, which holds for ASCII names like those used here.
// providerId keeps its default, so a test that wants a provider's network sets it afterwards.
TWLANNetwork Network(const std::string& ssid, uint32_t kind, uint16_t quality, uint32_t authentication,
                     uint32_t cipher) {
    TWLANNetwork n;
    n.entry.name = WString(ssid.begin(), ssid.end());
    n.entry.kind = kind;
    n.entry.ssid = ssid;
    n.quality = quality;
    n.authentication = authentication;
    n.cipher = cipher;
    return n;
}

TEST(WLANRow, SignalAndSecurityPictures) {
    struct Case {
        uint16_t quality;
        uint32_t authentication, cipher;
        int signal, security;
    };
    // The qualities sit on both sides of the limits 33/34, 66/67 and 100/101; 101 is out of range
    // and gets no signal picture (-1). The security picture is 76 just where authentication and
    // cipher are both 0: {100, 0, 1} is secured by its cipher alone, {101, 4, 0} by its
    // authentication alone.
    const Case cases[] = {
        {0, 0, 0, 77, 76},  {33, 0, 0, 77, 76},  {34, 1, 1, 78, 75},  {66, 2, 2, 78, 75},
        {67, 5, 3, 79, 75}, {100, 0, 1, 79, 75}, {101, 4, 0, -1, 75},
    };
    for (const Case& c : cases) {
        const TWLANRow row = MakeWLANRow(Network("N", ENTRY_HOTSPOT, c.quality, c.authentication, c.cipher));
        EXPECT_EQ(row.signalSlot, c.signal) << c.quality;
        EXPECT_EQ(row.securitySlot, c.security) << c.quality << " " << c.authentication << "/" << c.cipher;
    }
}

// Logs scans, the end of the wait and info boxes in call order, so a test can compare the whole
// sequence. Power queries stay out of the log, because the view may ask more than once per
// refresh.
struct FakeSources : IWLANSearchSources {
    bool powerOn = true;
    std::vector<TWLANNetwork> scan;
    std::vector<std::string> log;
    bool IsWiFiPowerOn() override { return powerOn; }
    std::vector<TWLANNetwork> ScannedNetworks() override {
        log.push_back("scan");
        return scan;
    }
    void EndWait() override { log.push_back("end wait"); }
    void ShowInfo(uint32_t id) override { log.push_back("info " + std::to_string(id)); }
    const ui::ImageHolder* EntryIcon(const TConnectionEntry& entry, wnd::COLORREF& colour) override {
        colour = kKey;
        return entry.providerId == kNoProvider ? &networkIcon : nullptr;
    }
    // The fake owns the bitmap, while the rows hold just a pointer to networkIcon. Tests that draw
    // no picture leave it null.
    ~FakeSources() override {
        if (networkIcon.bitmap) wnd::DeleteObject(networkIcon.bitmap);
    }
    // Hides the namespace's own kKey inside this class; test bodies must write FakeSources::kKey
    // to get this green one.
    static constexpr wnd::COLORREF kKey = 0x00FF00;
    ui::ImageHolder networkIcon;
};

struct Target : IChangeConnectionResult {
    std::vector<TConnectionEntry> chosen;
    void OnConnectionChosen(const TConnectionEntry& e) override { chosen.push_back(e); }
};

class WLANSearchViewTest : public EditionTest {
protected:
    // Activating the view is what starts its refresh timer, so target must be set before. Create
    // is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    CWLANSearchView* Open() {
        auto* view = new CWLANSearchView(sources);
        EXPECT_TRUE(view->Create());
        view->target = &target;
        view->previousView = nullptr;
        Core().SetActiveView(view);
        wnd::PaintNow();
        return view;
    }
    // The refresh timer's time passes.
    void RunRefreshTimer() {
        // Moves the test clock by the full delay instead of waiting; pumping then delivers the
        // timer message, and painting puts the new rows on the screen for the pixel checks.
        plat::AdvanceClock(kRefreshDelayMs);
        wnd::PumpMessages();
        wnd::PaintNow();
    }
    FakeSources sources;
    Target target;
};

TEST_P(WLANSearchViewTest, RefreshesOnceAfterShowingAndConnectHandsOnTheRow) {
    sources.scan = {Network("Office WLAN", ENTRY_HOTSPOT, 80, 5, 3), Network("City", ENTRY_HOTSPOT, 20, 0, 0)};
    sources.scan[1].entry.providerId = 77;  // a hotspot provider's networks, merged into one row
    // The plain network's picture: red, framed in its transparent colour; the provider has none.
    sources.networkIcon.bitmap = wnd::CreateBitmap(12, 12);
    {
        wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
        wnd::HGDIOBJ old = wnd::SelectObject(dc, sources.networkIcon.bitmap);
        // inner leaves a frame two pixels wide in the key colour around an 8x8 red middle.
        const wnd::RECT all{0, 0, 12, 12}, inner{2, 2, 10, 10};
        wnd::HBRUSH key = wnd::CreateSolidBrush(FakeSources::kKey), red = wnd::CreateSolidBrush(kRed);
        wnd::FillRect(dc, &all, key);
        wnd::FillRect(dc, &inner, red);
        // The bitmap must leave the DC before the DC is deleted, as the view selects it again for
        // painting.
        wnd::SelectObject(dc, old);
        wnd::DeleteDC(dc);
        wnd::DeleteObject(key);
        wnd::DeleteObject(red);
    }
    auto* view = Open();
    // Showing the screen alone reads nothing from the sources; the rows wait for the timer.
    EXPECT_TRUE(sources.log.empty());
    EXPECT_EQ(view->list->GetItemCount(), 0);
    RunRefreshTimer();
    // The scan is read before the wait ends, and with the power on no info box follows.
    EXPECT_EQ(sources.log, (std::vector<std::string>{"scan", "end wait"}));
    ASSERT_EQ(view->list->GetItemCount(), 2);
    wnd::Screenshot(std::string("wlan_search_") + (GetParam().pocketPC ? "ppc" : "sp") + ".png");
    // The entry picture sits centred in the square at each row's left edge, its key colour gone.
    const std::vector<TWLANRow> rows = view->list->Rows();
    EXPECT_EQ(rows[0].icon, &sources.networkIcon);
    EXPECT_EQ(rows[1].icon, nullptr);
    for (int index = 0; index < 2; ++index) {
        wnd::RECT row{};
        ASSERT_TRUE(wnd::SendMessage(view->list->Handle(), wnd::LVM_GETITEMRECT, wnd::WPARAM(index),
                                     reinterpret_cast<wnd::LPARAM>(&row)));
        // LVM_GETITEMRECT answers in the list's client coordinates, but ScreenPixel needs screen
        // ones.
        wnd::MapWindowPoints(view->list->Handle(), nullptr, &row);
        const int middle = (row.top + row.bottom) / 2, square = row.bottom - row.top;
        // The 12-pixel picture starts 6 left of the centre, so 5 left of it is its second column,
        // still in the two-pixel key frame. With a 20-pixel square the picture starts at 4 and
        // this reads column 5.
        const int left = row.left + square / 2 - 5;  // inside the frame that is keyed out
        // Red must show in row 0 and must not in row 1, which has no picture.
        EXPECT_EQ(wnd::ScreenPixel(row.left + square / 2, middle) == kRed, index == 0) << index;
        EXPECT_NE(wnd::ScreenPixel(left, middle), FakeSources::kKey) << index;
    }
    // A timer left running would fire again here and add to the log.
    RunRefreshTimer();
    EXPECT_EQ(sources.log.size(), 2u);  // no second refresh while it stays

    // The refresh has already selected row 0, so one Down reaches the provider's row.
    wnd::Key(wnd::VK_DOWN);
    wnd::Key(wnd::VK_F1);  // Connect: the provider row
    ASSERT_EQ(target.chosen.size(), 1u);
    EXPECT_EQ(target.chosen[0].name, u"City");
    EXPECT_EQ(target.chosen[0].ssid, "City");
    EXPECT_EQ(target.chosen[0].kind, uint32_t(ENTRY_HOTSPOT));
    // The scanned entry carried provider 77, yet Connect hands on an entry without a provider.
    EXPECT_EQ(target.chosen[0].providerId, kNoProvider);
}

TEST_P(WLANSearchViewTest, WiFiOffLeavesTheListEmptyAndSaysSo) {
    sources.powerOn = false;
    sources.scan = {Network("Office WLAN", ENTRY_HOTSPOT, 80, 5, 3)};
    auto* view = Open();
    RunRefreshTimer();
    // No "scan" in the log: with the power off the networks are never asked for. The wait still
    // ends, and it does so before the info box opens.
    EXPECT_EQ(sources.log, (std::vector<std::string>{"end wait", "info 881"}));
    EXPECT_EQ(view->list->GetItemCount(), 0);
    wnd::Key(wnd::VK_F1);  // Connect without a row does nothing
    EXPECT_TRUE(target.chosen.empty());
}

// Runs the TEST_P cases once per edition; WLANRow above is a plain TEST and runs once.
INSTANTIATE_TEST_SUITE_P(Editions, WLANSearchViewTest, kEditions, EditionName);

}  // namespace
}  // namespace connviews
