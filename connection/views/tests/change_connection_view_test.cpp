// The connection choice screen: the rows it gathers, what Connect hands on, the WLAN search row,
// and Cancel before the client was ever online. Screenshots in both editions.
#include <algorithm>
#include <string>

#include "connection/views/change_connection_view.h"
#include "connection/views/tests/editions.h"

namespace connviews {
namespace {

// The flags decide which rows the screen can gather, and log keeps the calls in order so a test
// can compare the exact sequence. By default every source is present and the state is 4, in which
// Cancel asks nothing.
struct FakeSources : IChoiceSources {
    bool wifiDevice = true, activeSync = true, wimax = true, powerOn = true, answer = true;
    int state = 4;
    std::vector<std::string> log;
    bool HasWiFiDevice() override { return wifiDevice; }
    bool IsActiveSyncConnected() override { return activeSync; }
    bool IsWiMAXManagerPresent() override { return wimax; }
    std::vector<TConnectionEntry> AvailableWiFiEntries() override {
        return {{u"Office WLAN", ENTRY_WIFI, "Office WLAN", kNoProvider, {}},
                {u"HotNet", ENTRY_HOTSPOT, "HotNet", 77, {}}};
    }
    std::vector<TConnectionEntry> CellularAccessPoints() override {
        return {{u"Operator GPRS", ENTRY_ACCESS_POINT, "", kNoProvider, {}}};
    }
    bool SetWiFiPowerOn() override {
        // Logged before the answer, so a declined switch-on still leaves its trace.
        log.push_back("power");
        return powerOn;
    }
    void ShowWLANSearch(IChangeConnectionResult*) override { log.push_back("search"); }
    int ModuleState() override { return state; }
    void ShowWait(uint32_t id) override { log.push_back("wait " + std::to_string(id)); }
    void EndWait() override { log.push_back("end wait"); }
    bool AskYesNo(uint32_t id) override {
        log.push_back("ask " + std::to_string(id));
        return answer;
    }
    void ExitProgram() override { log.push_back("exit"); }
    const ui::ImageHolder* EntryIcon(const TConnectionEntry& e, wnd::COLORREF& colour) override {
        // The ActiveSync entry gets a picture of its own, which lets a pixel tell its row from the
        // others.
        colour = kKey;
        return e.kind == ENTRY_ACTIVESYNC ? &cableIcon.image : &wifiIcon.image;
    }
    Swatch wifiIcon{0x00C08000}, cableIcon{0x000000C0};
};

struct Target : IChangeConnectionResult {
    std::vector<TConnectionEntry> chosen;
    void OnConnectionChosen(const TConnectionEntry& e) override { chosen.push_back(e); }
};

class ChoiceViewTest : public EditionTest {
protected:
    void SetUp() override { EditionTest::SetUp(); }
    // The rows come from sources as they stand at this point, so a test sets its flags before
    // calling Open.
    CChangeConnectionView* Open() {
        auto* view = new CChangeConnectionView(sources);
        EXPECT_TRUE(view->Create());
        view->target = &target;
        Core().SetActiveView(view);
        wnd::PaintNow();
        return view;
    }
    FakeSources sources;
    Target target;
};

TEST_P(ChoiceViewTest, RowsInOrderAndConnectHandsOnTheSelectedEntry) {
    auto* view = Open();
    wnd::Screenshot(std::string("connection_choice_") + (GetParam().pocketPC ? "ppc" : "sp") + ".png");
    std::vector<std::u16string> names;
    for (const auto& e : view->Entries()) names.push_back(e.name);
    // The search row leads, then ActiveSync and WiMAX, then the Wi-Fi entries and last the
    // cellular ones.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Search for WLAN...", u"ActiveSync", u"WiMAX connection",
                                                  u"Office WLAN", u"HotNet", u"Operator GPRS"}));
    // Gathering the rows shows one wait message and ends it, and does not switch Wi-Fi on.
    EXPECT_EQ(sources.log, (std::vector<std::string>{"wait 831", "end wait"}));
    // Each row starts with its entry's picture.
    const int h = Core().metrics.connectionRowHeight;
    // Row 3 is Office WLAN and row 1 is ActiveSync.
    EXPECT_EQ(IconPixel(view->list->Handle(), 3, h), wnd::COLORREF(0x00C08000));
    EXPECT_EQ(IconPixel(view->list->Handle(), 1, h), wnd::COLORREF(0x000000C0));
    // Three steps down from the search row, selected at the start, reach row 3.
    for (int i = 0; i < 3; ++i) wnd::Key(wnd::VK_DOWN);
    wnd::Key(wnd::VK_F1);  // Connect: Office WLAN
    // An ASSERT, because the next lines read chosen[0].
    ASSERT_EQ(target.chosen.size(), 1u);
    EXPECT_EQ(target.chosen[0].ssid, "Office WLAN");
    EXPECT_EQ(target.chosen[0].kind, uint32_t(ENTRY_WIFI));

    // The search row switches Wi-Fi on first; declined, nothing else happens.
    view->list->SetSelection(0);
    sources.powerOn = false;
    sources.log.clear();
    wnd::Key(wnd::VK_F1);
    EXPECT_EQ(sources.log, std::vector<std::string>{"power"});
    sources.powerOn = true;
    wnd::Key(wnd::VK_F1);
    // The log was not cleared between the two tries: the first "power" was declined, the second
    // was accepted and led to the search.
    EXPECT_EQ(sources.log, (std::vector<std::string>{"power", "power", "search"}));
    // Still the one entry from before, as the search row is never handed to the target.
    EXPECT_EQ(target.chosen.size(), 1u);
}

TEST_P(ChoiceViewTest, WithoutWiFiDeviceTheFirstRowIsAnOrdinaryChoice) {
    // With all three off, the search, ActiveSync and WiMAX rows are gone and Office WLAN moves up
    // to row 0, where Connect must treat it as a normal entry.
    sources.wifiDevice = false;
    sources.activeSync = false;
    sources.wimax = false;
    Open();
    wnd::Key(wnd::VK_F1);
    ASSERT_EQ(target.chosen.size(), 1u);
    EXPECT_EQ(target.chosen[0].name, u"Office WLAN");
    EXPECT_TRUE(std::find(sources.log.begin(), sources.log.end(), "power") == sources.log.end());
}

TEST_P(ChoiceViewTest, CancelAndBackAskBeforeEverOnlineAndReturnAfter) {
    // In state 1 the question comes up: yes stays in the program, no leaves it. In state 2 nothing
    // is asked and nothing exits, so the answer plays no part.
    struct Case {
        int state;
        bool answer;
        std::vector<std::string> log;
    } cases[] = {
        {1, true, {"ask 784"}},
        {1, false, {"ask 784", "exit"}},
        {2, false, {}},
    };
    // Cancel and the Back key (overridden on the soft-key bar) do the same.
    for (wnd::UINT key : {wnd::VK_F2, wnd::VK_TBACK}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "state " << c.state << " key " << key);
            sources.state = c.state;
            sources.answer = c.answer;
            auto* view = Open();
            // Open has just logged its wait pair; clearing leaves only what the key causes.
            sources.log.clear();
            wnd::Key(key);
            EXPECT_EQ(sources.log, c.log);
            // Each case starts with a view of its own, so this one has to go before the next is
            // opened.
            wnd::DestroyWindow(view->Handle());
        }
        // Once the client was online, both return to the screen the choice was shown over.
        sources.state = 4;
        auto* other = new OtherView;
        ASSERT_TRUE(other->CreateFrame());
        auto* view = Open();
        // Set by hand, so the check does not depend on which view was active earlier.
        view->previousView = other;
        wnd::Key(key);
        EXPECT_EQ(Core().CurrentView(), other);
        wnd::DestroyWindow(view->Handle());
        wnd::DestroyWindow(other->Handle());
    }
}

// Runs each test once for every entry of kEditions, which GetParam returns inside the test.
INSTANTIATE_TEST_SUITE_P(Editions, ChoiceViewTest, kEditions, EditionName);

}  // namespace
}  // namespace connviews
