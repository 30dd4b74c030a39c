// The tile library as the home screens see it: its registration, its class objects, and the tile
// loaded, drawn, refreshed, tapped and dropped by the home-screen host of both editions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/device/profile.h"
#include "platform/registry/registry.h"
#include "platform/shell/home_plugin.h"
#include "platform/shell/home_screen.h"
#include "platform/text/utf.h"
#include "platform/ui/ui.h"
#include "status_tile/home_status_tile.h"
#include "status_tile/tests/tile_fixture.h"

namespace {

namespace com = plat::com;
namespace reg = plat::reg;
using plat::shell::HomeScreen;

// Repeated here because the library's own constant is private to its source file; the two must
// stay equal.
constexpr WStringView kTodayItemKey = u"\\Software\\Microsoft\\Today\\Items\\Velmo";
// A class the library does not serve, used for the refusals.
constexpr com::GUID kOtherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// The library loaded by path, as the client's first run loads it to register the Today item.
struct TileLibrary {
    explicit TileLibrary(const std::string& path) {
        // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL
        // keeps the library's symbols out of the lookups of others.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // load is recorded here and the next line leaves the object empty.
        EXPECT_NE(handle, nullptr) << dlerror();
        if (!handle) return;
        attach = Entry<plat::plugin::DllProcessAttachFn>(plat::plugin::kDllProcessAttach);
        detach = Entry<plat::plugin::DllProcessDetachFn>(plat::plugin::kDllProcessDetach);
        getClassObject = Entry<plat::plugin::DllGetClassObjectFn>(plat::plugin::kDllGetClassObject);
        canUnloadNow = Entry<plat::plugin::DllCanUnloadNowFn>(plat::plugin::kDllCanUnloadNow);
        install = Entry<plat::plugin::DllInstallServerFn>(plat::plugin::kDllInstallServer);
        unregister = Entry<plat::plugin::DllUnregisterServerFn>(plat::plugin::kDllUnregisterServer);
        EXPECT_TRUE(attach && detach && getClassObject && canUnloadNow && install && unregister);
        // Runs before any other entry, because it sets the platform that install and unregister
        // test.
        if (attach) attach();
    }
    // Detach has to come first: it releases the library's tile and window class with code that
    // dlclose may unmap.
    ~TileLibrary() {
        if (!handle) return;
        if (detach) detach();
        dlclose(handle);
    }
    template <typename Fn>
    Fn Entry(const char* name) {
        return reinterpret_cast<Fn>(dlsym(handle, name));
    }
    void* handle = nullptr;
    plat::plugin::DllProcessAttachFn attach = nullptr;
    plat::plugin::DllProcessDetachFn detach = nullptr;
    plat::plugin::DllGetClassObjectFn getClassObject = nullptr;
    plat::plugin::DllCanUnloadNowFn canUnloadNow = nullptr;
    plat::plugin::DllInstallServerFn install = nullptr;
    plat::plugin::DllUnregisterServerFn unregister = nullptr;
};

// A stream over a string, for the tile's persistence.
struct MemoryStream : com::IStream {
    std::string data;
    // The read position. Write appends without moving it, so a stream that was just written is
    // read from its beginning.
    size_t at = 0;
    com::HRESULT QueryInterface(const com::GUID&, void**) override { return com::E_NOINTERFACE; }
    // The count is constant because the stream lives on the test's stack and is never deleted
    // through Release.
    com::ULONG AddRef() override { return 1; }
    com::ULONG Release() override { return 1; }
    com::HRESULT Read(void* out, com::ULONG size, com::ULONG* read) override {
        // Reads stop at the end of the data: with 4 bytes stored, a first read of 4 returns S_OK
        // and a second one gets 0 bytes and S_FALSE.
        const size_t n = std::min<size_t>(size, data.size() - at);
        std::memcpy(out, data.data() + at, n);
        at += n;
        if (read) *read = com::ULONG(n);
        return n == size ? com::S_OK : com::S_FALSE;
    }
    com::HRESULT Write(const void* in, com::ULONG size, com::ULONG* written) override {
        data.append(static_cast<const char*>(in), size);
        if (written) *written = size;
        return com::S_OK;
    }
};

// Fixture that sets the device's edition, installs and registers the tile and runs a home screen
// in the test's own process. The helpers compare pixels and repaint counts, so they need StartHome
// to have succeeded first.
class HostTest : public TileFixture {
protected:
    void StartDevice(bool smartphone) {
        // The edition is set before any library is loaded, since the library reads the platform
        // type once, at its first attach.
        ASSERT_TRUE(
            plat::device::SetProfileValue(plat::device::kPlatformTypeKey, smartphone ? "SmartPhone" : "PocketPC"));
        ASSERT_TRUE(wnd::StartScreen(wnd::ScreenOptions{}));
        // Set only after the screen has started: a failed ASSERT above returns early, and TearDown
        // then leaves the screen alone.
        screen_ = true;
    }
    void TearDown() override {
        // The home screen stops first, while the screen that its tile is drawn on still exists.
        home_.Stop();
        if (screen_) wnd::StopScreen();
    }
    // The library in the device's \Windows folder, as installed.
    std::string InstallTile(const std::string& folder = "Windows") {
        return InstallProgram(STATUS_TILE_PATH, folder + "/libStatusTile.so");
    }
    // Registers the tile for the device's home screen and starts it.
    void StartHome(bool smartphone) {
        StartDevice(smartphone);
        const std::string path = InstallTile();
        if (smartphone) {
            // On the smartphone the library's own install function writes nothing and returns 1,
            // so the test registers the class as an installer would.
            ASSERT_EQ(0, plat::shell::RegisterHomePlugin(u"velmo", CLSID_StatusTile, u"\\Windows\\libStatusTile.so"));
        } else {
            // The block ends before the home screen starts, so this load is detached and closed by
            // then and the home screen does its own.
            TileLibrary library(path);
            ASSERT_EQ(com::S_OK, library.install(wnd::TRUE));
        }
        ASSERT_TRUE(home_.Start());
        // Exactly one plug-in is expected, which lets the helpers take index 0 as the tile.
        ASSERT_EQ(1u, home_.Plugins().size());
        wnd::PaintNow();
    }
    // at() throws if the tile is gone, where an unchecked index would read past the end.
    wnd::RECT TileRect() { return home_.Plugins().at(0).rect; }
    // Pixels of the tile's text area, to tell drawings apart.
    std::string TextPixels() {
        wnd::PaintNow();
        const wnd::RECT r = TileRect();
        std::ostringstream out;
        // Each pixel is compared with the last one of its own row, taken as background, so a
        // background that changes from row to row does not count as text. The scan starts 30
        // pixels in, beyond the icon, which covers 10 to 26.
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left + 30; x < r.right; x += 1)
                out << (wnd::ScreenPixel(x, y) == wnd::ScreenPixel(r.right - 1, y) ? '.' : '#');
        }
        return out.str();
    }
    wnd::COLORREF IconCentre() {
        wnd::PaintNow();
        const wnd::RECT r = TileRect();
        int height = 0;
        height = GetHeight();
        // The icon is 16 pixels wide, 10 from the left and centred vertically. In a tile 20 high
        // it starts at row 2, so the sample is taken at column 18, row 10.
        return wnd::ScreenPixel(r.left + 10 + 8, r.top + (height - 16) / 2 + 8);
    }
    // Refreshes as the Today screen's timer does, or lets the home screen take a change notice.
    int RepaintsAfter(const std::function<void()>& change) {
        const int before = home_.RepaintCount();
        change();
        // The editions learn of changes differently. The smartphone is sent a notice and the test
        // waits for the repaint; the Today screen polls, so moving the clock on by one refresh
        // period is enough.
        if (home_.IsSmartphone()) {
            plat::shell::NotifyHomePluginDataChanged(CLSID_StatusTile);
            // The wait fails if no repaint comes, so on the smartphone this helper cannot be used
            // to show that nothing was repainted.
            EXPECT_TRUE(velmo::test::WaitUntil([&] {
                // Messages are pumped inside the wait because the home screen runs on this thread
                // and would otherwise not get to handle the notice.
                wnd::PumpMessages();
                return home_.RepaintCount() > before;
            }));
        } else {
            wnd::AdvanceTime(HomeScreen::kTodayRefreshMs);
        }
        wnd::PaintNow();
        return home_.RepaintCount() - before;
    }
    // Ends the stand-in client that the tile started (by the id it noted).
    void EndStandIn() {
        std::ifstream in(root_.Path() + "/stand_in.pid");
        pid_t pid = 0;
        // Only a positive id may be signalled: kill() with 0 or a negative number addresses whole
        // groups of processes.
        if (in >> pid && pid > 0) kill(pid, SIGTERM);
    }
    // A log that does not exist yet reads as an empty string, so callers can poll this until the
    // client has written.
    std::string StandInLog() {
        std::ifstream in(root_.Path() + "/stand_in.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    HomeScreen home_;
    bool screen_ = false;
};

// ---- registration and the class objects ----

TEST_F(HostTest, TodayItemRegistrationWritesAndRemovesItsValues) {
    StartDevice(false);
    {
        TileLibrary library(InstallTile());
        ASSERT_EQ(com::S_OK, library.install(wnd::TRUE));
        reg::HKEY key = nullptr;
        ASSERT_EQ(reg::ERROR_SUCCESS, reg::OpenKey(reg::HKEY_LOCAL_MACHINE, kTodayItemKey, &key, reg::KEY_READ));
        std::vector<std::string> values;
        // The loop ends at the first index without a value. The list keeps the order of
        // enumeration, and the comparison below depends on it.
        for (uint32_t i = 0;; ++i) {
            WChar name[64];
            // chars and size carry the buffer's capacity in and the actual length out, so they are
            // set anew for every value.
            uint32_t chars = 64, type = 0, size = 256;
            alignas(WChar) uint8_t data[256];
            if (reg::EnumValue(key, i, name, &chars, &type, data, &size) != reg::ERROR_SUCCESS) break;
            std::string text = plat::Utf16ToUtf8(WStringView(name, chars)) + "=";
            // The size counts bytes with the terminator: "Velmo" is stored in 12, and 12 / 2 - 1
            // gives back its 5 characters.
            if (type == reg::REG_SZ)
                text += plat::Utf16ToUtf8(WStringView(reinterpret_cast<WChar*>(data), size / 2 - 1));
            else
                text += std::to_string(*reinterpret_cast<uint32_t*>(data));
            values.push_back(text);
        }
        reg::CloseKey(key);
        // "DLL" holds the device path built from the file name, not the path by which the test
        // loaded the library.
        EXPECT_EQ((std::vector<std::string>{"DLL=\\Windows\\libStatusTile.so", "Name=Velmo", "Flags=0", "Options=0",
                                            "Type=4", "Enabled=1", "Selectability=1"}),
                  values);
        EXPECT_EQ(com::S_OK, library.unregister());
        EXPECT_EQ(reg::ERROR_FILE_NOT_FOUND, reg::OpenKey(reg::HKEY_LOCAL_MACHINE, kTodayItemKey, &key));
        // The key is already gone, so a second removal reports failure.
        EXPECT_EQ(com::E_FAIL, library.unregister());
    }
    {
        // A copy waiting to be deleted registers everything but where it lives.
        TileLibrary library(InstallTile("Windows/FilesToBeDeleted"));
        // The failure code stands for the missing "DLL" value alone; the checks below show that
        // the key and "Enabled" were written all the same.
        EXPECT_EQ(com::E_FAIL, library.install(wnd::FALSE));
        reg::HKEY key = nullptr;
        ASSERT_EQ(reg::ERROR_SUCCESS, reg::OpenKey(reg::HKEY_LOCAL_MACHINE, kTodayItemKey, &key, reg::KEY_READ));
        // Starts at 7, which the library never writes, so the 0 expected below must have come from
        // the registry.
        uint32_t enabled = 7, size = 4;
        // The first block deleted the key, so an older "DLL" value cannot be left over here.
        EXPECT_EQ(reg::ERROR_FILE_NOT_FOUND, reg::QueryValue(key, u"DLL", nullptr, nullptr, nullptr));
        EXPECT_EQ(reg::ERROR_SUCCESS,
                  reg::QueryValue(key, u"Enabled", nullptr, reinterpret_cast<uint8_t*>(&enabled), &size));
        EXPECT_EQ(0u, enabled);
        reg::CloseKey(key);
    }
}

TEST_F(HostTest, OnSmartphoneRegistrationIsTheInstallersAndTheLibraryWritesNothing) {
    StartDevice(true);
    TileLibrary library(InstallTile());
    // Both calls return 1 without touching the registry, and the failed open below confirms that
    // no key was made.
    EXPECT_EQ(1, library.install(wnd::TRUE));
    EXPECT_EQ(1, library.unregister());
    reg::HKEY key = nullptr;
    EXPECT_EQ(reg::ERROR_FILE_NOT_FOUND, reg::OpenKey(reg::HKEY_LOCAL_MACHINE, kTodayItemKey, &key));
}

TEST_F(HostTest, ClassObjectsAnswerOnlyForTheTileAndKeepTheLibraryWhileTheyLive) {
    StartDevice(true);
    TileLibrary library(InstallTile());
    // Starts as a non-null pointer, so the null found after the refusal shows that the library
    // cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(com::CLASS_E_CLASSNOTAVAILABLE, library.getClassObject(kOtherClass, com::IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    // The class is right this time, but the object handed out is a factory and has no home plug-in
    // interface.
    EXPECT_EQ(com::E_NOINTERFACE, library.getClassObject(CLSID_StatusTile, com::IID_IHomePlugin, &out));
    com::IClassFactory* factory = nullptr;
    ASSERT_EQ(com::S_OK,
              library.getClassObject(CLSID_StatusTile, com::IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(com::S_OK, library.canUnloadNow());  // a factory alone does not hold the library

    void* made = reinterpret_cast<void*>(1);
    // The factory serves only as some non-null outer object; any would be refused, before a tile
    // is made.
    EXPECT_EQ(com::CLASS_E_NOAGGREGATION, factory->CreateInstance(factory, com::IID_IHomePlugin, &made));
    EXPECT_EQ(com::E_NOINTERFACE, factory->CreateInstance(nullptr, com::IID_IClassFactory, &made));
    EXPECT_EQ(nullptr, made);
    EXPECT_EQ(com::S_OK, library.canUnloadNow());  // the refused instance is gone again

    com::IHomePlugin* plugin = nullptr;
    ASSERT_EQ(com::S_OK, factory->CreateInstance(nullptr, com::IID_IHomePlugin, reinterpret_cast<void**>(&plugin)));
    // The tile does not need its factory: from here on its own lock count keeps the library
    // loaded.
    factory->Release();
    EXPECT_EQ(com::S_FALSE, library.canUnloadNow());
    com::IPersistStream* persist = nullptr;
    // The two interfaces come from different base classes, so their addresses differ and the table
    // below needs both pointers.
    ASSERT_EQ(com::S_OK, plugin->QueryInterface(com::IID_IPersistStream, reinterpret_cast<void**>(&persist)));
    struct Case {
        com::GUID iid;
        void* expected;
    } cases[] = {
        {com::IID_IUnknown, plugin},
        {com::IID_IObjectWithSite, plugin},
        {com::IID_IHomePlugin, plugin},
        {com::IID_IPersist, persist},
        {com::IID_IPersistStream, persist},
        {com::IID_IClassFactory, nullptr},
        {com::IID_IHomePluginEnvironment, nullptr},
        {kOtherClass, nullptr},
    };
    for (const Case& c : cases) {
        // Starts non-null again, because a refused interface must also set the answer to null.
        void* answer = reinterpret_cast<void*>(1);
        const com::HRESULT hr = plugin->QueryInterface(c.iid, &answer);
        EXPECT_EQ(c.expected ? com::S_OK : com::E_NOINTERFACE, hr);
        EXPECT_EQ(c.expected, answer);
        // Each success added a reference. Giving it back at once keeps the later release checks
        // exact, and doing so through plugin works because both interfaces share one count.
        if (hr == com::S_OK) plugin->Release();
    }

    // The plug-in handle is what it keeps: 4 bytes, saved and loaded again.
    com::GUID clsid{};
    EXPECT_EQ(com::S_OK, persist->GetClassID(&clsid));
    EXPECT_TRUE(clsid == CLSID_StatusTile);
    plugin->Initialize(0x1234ABCD);
    MemoryStream saved;
    EXPECT_EQ(com::S_OK, persist->Save(&saved, wnd::TRUE));
    // The bytes are in little-endian order: 0x1234ABCD is saved as CD AB 34 12.
    EXPECT_EQ(std::string("\xCD\xAB\x34\x12", 4), saved.data);
    // The handle is zeroed first, so the second save can match the first only if Load restored it.
    plugin->Initialize(0);
    EXPECT_EQ(com::S_OK, persist->Load(&saved));
    MemoryStream again;
    persist->Save(&again, wnd::TRUE);
    EXPECT_EQ(saved.data, again.data);

    // Events that use the host before any site was given do nothing.
    com::HomeEvent refresh;
    refresh.type = com::kHomeEventRefresh;
    EXPECT_EQ(com::S_OK, plugin->OnEvent(&refresh));
    void* site = reinterpret_cast<void*>(1);
    EXPECT_EQ(com::E_FAIL, plugin->GetSite(com::IID_IUnknown, &site));

    // The tile has two references left, from CreateInstance and from the query for persist, so the
    // library may go only after the second release.
    persist->Release();
    EXPECT_EQ(com::S_FALSE, library.canUnloadNow());
    plugin->Release();
    EXPECT_EQ(com::S_OK, library.canUnloadNow());

    ASSERT_EQ(com::S_OK,
              library.getClassObject(CLSID_StatusTile, com::IID_IUnknown, reinterpret_cast<void**>(&factory)));
    // No tile exists now, so it is LockServer alone that holds the library.
    factory->LockServer(wnd::TRUE);
    EXPECT_EQ(com::S_FALSE, library.canUnloadNow());
    factory->LockServer(wnd::FALSE);
    factory->Release();
    EXPECT_EQ(com::S_OK, library.canUnloadNow());
}

// ---- hosted by the home screens ----

TEST_F(HostTest, TodayScreenLoadsTheEnabledItemAndDropsItWhenRemoved) {
    StartHome(false);
    EXPECT_EQ(1u, home_.LoadedLibraries());
    EXPECT_EQ(u"Velmo", home_.Plugins()[0].name);
    const wnd::RECT r = TileRect();
    // The item's window is created with height 0; its full height shows that the home screen asked
    // for it and applied it.
    EXPECT_EQ(GetHeight(), r.bottom - r.top);
    EXPECT_EQ(wnd::GetSystemMetrics(wnd::SM_CXSCREEN), r.right - r.left);

    {
        TileLibrary library(InstallTile());
        ASSERT_EQ(com::S_OK, library.install(wnd::FALSE));  // registered disabled: no window
    }
    // The home screen reads the registration again here and drops the item, since "Enabled" is now
    // 0.
    home_.Reload();
    EXPECT_TRUE(home_.Plugins().empty());
    EXPECT_EQ(0u, home_.LoadedLibraries());
    {
        TileLibrary library(InstallTile());
        ASSERT_EQ(com::S_OK, library.install(wnd::TRUE));
    }
    home_.Reload();
    EXPECT_EQ(1u, home_.Plugins().size());
    {
        TileLibrary library(InstallTile());
        ASSERT_EQ(com::S_OK, library.unregister());
    }
    home_.Reload();
    EXPECT_TRUE(home_.Plugins().empty());
    EXPECT_EQ(0u, home_.LoadedLibraries());
}

TEST_F(HostTest, HomeScreenCreatesTheTileByClassAndReleasesItWhenRemoved) {
    StartHome(true);
    EXPECT_EQ(1u, home_.LoadedLibraries());
    const wnd::RECT r = TileRect();
    EXPECT_EQ(GetHeight(), r.bottom - r.top);
    // Removes only the registration; the tile itself is released when the reload below finds it
    // missing.
    ASSERT_EQ(0, plat::shell::RemoveHomePlugin(u"velmo", CLSID_StatusTile));
    home_.Reload();
    EXPECT_TRUE(home_.Plugins().empty());
    EXPECT_EQ(0u, home_.LoadedLibraries());  // its last object was released: unloaded
}

// A library file that others may change is not loaded.
TEST_F(HostTest, AWritableLibraryIsNotLoaded) {
    StartDevice(false);
    const std::string path = InstallTile();
    {
        TileLibrary library(path);
        ASSERT_EQ(com::S_OK, library.install(wnd::TRUE));
    }
    // This gives mode 0777. It is changed after a successful registration, so the write permission
    // is the one thing left that can stop the load.
    chmod(path.c_str(), 0666 | 0111);
    ASSERT_TRUE(home_.Start());
    EXPECT_TRUE(home_.Plugins().empty());
    EXPECT_EQ(0u, home_.LoadedLibraries());
}

// The home-screen program installs the library and shows the tile: the library takes its platform
// from the program, in both editions.
TEST_F(HostTest, TheHomeScreenProgramInstallsAndShowsTheTile) {
    // Runs the home screen as a separate program and returns the bytes of its screenshot, or an
    // empty string if no file was written. Each run is a new process, so only what was stored on
    // the device carries over to the next.
    auto shot = [&](const std::string& name, bool install) {
        const std::string file = root_.Path() + "/" + name;
        // The single quotes keep a path with spaces in one piece when the shell splits the
        // command.
        std::string command = std::string(HOMESCREEN_PATH) + " --boot --screenshot '" + file + "'";
        if (install) {
            command += " --install-plugin '" + std::string(STATUS_TILE_PATH) + "' --clsid '" +
                       plat::Utf16ToUtf8(com::GuidToString(CLSID_StatusTile)) + "'";
        }
        EXPECT_EQ(0, std::system(command.c_str())) << command;
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    for (const char* edition : {"PocketPC", "SmartPhone"}) {
        SCOPED_TRACE(edition);
        ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kPlatformTypeKey, edition));
        // Either key may be absent already: the test starts from none.
        (void)reg::DeleteKey(reg::HKEY_LOCAL_MACHINE, kTodayItemKey);
        (void)reg::DeleteKey(reg::HKEY_CURRENT_USER, plat::shell::kHomePluginsKey);
        const std::string empty = shot(std::string(edition) + "-empty.png", false);
        const std::string installed = shot(std::string(edition) + "-installed.png", true);
        const std::string again = shot(std::string(edition) + "-again.png", false);
        // Without this check a missing first screenshot would still differ from the second and
        // pass the next comparison.
        EXPECT_FALSE(empty.empty());
        EXPECT_NE(empty, installed);
        EXPECT_EQ(installed, again);  // it stays installed
    }
}

// The Today item shows what the client published from its first painting on, before any refresh.
TEST_F(HostTest, TodayItemDrawsThePublishedStateAtOnce) {
    RunClient(false);
    // Published before the home screen starts, so only the read in TodayItemInit can bring the
    // state into the first drawing.
    Publish(2, 0, 0);
    StartHome(false);
    const wnd::COLORREF icon = IconCentre();
    EXPECT_TRUE(wnd::GetGValue(icon) > 150 && wnd::GetRValue(icon) < 60) << std::hex << icon;  // online
    const std::string first = TextPixels();
    EXPECT_EQ(0, RepaintsAfter([] {}));  // the refresh finds nothing new
    EXPECT_EQ(first, TextPixels());
}

// Runs each test once per edition; the parameter is true for the smartphone.
class EditionTest : public HostTest, public ::testing::WithParamInterface<bool> {};

// A change of any published value repaints the tile once; no change repaints nothing.
TEST_P(EditionTest, EachChangeRepaintsOnce) {
    StartHome(GetParam());
    RunClient(true);
    Publish(2, 0, 0);
    RepaintsAfter([] {});  // the first look at the values
    // Asked of the Today screen only, since it compares values before repainting. On the
    // smartphone every refresh event leads to a repaint request.
    if (!GetParam()) {
        EXPECT_EQ(0, RepaintsAfter([] {}));
    }
    const std::string online = TextPixels();
    // The steps build on each other: the missed chats are added while the changed state and the
    // missed calls still stand.
    struct Step {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"state", [&] { SetPublished(u"ApplicationState", 1); }},
        {"missed calls", [&] { SetPublished(u"ApplicationMissedCalls", 2); }},
        {"missed chats", [&] { SetPublished(u"ApplicationMissedChats", 5); }},
        {"client ends", [&] { StopClient(); }},
    };
    std::string previous = online;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(1, RepaintsAfter(step.change));
        const std::string now = TextPixels();
        // One repaint is not enough; the drawing must also differ from the one before the step, so
        // a repaint with stale values fails.
        EXPECT_NE(previous, now);
        previous = now;
    }
}

// Screenshots of the tile in both editions and three languages; the icon tells online from not.
TEST_P(EditionTest, ScreenshotsShowTheStateInTheTilesLanguage) {
    StartHome(GetParam());
    // When this variable names a folder the pictures are kept there; otherwise they go into the
    // test's own root folder.
    const char* keep = std::getenv("VELMO_TILE_SHOTS");
    const std::string folder = keep ? keep : root_.Path();
    const std::string edition = GetParam() ? "smartphone" : "pocketpc";
    RunClient(true);
    struct Shot {
        const char* name;
        int state, calls, chats;
        bool online;
    } shots[] = {{"online", 2, 0, 0, true}, {"counters", 2, 3, 4, true}, {"reconnecting", 1, 1, 0, false}};
    std::set<std::string> drawings;
    for (uint32_t language : {0u, 1u, 3u}) {
        // Changed while the tile is running, so each language must be picked up without loading
        // the library again.
        SetSetting(u"LangUI", language);
        for (const Shot& shot : shots) {
            SCOPED_TRACE(testing::Message() << shot.name << " language " << language);
            Publish(shot.state, shot.calls, shot.chats);
            RepaintsAfter([] {});
            const wnd::COLORREF icon = IconCentre();
            // Online means a green icon, with green above 150 and red below 60. The "reconnecting"
            // shot must fail that test.
            EXPECT_EQ(shot.online, wnd::GetGValue(icon) > 150 && wnd::GetRValue(icon) < 60) << std::hex << icon;
            // The set spans all languages: 3 languages with 3 states must give 9 different
            // drawings, so a text left in the previous language is caught.
            EXPECT_TRUE(drawings.insert(TextPixels()).second);
            const std::string file =
                folder + "/tile-" + edition + "-" + std::to_string(language) + "-" + shot.name + ".png";
            EXPECT_TRUE(wnd::Screenshot(file)) << file;
        }
    }
}

// The tap (Today) or the action key (home screen) starts the client, then brings it forward.
TEST_P(EditionTest, TapStartsTheClientAndThenBringsItForward) {
    StartHome(GetParam());
    // Set after the home screen has started, which works because the path is read from the
    // registry at each start.
    SetPath(InstallProgram(STAND_IN_CLIENT_PATH, "Program Files/Velmo/velmo"));
    auto act = [&] {
        if (GetParam()) {
            wnd::Key(wnd::VK_RETURN);
        } else {
            const wnd::RECT r = TileRect();
            wnd::TapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        }
        wnd::PumpMessages();
    };
    act();
    // The second tap must wait until the client is up. The whole log is compared, so a second
    // start, "started" written twice, would not pass as an activation.
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return StandInLog() == "started\n"; })) << StandInLog();
    act();
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return StandInLog() == "started\nactivated\n"; })) << StandInLog();
    EndStandIn();
}

// The name generator replaces the default suffixes 0 and 1 with the edition's name in the test
// output.
INSTANTIATE_TEST_SUITE_P(Editions, EditionTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Smartphone" : "PocketPC"; });

}  // namespace
