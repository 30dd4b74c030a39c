/*
 * Checks how the client shows its state outside its own windows: tile values in the registry,
 * change messages to the home screen, tray icons and the item offered at the first run. Registry
 * values are read and changed with separate keys, which lets a test play another writer behind the
 * publisher's back. What the shell was told is compared with the home screen log, line by line and
 * in order. The edition decides much of the behaviour, so a test for the other edition calls
 * UseEdition() before it acts.
 */
#include "app/status_publisher.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/device_utils.h"
#include "foundation/registry.h"
#include "platform/device/home_screen.h"
#include "platform/device/profile.h"
#include "platform/fs/device_path.h"
#include "platform/base/log.h"
#include "testing/support/store_faults.h"
#include "testing/support/temp_root.h"

namespace {

namespace dev = plat::device;
constexpr const char16_t* kTileKey = u"\\SOFTWARE\\Velmo\\StatusTileData";

uint32_t Tile(const char16_t* name) {
    CRegistryKey key;
    // No test stores 99, so this result means the key or the value is missing and cannot be taken
    // for a real zero.
    uint32_t value = 99;
    if (key.Open(HKEY_LOCAL_MACHINE, kTileKey)) (void)key.QueryDWORD(name, value);  // unset reads as 99
    return value;
}

void SetTile(const char16_t* name, uint32_t value) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kTileKey));
    EXPECT_TRUE(key.SetDWORD(name, value));
}

// The order matters: the platform type is queried again after the profile has changed, so that the
// code under test works with the new edition.
void UseEdition(const char* edition) {
    ASSERT_TRUE(dev::SetProfileValue(dev::kPlatformTypeKey, edition));
    QueryPlatformType();
}

class StatusPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is not part of the fixture and would otherwise still hold lines from an earlier
        // test.
        dev::ClearHomeScreenLog();
        UseEdition("PocketPC");
        // Not a real window, just a number that the tray test finds again as the owner of the
        // icon.
        publisher.SetWindow(0x1234);
    }
    velmo::test::TempRoot root;
    CStatusPublisher publisher;
};

// The state is written only when it changes or when forced: a value changed behind the publisher's
// back stays until a forced publish.
TEST_F(StatusPublisherTest, StateIsWrittenOnChangeOrWhenForced) {
    publisher.SetApplicationState(APP_RECONNECTING, true);
    EXPECT_EQ(Tile(u"ApplicationState"), 1u);
    SetTile(u"ApplicationState", 7);
    // The publisher compares with the state it published last, not with the registry, so the
    // foreign 7 goes unnoticed.
    publisher.SetApplicationState(APP_RECONNECTING, false);
    EXPECT_EQ(Tile(u"ApplicationState"), 7u);
    publisher.SetApplicationState(APP_RECONNECTING, true);
    EXPECT_EQ(Tile(u"ApplicationState"), 1u);
    publisher.SetApplicationState(APP_ONLINE, false);
    EXPECT_EQ(Tile(u"ApplicationState"), 2u);
}

TEST_F(StatusPublisherTest, CountersFollowTheRegistryAndNeverGoBelowZero) {
    // Taking one away when nothing is stored yet writes 0; an unchecked unsigned subtraction would
    // wrap round to 4294967295.
    publisher.ChangeMissedChats(false);
    EXPECT_EQ(Tile(u"ApplicationMissedChats"), 0u);
    // From 0, two up and one down leave 1.
    publisher.ChangeMissedChats(true);
    publisher.ChangeMissedChats(true);
    publisher.ChangeMissedChats(false);
    EXPECT_EQ(Tile(u"ApplicationMissedChats"), 1u);
    // Unlike the state, a counter is read from the registry before each change, so the 5 written
    // from outside becomes 6.
    SetTile(u"ApplicationMissedCalls", 5);
    publisher.IncrementMissedCalls();
    EXPECT_EQ(Tile(u"ApplicationMissedCalls"), 6u);
    publisher.ResetMissedCalls();
    publisher.ResetMissedChats();
    EXPECT_EQ(Tile(u"ApplicationMissedCalls"), 0u);
    EXPECT_EQ(Tile(u"ApplicationMissedChats"), 0u);
    EXPECT_TRUE(dev::HomeScreenLog().empty());  // Pocket PC: the tile reads the values itself
}

TEST_F(StatusPublisherTest, SmartphoneHomeScreenIsToldOfChangesButNotOfResets) {
    UseEdition("SmartPhone");
    publisher.SetApplicationState(APP_ONLINE, false);
    // The same state again, not forced: nothing is written, so the home screen is not told either.
    publisher.SetApplicationState(APP_ONLINE, false);
    publisher.IncrementMissedCalls();
    publisher.ChangeMissedChats(true);
    publisher.ResetMissedCalls();
    publisher.ResetMissedChats();
    const std::string change = "data change {B06A8DAB-E148-40D5-BE8F-3C494ABF3046}";
    // Three lines for five effective calls: the new state, the missed call and the missed chat.
    // The two resets add none.
    EXPECT_EQ(dev::HomeScreenLog(), (std::vector<std::string>{change, change, change}));
}

TEST_F(StatusPublisherTest, TrayIconsAreAddedAndRemovedOnce) {
    publisher.ShowMissedCallIcon(true);
    // The icon is already there, so the second call must not add it again.
    publisher.ShowMissedCallIcon(true);
    publisher.ShowMissedChatIcon(false);  // absent: nothing
    publisher.ShowMissedChatIcon(true);
    publisher.ShowCallIcon(true);
    publisher.ShowCallIcon(false);
    publisher.ShowMissedCallIcon(false);
    // The ids are 14 for the missed call, 13 for the missed chat and 15 for the call. Seven calls
    // give five lines, as the repeated add and the removal of an absent icon leave no trace.
    EXPECT_EQ(dev::HomeScreenLog(), (std::vector<std::string>{"tray add 14", "tray add 13", "tray add 15",
                                                              "tray delete 15", "tray delete 14"}));
    // Only the missed chat icon was never taken away, so it is the one left.
    const auto icons = dev::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].iconResource, 79u);

    // A tap reaches the owner with the icon's message and id.
    std::vector<std::array<uint32_t, 4>> taps;
    dev::SetTrayTapHandler([&](const dev::TrayIcon& icon, uint32_t mouse) {
        taps.push_back({static_cast<uint32_t>(icon.owner), icon.callbackMessage, icon.id, mouse});
    });
    EXPECT_TRUE(dev::TrayTap(13));
    EXPECT_FALSE(dev::TrayTap(14));  // removed
    // The handler refers to the local list of taps and must be gone before that list is.
    dev::SetTrayTapHandler(nullptr);
    // One entry, as the tap on the removed icon never reached the handler. It holds the window
    // given in SetUp(), the icon's message, its id and the mouse value.
    EXPECT_EQ(taps, (std::vector<std::array<uint32_t, 4>>{{0x1234, 0x40C, 13, 0x201}}));
}

// A missing log gives an empty string as well, so an empty expectation in the table below covers a
// tile library that was never called. The path follows the device root in force, so it has to be
// read while the case's root exists.
std::string TileLog() {
    std::ifstream in(plat::fs::DeviceRoot() + "/tile_install.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(StatusPublisherTest, FirstRunInstallation) {
    // One row is one first run: the edition, whether the tile library is installed, the user's
    // answer and the home scheme before, followed by what must come out.
    struct Case {
        const char* what;
        const char* edition;
        bool library;
        bool answer;
        const char16_t* scheme;  // the home scheme before
        int question;
        std::string tileLog;
        std::vector<std::string> shell;
        const char16_t* savedScheme;  // null: none saved
    };
    // On the Pocket PC the tile library is told the answer even when it is no, as 0 or 1, while
    // the shell hears of a yes only. On the Smartphone the library stays unused although it is
    // there, and a yes switches the home scheme. The old scheme is saved on the way, except when
    // it is already our own, since saving that would leave nothing to go back to.
    const Case cases[] = {
        {"Pocket PC, no", "PocketPC", true, false, nullptr, 803, "0\n", {}, nullptr},
        {"Pocket PC, yes", "PocketPC", true, true, nullptr, 803, "1\n", {"broadcast 0x1a f2 0"}, nullptr},
        {"Pocket PC without the tile", "PocketPC", false, true, nullptr, 803, "", {"broadcast 0x1a f2 0"}, nullptr},
        {"Smartphone, yes",
         "SmartPhone",
         true,
         true,
         u"\\Windows\\Home\\other.xml",
         802,
         "",
         {"desktop 0x1a 0 0", "desktop 0x1a 0 0"},
         u"\\Windows\\Home\\other.xml"},
        {"Smartphone, yes, already ours",
         "SmartPhone",
         true,
         true,
         u"\\Application Data\\Home\\velmo.home.xml",
         802,
         "",
         {"desktop 0x1a 0 0", "desktop 0x1a 0 0"},
         nullptr},
        {"Smartphone, no", "SmartPhone", true, false, u"\\Windows\\Home\\other.xml", 802, "", {}, nullptr},
    };
    for (const auto& c : cases) {
        // A root for each case, inside the fixture's own, so that no scheme, saved value or tile
        // log carries over from the case before.
        velmo::test::TempRoot caseRoot;
        // The log does not live under the root, so it has to be cleared separately.
        dev::ClearHomeScreenLog();
        UseEdition(c.edition);
        if (c.library) {
            const std::string windows = plat::fs::DeviceRoot() + "/Windows";
            std::filesystem::create_directories(windows);
            // The stub takes the place of the real tile library, under the name and in the folder
            // where the installation looks for it.
            std::filesystem::copy_file(STUB_TILE_PATH, windows + "/libStatusTile.so");
        }
        if (c.scheme) {
            CRegistryKey home;
            ASSERT_TRUE(home.Create(HKEY_CURRENT_USER, u"ControlPanel\\Home"));
            EXPECT_TRUE(home.SetString(u"Scheme", c.scheme));
        }
        // Stays 0 if no question is put, which matches no row: each case expects to be asked.
        int asked = 0;
        InstallHomeScreenItem([&](int id) {
            asked = id;
            return c.answer;
        });
        EXPECT_EQ(asked, c.question) << c.what;
        EXPECT_EQ(TileLog(), c.tileLog) << c.what;
        EXPECT_EQ(dev::HomeScreenLog(), c.shell) << c.what;
        CRegistryKey velmo;
        WString saved;
        // Opened anew after the installation; a missing key and a missing value both count as
        // nothing saved.
        const bool hasSaved =
            velmo.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo") && velmo.QueryString(u"Scheme", saved);
        EXPECT_EQ(hasSaved, c.savedScheme != nullptr) << c.what;
        // The scheme now in force is checked only where an old one was saved, which is the case
        // where it had to change.
        if (c.savedScheme) {
            EXPECT_EQ(saved, c.savedScheme) << c.what;
            CRegistryKey home;
            WString now;
            ASSERT_TRUE(home.Open(HKEY_CURRENT_USER, u"ControlPanel\\Home"));
            EXPECT_TRUE(home.QueryString(u"Scheme", now));
            EXPECT_EQ(now, u"\\Application Data\\Home\\velmo.home.xml") << c.what;
        }
    }
}

}  // namespace

// The lines of the status log that say a tile value could not be written.
size_t TileWriteFailuresLogged() {
    const std::string recent = plat::log::Recent();
    size_t count = 0;
    // Moving on by one after each hit keeps find() from returning the same place for ever.
    for (size_t at = 0; (at = recent.find("a tile value could not be written", at)) != std::string::npos; ++at) ++count;
    return count;
}

// A store that keeps failing is logged once per run of failures, not on every change; a write that
// goes through again ends the run.
TEST_F(StatusPublisherTest, AFailingStoreIsLoggedOncePerRunOfFailures) {
    // Every test keeps the recent log lines in memory; the count is taken from there.
    publisher.SetApplicationState(APP_ONLINE, true);
    // The baseline is taken after a write that went through, and lines from earlier tests may
    // already be in it. Only the difference counts.
    const size_t before = TileWriteFailuresLogged();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        {
            // Writes under the root fail until the end of this block, then the store works again.
            velmo::test::StoreFaultScope full(root.Path(), velmo::test::StoreFault::kDiskFull);
            ASSERT_TRUE(full.Applied());
            // Three changes in a row fail, a state, a counter and a state again, and together they
            // may add a single line. The forced calls make sure that a write is really tried.
            publisher.SetApplicationState(APP_RECONNECTING, true);
            publisher.IncrementMissedCalls();
            publisher.SetApplicationState(APP_ONLINE, true);
        }
        // One more line per run: before + 1 after the first and before + 2 after the second. The
        // second appears only because the write below ended the first run.
        EXPECT_EQ(TileWriteFailuresLogged(), before + size_t(run));
        // Forced, because the publisher was given this same state while the store was failing and
        // might otherwise see no change to write.
        publisher.SetApplicationState(APP_ONLINE, true);
        EXPECT_EQ(Tile(u"ApplicationState"), uint32_t(APP_ONLINE));
    }
}
