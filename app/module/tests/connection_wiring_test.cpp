// The program on the simulated networks: the connection manager picks a bearer, the module signs
// in over it, and the connection screens answer the manager.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/module/module_connection.h"
#include "app/module/tests/editions.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/tests/program_fixture.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "connection/views/connection_group_view.h"
#include "connection/views/connection_priority_view.h"
#include "connection/views/wlan_search_view.h"
#include "platform/device/network.h"
#include "ui/layout_metrics.h"
#include "ui/names_strategies.h"
#include "ui/names_view.h"
#include "ui/status_icons.h"
#include "platform/device/network_scenario.h"
#include "testing/hotspot/hotspot_gateway.h"
#include "testing/service/broker.h"
#include "testing/service/features.h"
#include "ui/names_view.h"

namespace {

using namespace program_test;
namespace net = plat::device::net;

constexpr const char16_t* kGroup = u"\\SOFTWARE\\Velmo\\ConnectionManager\\Group";
constexpr const char16_t* kManager = u"\\SOFTWARE\\Velmo\\ConnectionManager";

struct SavedEntry {
    const char16_t* name;
    uint8_t kind;
};

// The service, a broker and a hotspot gateway on loopback, the phone's networks from a scenario,
// and the client's settings pointing its checks at them.
class ConnectionWiringTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(broker.Start());
        gateway = std::make_unique<velmo::test::HotspotGateway>(gatewayOptions);
        ASSERT_TRUE(gateway->Start());
        const std::string ca = root.Path() + "/ca.pem";
        ASSERT_TRUE(gateway->WriteCaFile(ca));
        gateway->SetIntercepting([] { return !net::JoinedGateway().empty(); });
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
        EXPECT_TRUE(key.SetString(u"HomePageUrl", u"http://127.0.0.1/"));
        EXPECT_TRUE(key.SetString(u"BrokerHost", u"127.0.0.1"));
        EXPECT_TRUE(key.SetDWORD(u"BrokerPort", broker.Port()));
        EXPECT_TRUE(key.SetString(u"TestWebHost", Wide(gateway->WebHost())));
        EXPECT_TRUE(key.SetString(u"TrustedCaFile", Wide(ca)));
        EXPECT_TRUE(key.Flush());
    }
    void TearDown() override {
        program.Stop();
        gateway->Stop();
        broker.Stop();
        net::UseHostNetwork();  // the world the other program tests start in
        ProgramTest::TearDown();
    }

    void LoadScenario(const std::string& name) {
        std::string error;
        const char* source = std::getenv("VELMO_SOURCE_DIR");
        ASSERT_TRUE(net::LoadScenarioFile(
            std::string(source ? source : ".") + "/testing/scenarios/" + name + ".scenario", error))
            << error;
    }
    void SetPriority(uint32_t priority) {
        CRegistryKey manager;
        ASSERT_TRUE(manager.Create(HKEY_LOCAL_MACHINE, kManager));
        EXPECT_TRUE(manager.SetDWORD(u"ConnectionPriority", priority));
        EXPECT_TRUE(manager.Flush());
    }
    void Save(const std::vector<SavedEntry>& entries, bool activeSyncAllowed = false) {
        CRegistryKey manager, group;
        ASSERT_TRUE(manager.Create(HKEY_LOCAL_MACHINE, kManager));
        EXPECT_TRUE(manager.SetDWORD(u"ActiveSyncAllowed", activeSyncAllowed ? 1 : 0));
        EXPECT_TRUE(manager.Flush());
        ASSERT_TRUE(group.Create(HKEY_LOCAL_MACHINE, kGroup));
        uint8_t priority = 1;
        for (const SavedEntry& e : entries) {
            const uint8_t record[] = {priority++, e.kind, 0xFF, 0xFF};
            EXPECT_TRUE(group.SetBinary(e.name, record, sizeof record));
        }
        EXPECT_TRUE(group.Flush());
    }
    CModuleConnection* Connection() { return dynamic_cast<CModuleConnection*>(Module().ConnectionManager()); }
    // The credentials screen is in front with no wait over it and its first field has the keys: what
    // is typed then reaches the fields.
    bool CredentialsTakeKeys() {
        if (!Connection() || !Showing(Connection()->CredentialsView())) return false;
        const ui::CViewCore* core = Module().ViewCore();
        return core && !core->IsWaitDialogUp() && wnd::GetFocus() == Connection()->CredentialsView()->field[0];
    }
    void SignInAsAlice() {
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted(); }, "logged in"));
    }
    int Bearer() { return Module().Storage() ? Module().Storage()->connectionKind : -1; }
    WString Text(uint32_t id) { return Module().Skin()->GetString(id, true); }
    std::string Attempts() {
        std::string attempts;
        for (const std::string& a : net::JoinHistory()) attempts += (attempts.empty() ? "" : ",") + a;
        return attempts;
    }
    // "Change connection" from the buddy list's menu, then the named row of the choice screen by keys.
    void ChooseFromMenu(const WString& name) {
        wnd::PostMessage(Module().ContactsView()->Handle(), wnd::WM_COMMAND, CContactsView::kCmdChangeConnection, 0);
        PickOnTheChoiceScreen(name);
    }
    // The named row of the choice screen, once it is up, by keys.
    void PickOnTheChoiceScreen(const WString& name) {
        ASSERT_TRUE(PumpUntil(
            [&] {
                return Connection() && Showing(Connection()->ChoiceView()) && !Module().ViewCore()->IsWaitDialogUp();
            },
            "the choice screen"));
        connviews::CChangeConnectionView* choice = Connection()->ChoiceView();
        const auto& entries = choice->Entries();
        const auto row =
            std::find_if(entries.begin(), entries.end(), [&](const TConnectionEntry& e) { return e.name == name; });
        ASSERT_NE(row, entries.end()) << WideToUtf8(name);
        wnd::SetFocus(choice->frameWindow);
        for (auto i = entries.begin(); i != row; ++i) wnd::Key(wnd::VK_DOWN);
        wnd::Key(wnd::VK_RETURN);
    }

    velmo::service::Broker broker;
    velmo::test::HotspotGateway::Options gatewayOptions;
    std::unique_ptr<velmo::test::HotspotGateway> gateway;
};

// Saved connections: the manager brings up the first that works, the module learns its bearer and
// signs in over it; nothing is asked.
struct SavedRow {
    const char* scenario;
    std::vector<SavedEntry> saved;
    const char* attempts;
    int bearer;
    bool activeSyncAllowed = false;
};

class SavedConnectionTest : public ConnectionWiringTest, public ::testing::WithParamInterface<SavedRow> {};

TEST_P(SavedConnectionTest, PicksABearerAndTheClientSignsIn) {
    const SavedRow& row = GetParam();
    LoadScenario(row.scenario);
    Save(row.saved, row.activeSyncAllowed);
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return Module().State() >= STATE_SIGNED_OUT; }, "a connection"));
    ASSERT_NE(Connection(), nullptr);
    SignInAsAlice();
    EXPECT_EQ(Bearer(), row.bearer);
    EXPECT_EQ(Attempts(), row.attempts);
    // The entry keeps its own name whichever link carries it (nothing new to offer for the group).
    EXPECT_EQ(Connection()->Manager().GetCurrentEntry().name, row.saved.front().name);
    EXPECT_TRUE(boxes.empty()) << WideToUtf8(boxes.front());
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SavedConnectionTest,
    ::testing::Values(SavedRow{"known_wifi", {{u"Home", 3}, {u"Internet", 4}}, "Home", BEARER_NIC},
                      SavedRow{"cellular_only", {{u"Internet", 4}}, "Internet", BEARER_3G},
                      // In the cradle the desktop link carries a Wi-Fi entry.
                      SavedRow{"cradle", {{u"Home", 3}, {u"Internet", 4}}, "Home", BEARER_DESKTOP, true}),
    [](const auto& p) { return std::string(p.param.scenario); });

// No saved connection: the choice screen comes up; the network picked there by keys is joined,
// and the client signs in over it.
TEST_F(ConnectionWiringTest, ChoiceScreenPicksTheNetworkWhenNothingIsSaved) {
    LoadScenario("known_wifi");
    Save({});
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_NO_FATAL_FAILURE(PickOnTheChoiceScreen(u"Home"));
    SignInAsAlice();
    EXPECT_EQ(Bearer(), BEARER_NIC);
    EXPECT_EQ(Connection()->Manager().GetCurrentEntry().ssid, "Home");
}

// On the Smartphone the Back key is overridden on every connection screen: it leaves the screen
// for the one it came from, and never reaches the shell.
TEST_F(ConnectionWiringTest, BackLeavesEveryConnectionScreenOnTheSmartphone) {
    LoadScenario("known_wifi");
    Save({{u"Home", 3}});
    wnd::ScreenOptions screen;
    screen.width = 176;
    screen.height = 220;
    ModuleOptions options;
    options.pocketPC = false;
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(screen, options));
    SignInAsAlice();
    ui::IConnectionMenu* menu = Connection()->ConnectionMenu();
    const struct {
        const char* name;
        std::function<void()> open;
        ui::CBaseView* screen;
    } screens[] = {
        {"choice", [&] { menu->ShowConnectionChoice(); }, Connection()->ChoiceView()},
        {"group", [&] { menu->ShowGroupScreen(); }, Connection()->GroupView()},
        {"priority", [&] { menu->ShowPriorityScreen(); }, Connection()->PriorityView()},
        {"WLAN search", [&] { menu->ShowWLANSearch(); }, Connection()->WLANSearchView()},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        s.open();
        ASSERT_TRUE(PumpUntil([&] { return Showing(s.screen) && !Module().ViewCore()->IsWaitDialogUp(); }, s.name));
        wnd::Key(wnd::VK_TBACK);
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "back on the buddy list"));
    }
    EXPECT_EQ(Bearer(), BEARER_NIC);
}

// The buddy list's menu on both editions: "Connection manager" opens its menu of four rows, whose
// "Settings" row shows the priority screen; "Change connection" shows the choice screen.
TEST_F(ConnectionWiringTest, TheBuddyListMenuOpensTheConnectionManagerAndTheChoice) {
    for (const Edition& edition : kEditions) {
        SCOPED_TRACE(edition.name);
        LoadScenario("known_wifi");
        Save({{u"Home", 3}});
        wnd::ScreenOptions screen;
        screen.width = edition.width;
        screen.height = edition.height;
        ModuleOptions options;
        options.pocketPC = edition.pocketPC;
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(screen, options));
        // The second start signs in with the account the first one kept.
        if (&edition == &kEditions[0])
            SignInAsAlice();
        else
            ASSERT_TRUE(PumpUntil([&] { return SessionStarted(1); }, "signed in again"));
        ui::CNamesView* names = Module().ConnectionNamesView();
        ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdConnectionManager));
        ASSERT_TRUE(PumpUntil([&] { return Showing(names); }, "the connection manager's menu"));
        EXPECT_EQ(names->list->AllNames(), (std::vector<WString>{Text(836), Text(855), Text(837), Text(838)}));
        wnd::SetFocus(names->list->Handle());
        for (int i = 0; i < 4 && names->list->GetSelectedText() != Text(837); ++i) wnd::Key(wnd::VK_DOWN);
        ASSERT_EQ(names->list->GetSelectedText(), Text(837));
        wnd::Key(wnd::VK_RETURN);
        ASSERT_TRUE(PumpUntil([&] { return Showing(Connection()->PriorityView()); }, "the priority screen"));

        Module().ShowContactsView();
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list"));
        ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdChangeConnection));
        ASSERT_TRUE(
            PumpUntil([&] { return Showing(Connection()->ChoiceView()) && !Module().ViewCore()->IsWaitDialogUp(); },
                      "the choice screen"));
        Module().Exit(false);
        EXPECT_EQ(program.Run(), 0);
        program.Stop();
    }
}

// The connection menu has a names view of its own: opening it leaves the phone-book picker as it
// was, and Back from it returns to the buddy list.
TEST_F(ConnectionWiringTest, TheConnectionMenuLeavesThePhoneBookPickerAsItWas) {
    LoadScenario("known_wifi");
    Save({{u"Home", 3}});
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    SignInAsAlice();
    ui::CNamesView* picker = Module().NamesView();
    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdAddBuddy));
    ASSERT_TRUE(PumpUntil(
        [&] { return Showing(picker) && !picker->LoadingContacts() && !Module().ViewCore()->IsWaitDialogUp(); },
        "phone-book picker loaded"));
    Module().ShowContactsView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list"));

    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), CContactsView::kCmdConnectionManager));
    ui::CNamesView* menu = Module().ConnectionNamesView();
    ASSERT_NE(menu, picker);
    ASSERT_TRUE(PumpUntil([&] { return Showing(menu); }, "the connection menu"));
    EXPECT_NE(dynamic_cast<ui::CConnectionManagerViewStrategy*>(menu->Strategy()), nullptr);
    EXPECT_NE(dynamic_cast<ui::CPBNameViewStrategy*>(picker->Strategy()), nullptr) << "the picker keeps its own";
    EXPECT_EQ(menu->header->Text(), Text(835));
    wnd::Key(wnd::VK_F2);  // Back
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list again"));
}

// On the Smartphone the credentials screen's Back key deletes in the focused field while it holds
// text; on an empty field it leaves the screen, and no login is posted.
TEST_F(ConnectionWiringTest, BackOnTheCredentialsScreenErasesThenLeavesOnTheSmartphone) {
    LoadScenario("wispr_hotspot");
    Save({{u"CityZone", 3}});
    wnd::ScreenOptions screen;
    screen.width = 176;
    screen.height = 220;
    ModuleOptions options;
    options.pocketPC = false;
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(screen, options));
    ASSERT_TRUE(PumpUntil([&] { return CredentialsTakeKeys(); }, "the credentials screen taking keys"));
    connviews::CWISPrCredentialsView* credentials = Connection()->CredentialsView();
    wnd::Type(u"ab");
    wnd::Key(wnd::VK_TBACK);
    EXPECT_EQ(wnd::GetWindowText(credentials->field[0]), u"a");
    EXPECT_TRUE(Showing(credentials));
    wnd::Key(wnd::VK_TBACK);
    EXPECT_EQ(wnd::GetWindowText(credentials->field[0]), u"");
    EXPECT_TRUE(Showing(credentials));
    wnd::Key(wnd::VK_TBACK);
    ASSERT_TRUE(PumpUntil([&] { return !Showing(credentials); }, "the credentials screen gone"));
    // Leaving is the user's refusal: the manager goes on without the hotspot.
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty() || Showing(Connection()->ChoiceView()); },
                          "the manager going on without the hotspot"));
    EXPECT_TRUE(gateway->LoginAttempts().empty());
}

// The priority screen offers only Automatic and Always ask when the phone has no phone radio; a phone
// radio without cellular data (no SIM, no access point) still gets every choice.
struct PriorityChoicesRow {
    const char* name;
    const char* scenario;
    std::vector<SavedEntry> saved;
    int64_t phoneStatus;  // "Status" of the phone's state; -1: not written
    int choices;
};

class PriorityChoicesTest : public ConnectionWiringTest, public ::testing::WithParamInterface<PriorityChoicesRow> {};

TEST_P(PriorityChoicesTest, SimpleChoicesOnlyWithoutAPhoneRadio) {
    const PriorityChoicesRow& row = GetParam();
    net::WorldConfig world;
    std::string error;
    ASSERT_TRUE(net::ParseScenario(row.scenario, world, error)) << error;
    net::ResetWorld(world);
    Save(row.saved);
    if (row.phoneStatus >= 0) {
        ASSERT_TRUE(WriteRegistryDWORD(u"System\\State\\Phone", u"Status", uint32_t(row.phoneStatus)));
    }
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    SignInAsAlice();
    Connection()->ConnectionMenu()->ShowPriorityScreen();
    connviews::CConnectionPriorityView* priority = Connection()->PriorityView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(priority); }, "the priority screen"));
    EXPECT_EQ(priority->ButtonCount(), row.choices);
}

INSTANTIATE_TEST_SUITE_P(
    Phones, PriorityChoicesTest,
    ::testing::Values(
        PriorityChoicesRow{
            "WiFiAndPhoneRadio", "wifi ssid=Home security=open\ncellular name=Internet", {{u"Home", 3}}, -1, 5},
        PriorityChoicesRow{
            "NoPhoneRadio", "wifi ssid=Home security=open\ncellular name=Internet", {{u"Home", 3}}, 0x0, 2},
        PriorityChoicesRow{"PhoneRadioWithoutCellularData", "wifi ssid=Home security=open", {{u"Home", 3}}, 0x28, 5}),
    [](const auto& p) { return std::string(p.param.name); });

// Every row of the choice and group screens carries its kind's picture from the skin, the
// connected one for the connection in use.
TEST_F(ConnectionWiringTest, ConnectionListsShowEachEntryKindsPicture) {
    LoadScenario("known_wifi");
    Save({{u"Home", 3}, {u"Internet", 4}});
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    SignInAsAlice();
    ASSERT_EQ(Connection()->Manager().GetCurrentEntry().name, u"Home");
    const ui::CResourceManager& skin = *Module().Skin();
    constexpr int kWiFi = 69, kWiFiConnected = 70, kCellular = 71;
    struct Row {
        WString name;
        int slot;
    };
    ui::IConnectionMenu* menu = Connection()->ConnectionMenu();
    const struct {
        const char* name;
        std::function<void()> open;
        ui::CBaseView* screen;
        connviews::CGroupListView* list;
        std::vector<Row> rows;
    } screens[] = {
        {"choice",
         [&] { menu->ShowConnectionChoice(); },
         Connection()->ChoiceView(),
         Connection()->ChoiceView()->list,
         {{Text(855), kWiFi}, {u"Home", kWiFiConnected}, {u"Internet", kCellular}}},
        {"group",
         [&] { menu->ShowGroupScreen(); },
         Connection()->GroupView(),
         Connection()->GroupView()->list,
         {{u"Home", kWiFiConnected}, {u"Internet", kCellular}}},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        s.open();
        ASSERT_TRUE(PumpUntil([&] { return Showing(s.screen) && !Module().ViewCore()->IsWaitDialogUp(); }, s.name));
        ASSERT_EQ(s.list->rows.size(), s.rows.size());
        for (size_t i = 0; i < s.rows.size(); ++i) {
            const TGroupRow& row = s.list->rows[i];
            SCOPED_TRACE(WideToUtf8(row.name));
            EXPECT_EQ(row.name, s.rows[i].name);
            ASSERT_NE(skin.Image(s.rows[i].slot), nullptr);
            EXPECT_EQ(row.icon, skin.Image(s.rows[i].slot)) << "slot " << s.rows[i].slot;
            EXPECT_EQ(row.iconColour, 0xFFFFFFu);
        }
        wnd::Key(wnd::VK_TBACK);
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "back on the buddy list"));
    }
}

// The texts of the connection screens can be read whole on both editions: a title wider
// than the header's room scrolls (its pause or its step timer is running), and the strategy
// names fit beside the radio mark.
class ConnectionTextFitTest : public ConnectionWiringTest, public ::testing::WithParamInterface<Edition> {
protected:
    static int TextWidth(wnd::HFONT font, const WString& text) {
        wnd::HDC dc = wnd::GetDC(nullptr);
        wnd::HGDIOBJ old = wnd::SelectObject(dc, font);
        wnd::SIZE size{};
        wnd::GetTextExtentPoint32(dc, text, &size);
        wnd::SelectObject(dc, old);
        wnd::ReleaseDC(nullptr, dc);
        return size.cx;
    }
    // The screen as shown, as GALLERY/connection-NAME-EDITION.png (where the build keeps the gallery).
    void Shot(const std::string& name) {
#ifdef VELMO_GALLERY_SHOTS
        std::error_code error;
        std::filesystem::create_directories(VELMO_GALLERY_SHOTS, error);
        wnd::PaintNow();
        EXPECT_TRUE(
            wnd::Screenshot(std::string(VELMO_GALLERY_SHOTS) + "/connection-" + name + "-" + GetParam().name + ".png"));
#else
        (void)name;
#endif
    }
    // The title starts a tenth of the header's width in; one that does not fit there must scroll.
    void ExpectTitleReadable(const ui::CBaseView* view, uint32_t title) {
        wnd::HWND header = wnd::GetWindow(view->Handle(), wnd::GW_CHILD);
        while (header && wnd::GetClassName(header) != u"VelmoWM_Header")
            header = wnd::GetWindow(header, wnd::GW_HWNDNEXT);
        ASSERT_NE(header, nullptr);
        wnd::RECT client{};
        wnd::GetClientRect(header, &client);
        const int width = TextWidth(Module().ViewCore()->metrics.fonts[2].font, Text(title));
        if (width <= client.Width() - client.Width() / 10) return;
        const bool scrolling = wnd::TimerDueMs(header, ui::kHeaderPauseTimer) != UINT64_MAX ||
                               wnd::TimerDueMs(header, ui::kHeaderStepTimer) != UINT64_MAX;
        EXPECT_TRUE(scrolling) << WideToUtf8(Text(title)) << " takes " << width << " of " << client.Width()
                               << " and stands still";
    }
};

// Also writes each connection screen as it is shown into the gallery of the build tree.
TEST_P(ConnectionTextFitTest, TitlesAndStrategyNamesCanBeRead) {
    LoadScenario("known_wifi");
    Save({{u"Home", 3}, {u"Internet", 4}});
    wnd::ScreenOptions screen;
    screen.width = GetParam().width;
    screen.height = GetParam().height;
    ModuleOptions options;
    options.pocketPC = GetParam().pocketPC;
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(screen, options));
    SignInAsAlice();
    ui::IConnectionMenu* menu = Connection()->ConnectionMenu();
    auto open = [&](const char* name, const std::function<void()>& show, ui::CBaseView* view) {
        show();
        ASSERT_TRUE(PumpUntil([&] { return Showing(view) && !Module().ViewCore()->IsWaitDialogUp(); }, name));
        Shot(name);
    };

    ASSERT_NO_FATAL_FAILURE(open(
        "choice", [&] { menu->ShowConnectionChoice(); }, Connection()->ChoiceView()));
    ExpectTitleReadable(Connection()->ChoiceView(), 761);
    ASSERT_NO_FATAL_FAILURE(open(
        "group", [&] { menu->ShowGroupScreen(); }, Connection()->GroupView()));
    ExpectTitleReadable(Connection()->GroupView(), 809);
    connviews::CConnectionPriorityView* priority = Connection()->PriorityView();
    ASSERT_NO_FATAL_FAILURE(open(
        "priority", [&] { menu->ShowPriorityScreen(); }, priority));
    ExpectTitleReadable(priority, 762);
    ASSERT_EQ(priority->ButtonCount(), 5);
    for (int i = 0; i < priority->ButtonCount(); ++i) {
        const wnd::HWND button = priority->Button(i);
        wnd::RECT client{};
        wnd::GetClientRect(button, &client);
        const int mark = std::min<int>(12, client.Height()) + 5;  // the radio mark and its gap
        const WString text = wnd::GetWindowText(button);
        const int width = TextWidth(wnd::HFONT(wnd::SendMessage(button, wnd::WM_GETFONT)), text);
        EXPECT_LE(width, client.Width() - mark) << WideToUtf8(text);
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, ConnectionTextFitTest, ::testing::ValuesIn(kEditions), EditionName);

// A fresh device behind a hotspot, with no hotspot setting and the open network saved as a plain
// Wi-Fi connection: the gateway wants a login, the credentials screen asks for it and leaves once they are
// entered, the login goes over HTTPS to the login URL the gateway named for this login, and the client
// signs in. A plain-HTTP login URL gets nothing, nor does a login URL named by a page reached after the
// login was posted.
struct HotspotRow {
    const char* name;
    const char* scenario;
    const char16_t* ssid;
    velmo::test::HotspotGateway::Login login;
    const char* loginUrlHost;    // the host the gateway's page names for the login; empty: its own
    const char* loginUrlScheme;  // the scheme of that login URL
    const char* attempts;        // user names the gateway received; empty: no login reached it
    bool loggedIn;
};

class HotspotLoginTest : public ConnectionWiringTest, public ::testing::WithParamInterface<HotspotRow> {
protected:
    HotspotLoginTest() {
        gatewayOptions.login = GetParam().login;
        gatewayOptions.loginUrlHost = GetParam().loginUrlHost;
        gatewayOptions.loginUrlScheme = GetParam().loginUrlScheme;
    }
};

TEST_P(HotspotLoginTest, LogsInOutOfTheBoxOnlyWithTheGatewayOfThisLogin) {
    const HotspotRow& row = GetParam();
    LoadScenario(row.scenario);
    Save({{row.ssid, 3}});
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return CredentialsTakeKeys(); }, "the credentials screen taking keys"));
    connviews::CWISPrCredentialsView* credentials = Connection()->CredentialsView();
    ui::CBaseView* before = credentials->previousView;
    ASSERT_NE(before, nullptr);
    ASSERT_NE(before, credentials);
    wnd::Type(u"guest");
    wnd::Key(wnd::VK_DOWN);
    wnd::Type(u"letmein");
    SoftKey(0);
    // OK goes back to the screen the credentials screen was shown over.
    EXPECT_EQ(Module().CurrentView(), before);
    if (row.loggedIn) {
        SignInAsAlice();
        EXPECT_EQ(Bearer(), BEARER_NIC);
        EXPECT_TRUE(gateway->LoggedIn());
        EXPECT_FALSE(Showing(credentials));
    } else {
        // The test fails without posting the credentials anywhere else, and the manager moves on.
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty() || Showing(Connection()->ChoiceView()); },
                              "the manager going on without the hotspot"));
        EXPECT_FALSE(gateway->LoggedIn());
    }
    std::string attempts;
    for (const std::string& a : gateway->LoginAttempts()) attempts += (attempts.empty() ? "" : ",") + a;
    EXPECT_EQ(attempts, row.attempts);
    for (const velmo::test::HttpRequest& r : gateway->PortalRequests())
        EXPECT_TRUE(r.method != "POST" || r.target.rfind("/login", 0) == 0) << r.target;
}

INSTANTIATE_TEST_SUITE_P(
    Gateways, HotspotLoginTest,
    ::testing::Values(HotspotRow{"Wispr", "wispr_hotspot", u"CityZone", velmo::test::HotspotGateway::Login::Wispr, "",
                                 "https", "guest", true},
                      HotspotRow{"Form", "form_hotspot", u"CafeNet", velmo::test::HotspotGateway::Login::Form, "",
                                 "https", "guest#fon", true},
                      HotspotRow{"LoginUrlOnAnotherHttpsHost", "wispr_hotspot", u"CityZone",
                                 velmo::test::HotspotGateway::Login::Wispr, "localhost", "https", "guest", true},
                      HotspotRow{"PlainHttpLoginUrl", "wispr_hotspot", u"CityZone",
                                 velmo::test::HotspotGateway::Login::Wispr, "", "http", "", false},
                      HotspotRow{"LaterPageNamesALoginUrl", "wispr_hotspot", u"CityZone",
                                 velmo::test::HotspotGateway::Login::Moved, "", "https", "guest", false}),
    [](const auto& p) { return std::string(p.param.name); });

// A hotspot that wants a login the store has no credentials for: the screen asks the user. The
// hotspot test that asked goes away with its stopped connection while the screen is still up; OK
// and Cancel on the screen then reach nothing of it, and nothing logs in.
TEST_F(ConnectionWiringTest, CredentialsScreenOutlivesTheHotspotTestThatAsked) {
    LoadScenario("wispr_hotspot");
    Save({{u"CityZone", 3}});
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return CredentialsTakeKeys(); }, "the credentials screen taking keys"));
    Connection()->Manager().Instance().Stop();
    connviews::CWISPrCredentialsView* screen = Connection()->CredentialsView();
    wnd::Type(u"guest");
    wnd::Key(wnd::VK_DOWN);
    wnd::Type(u"letmein");
    wnd::Key(wnd::VK_F1);  // OK
    wnd::Key(wnd::VK_F2);  // Cancel
    wnd::PumpMessages();
    EXPECT_FALSE(Showing(screen)) << "Cancel goes back";
    EXPECT_TRUE(gateway->LoginAttempts().empty()) << "a stopped hotspot test logs in nowhere";
}

// The WLAN search screen asks the hotspot test about the adapter in use: of a provider's networks
// only those the card can join without a key become the provider's row; its keyed network keeps a
// row of its own, so that the user can give its key.
TEST_F(ConnectionWiringTest, SearchScreenFoldsOnlyTheProvidersNetworksThatNeedNoKey) {
    LoadScenario("city_hotspots");
    Save({{u"Home", 3}});
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    SignInAsAlice();
    velmo::service::HotspotProvider city;
    city.id = 10;
    city.ssids = {"CityZone", "CityKeyed"};
    city.name = "City";
    city.description = "City hotspots";
    service.GetFeatures().SendProviders("alice", {city});
    TWISPrProvider known;
    ASSERT_TRUE(
        PumpUntil([&] { return Module().Settings()->HotspotProviders().FindProviderBySSID("CityKeyed", known); },
                  "the provider in the store"));
    Connection()->ConnectionMenu()->ShowWLANSearch();
    connviews::CWLANSearchView* search = Connection()->WLANSearchView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(search); }, "the search screen"));
    ASSERT_TRUE(PassTimer(search->Handle(), connviews::kRefreshTimer));
    ASSERT_TRUE(PumpUntil([&] { return search->list->GetItemCount() > 0; }, "the scanned rows"));
    std::string rows;
    for (const connviews::TWLANRow& row : search->list->Rows())
        rows += (rows.empty() ? "" : ",") + row.ssid + ":" + std::to_string(row.type);
    EXPECT_EQ(rows, "Home:3,City:6,CityKeyed:3");
}

// Signed in over the home network, chosen by the cellular-first setting after the saved access
// point failed; roaming back to cellular is armed.
class MenuChoiceTest : public ConnectionWiringTest {
protected:
    void StartOnHome() {
        LoadScenario("menu_choice");
        Save({{u"Internet", 4}, {u"Home", 3}});
        SetPriority(2);
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
        ASSERT_TRUE(PumpUntil([&] { return Module().State() >= STATE_SIGNED_OUT; }, "a connection"));
        SignInAsAlice();
        ASSERT_EQ(Attempts(), "Internet,Home");
        ASSERT_EQ(Manager().GetCurrentEntry().name, u"Home");
        ASSERT_TRUE(Manager().IsAutoroaming());
    }
    CConnectionManager& Manager() { return Connection()->Manager(); }

    int indexWhenAsked = -1;  // the strategy when 783 was first asked
};

// The connection in use, chosen again: nothing is torn down, asked or re-planned; the buddy list
// comes back.
TEST_F(MenuChoiceTest, ChoosingTheConnectionInUseKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(StartOnHome());
    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(u"Home"));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list again"));
    EXPECT_EQ(Attempts(), "Internet,Home");
    EXPECT_TRUE(Module().LoggedIn());
    EXPECT_EQ(Manager().GetStrategyIndex(), 2);
    EXPECT_TRUE(Manager().IsAutoroaming());
    EXPECT_EQ(Manager().GetStatus(), CConnectionInstance::Connected);
    EXPECT_TRUE(boxes.empty()) << WideToUtf8(boxes.front());
}

// The connection in use that is not saved (picked on the choice screen at the start): chosen again
// from the menu, it is offered for saving (715); yes saves it, and nothing reconnects.
TEST_F(MenuChoiceTest, ChoosingAnUnsavedConnectionInUseOffersToSaveIt) {
    LoadScenario("menu_choice");
    Save({{u"Internet", 4}});
    SetPriority(4);
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_NO_FATAL_FAILURE(PickOnTheChoiceScreen(u"Home"));
    SignInAsAlice();
    ASSERT_EQ(Manager().GetCurrentEntry().name, u"Home");
    ASSERT_FALSE(Module().Settings()->FindConnectionEntry(u"Home"));
    const std::string attempts = Attempts();

    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(u"Home"));
    ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddy list again"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().find(Text(715).substr(0, 10)), 0u) << WideToUtf8(boxes.front());
    EXPECT_NE(boxes.front().find(u"'Home'"), WString::npos) << WideToUtf8(boxes.front());
    EXPECT_TRUE(Module().Settings()->FindConnectionEntry(u"Home"));
    EXPECT_EQ(Attempts(), attempts);
    EXPECT_TRUE(Module().LoggedIn());
}

// Another connection: the program hears of the loss, roaming stops and the choice is tried with
// the always-ask strategy. Cancel on its wait (an access point that never answers, a join that
// never ends) plans again from the setting: with nothing up, the user is asked 783; no, then yes
// to 784, brings the choice screen back.
struct CancelRow {
    const char* name;
    const char16_t* choice;
    uint32_t waitText;
    int waitKind;
};

class CancelChoiceTest : public MenuChoiceTest, public ::testing::WithParamInterface<CancelRow> {
protected:
    int cancelledKind = -1;  // the kind of the wait that Cancel ended
};

TEST_P(CancelChoiceTest, AnotherChoiceLeavesRoamingAndItsCancelPlansAgain) {
    const CancelRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartOnHome());
    wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        if (box.text != Text(783)) return wnd::IDYES;
        if (indexWhenAsked < 0) indexWhenAsked = Manager().GetStrategyIndex();
        return wnd::IDNO;  // no automatic search: 784, yes, is the choice screen again
    });
    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(row.choice));
    const std::string attempts = "Internet,Home," + WideToUtf8(row.choice);
    ASSERT_TRUE(PumpUntil(
        [&] { return Module().ViewCore()->IsWaitDialogUp() && !Module().LoggedIn() && Attempts() == attempts; },
        "the chosen connection's wait, signed out"))
        << Attempts();
    EXPECT_EQ(Manager().GetStrategyIndex(), 4);
    EXPECT_FALSE(Manager().IsAutoroaming());
    EXPECT_TRUE(boxes.empty()) << WideToUtf8(boxes.front());
    EXPECT_EQ(Module().ViewCore()->WaitDialogText(), Text(row.waitText));
    ui::CViewCore& core = *Module().ViewCore();
    const std::function<void(int)> module = core.waitCancelled;
    core.waitCancelled = [this, module](int kind) {
        cancelledKind = kind;
        module(kind);
    };

    wnd::Key(wnd::VK_F2);  // Cancel
    ASSERT_TRUE(PumpUntil([&] { return indexWhenAsked >= 0; }, "the question 783"));
    EXPECT_EQ(indexWhenAsked, 2);  // the configured strategy again, not always-ask
    ASSERT_TRUE(PumpUntil([&] { return Showing(Connection()->ChoiceView()); }, "the choice screen again"));
    EXPECT_EQ(boxes, (std::vector<WString>{Text(783), Text(784)}));
    core.waitCancelled = module;
    EXPECT_EQ(cancelledKind, row.waitKind);
}

INSTANTIATE_TEST_SUITE_P(Waits, CancelChoiceTest,
                         ::testing::Values(CancelRow{"EstablishingConnection", u"Slow", 757, 8},
                                           CancelRow{"LoadingWiFi", u"Stuck", 787, 9}),
                         [](const auto& p) { return std::string(p.param.name); });

// At exit the program offers to undo what it did to the device: the Wi-Fi radio it switched on
// (966), the WiMAX link it brought up (965). Yes undoes it.
struct ExitRow {
    const char* name;
    const char* scenario;
    std::vector<SavedEntry> saved;
    uint32_t question;
    std::function<bool()> undone;
};

class ExitQuestionTest : public ConnectionWiringTest, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(ExitQuestionTest, ExitOffersToUndoWhatTheProgramSwitchedOn) {
    const ExitRow& row = GetParam();
    LoadScenario(row.scenario);
    Save(row.saved);
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return Module().State() >= STATE_SIGNED_OUT; }, "a connection"));
    SignInAsAlice();
    ASSERT_FALSE(row.undone()) << net::WiMAXIconState() << " " << net::WiMAXCommands().size();
    const WString question = Text(row.question);
    boxes.clear();
    wnd::PostMessage(Module().ContactsView()->Handle(), wnd::WM_COMMAND, CContactsView::kCmdExit, 0);
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(boxes, std::vector<WString>{question});
    EXPECT_TRUE(row.undone());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ExitQuestionTest,
    ::testing::Values(ExitRow{"WiFiRadio", "radio_off", {{u"Home", 3}}, 966, [] { return !net::WiFiRadioOn(); }},
                      ExitRow{"WiMAX",
                              "wimax_and_wifi",
                              {{u"WiMAX", 7}},
                              965,
                              [] {
                                  return net::WiMAXCommands() == std::vector<uint16_t>{1, 2};
                              }}),
    [](const auto& p) { return std::string(p.param.name); });

// The WiMAX radio going off while the link is awaited ends the attempt at once, well before the
// wait's own 30 s; with nothing else to try, the user is asked (and, declining both questions,
// ends the program).
TEST_F(ConnectionWiringTest, WiMAXRadioGoingOffEndsTheAttemptEarly) {
    wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        return wnd::IDNO;
    });
    LoadScenario("wimax_stalls");
    Save({{u"WiMAX", 7}});
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return Connection() && Connection()->Manager().WiMAX().Watcher().IsWaitingForLink(); },
                          "the wait for the WiMAX link"));
    EXPECT_EQ(net::WiMAXCommands(), std::vector<uint16_t>{1});
    EXPECT_TRUE(boxes.empty());
    net::SetWiMAXPowerState(2);
    const std::vector<WString> questions{Text(783), Text(784)};
    // Bounded well below the link wait's 30 s.
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "the question after the failed attempt", 10000));
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(boxes, questions);
}

// A WiMAX program that is slow to get ready once started: the connect command waits for its radio to
// read off and a second more; the program quitting instead fails the attempt at once, and with
// nothing else to try the user is asked (declining both questions ends the program).
struct SlowStartRow {
    const char* name;
    std::function<void()> meanwhile;  // while the client waits for the program
    bool connects;
};

class WiMAXSlowStartTest : public ConnectionWiringTest, public ::testing::WithParamInterface<SlowStartRow> {};

TEST_P(WiMAXSlowStartTest, TheConnectCommandWaitsForTheProgramToBeReady) {
    const SlowStartRow& row = GetParam();
    wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        return wnd::IDNO;
    });
    LoadScenario("wimax_slow_start");
    Save({{u"WiMAX", 7}});
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
    ASSERT_TRUE(
        PumpUntil([&] { return Connection() && Connection()->Manager().WiMAX().Watcher().IsWaitingForManager(); },
                  "the wait for the WiMAX program"))
        << net::WiMAXWindowExists() << " power " << net::WiMAXPowerState() << " " << Attempts();
    EXPECT_TRUE(net::WiMAXWindowExists());
    EXPECT_TRUE(net::WiMAXCommands().empty());
    row.meanwhile();
    if (row.connects) {
        ASSERT_TRUE(PumpUntil([&] { return Module().State() >= STATE_SIGNED_OUT; }, "a connection"));
        EXPECT_EQ(net::WiMAXCommands(), std::vector<uint16_t>{1});
    } else {
        // Bounded well below the wait's own 30 s.
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, "the question after the failed attempt", 10000));
        EXPECT_EQ(program.Run(), 0);
        EXPECT_EQ(boxes, (std::vector<WString>{Text(783), Text(784)}));
        EXPECT_TRUE(net::WiMAXCommands().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, WiMAXSlowStartTest,
                         ::testing::Values(SlowStartRow{"Ready", [] { net::SetWiMAXPowerState(2); }, true},
                                           SlowStartRow{"Quits", [] { net::EndWiMAXProgram(); }, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
