// The tile's reading of the client's values, its language, what it draws for them, and the tap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/base/clock.h"
#include "platform/device/profile.h"
#include "platform/text/utf.h"
#include "resources/strings.h"
#include "status_tile/client_launch.h"
#include "status_tile/home_status_tile.h"
#include "status_tile/tests/tile_fixture.h"
#include "status_tile/tile_data.h"
#include "platform/registry/registry.h"
#include "testing/support/store_faults.h"

namespace {

std::string U8(const WString& s) { return plat::Utf16ToUtf8(s); }

std::vector<std::string> U8(const std::vector<WString>& lines) {
    std::vector<std::string> out;
    for (const WString& line : lines) out.push_back(U8(line));
    return out;
}

using TileTest = TileFixture;

// Each combination of the published values and the client running or not gives its drawing.
TEST_F(TileTest, DrawsThePublishedStateOrTheCountersWhileTheClientRuns) {
    struct Case {
        int state, calls, chats;
        bool running;
        int icon;
        std::vector<std::string> lines;
    } cases[] = {
        {2, 0, 0, true, kOnlineIconId, {"Velmo is currently online"}},
        {2, 0, 0, false, kOfflineIconId, {"Velmo is not running"}},  // left by a client that crashed
        {1, 0, 0, true, kOfflineIconId, {"Velmo is reconnecting to server"}},
        {3, 0, 0, true, kOfflineIconId, {"Not registered"}},
        {0, 5, 5, true, kOfflineIconId, {"Velmo is not running"}},  // counters left from the last run
        {1, 3, 0, true, kOfflineIconId, {"Missed calls: 3"}},
        {2, 0, 4, true, kOnlineIconId, {"Chat messages waiting: 4"}},
        {2, 3, 4, true, kOnlineIconId, {"Missed calls: 3", "Chat messages waiting: 4"}},
        {2, 3, 4, false, kOfflineIconId, {"Velmo is not running"}},
        {7, 1, 0, true, 0, {"Missed calls: 1"}},  // an unknown state has no icon
        {7, 0, 0, true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << "/" << c.calls << "/" << c.chats << " running " << c.running);
        Publish(c.state, c.calls, c.chats);
        if (c.running) RunClient(false);
        TileValues values;
        ReadPluginState(&values.state, &values.missedCalls, &values.missedChats);
        const TileDrawing drawing = DescribeTile(values, 0);
        EXPECT_EQ(c.icon, drawing.icon);
        EXPECT_EQ(c.lines, U8(drawing.lines));
        StopClient();
    }
}

TEST_F(TileTest, MissingValuesKeepWhatWasReadBefore) {
    TileValues values{2, 3, 4};
    ReadPluginState(&values.state, &values.missedCalls, &values.missedChats);  // no key at all
    EXPECT_EQ((TileValues{2, 3, 4}), values);
    RunClient(false);
    SetPublished(u"ApplicationMissedCalls", 9);
    ReadPluginState(&values.state, &values.missedCalls, &values.missedChats);
    EXPECT_EQ((TileValues{2, 9, 4}), values);
}

// A store the tile cannot read is moved aside and replaced, as by the client, which then tells the
// user; one it cannot write is read as it is.
TEST_F(TileTest, AFaultyStoreIsReplacedOrReadAsTheClientWouldDo) {
    using velmo::test::StoreFault;
    for (StoreFault fault : {StoreFault::kGarbageHeader, StoreFault::kFolderInPlace, StoreFault::kImmutableFile,
                             StoreFault::kReadOnlyRoot}) {
        SCOPED_TRACE(velmo::test::StoreFaultName(fault));
        velmo::test::TempRoot device;
        (void)plat::reg::OpenStore();
        Publish(2, 3, 4);
        SetPath(root_.Path() + "/velmo");
        RunClient(false);
        {
            velmo::test::TempRoot elsewhere;  // the test's own hold on the store goes
            (void)plat::reg::OpenStore();
        }
        const bool keeps = velmo::test::StoreFaultKeepsData(fault);
        {
            velmo::test::StoreFaultScope scope(device.Path(), fault);
            ASSERT_TRUE(scope.Applied());
            TileValues values{1, 0, 0};
            ReadPluginState(&values.state, &values.missedCalls, &values.missedChats);
            const TileValues expected = keeps ? TileValues{2, 3, 4} : TileValues{1, 0, 0};
            EXPECT_EQ(expected, values);
            std::string path;
            EXPECT_EQ(keeps, ReadClientPath(&path));
        }
        const plat::reg::StoreReport report = plat::reg::OpenStore();
        EXPECT_EQ(keeps, report.movedAside.empty()) << report.movedAside;
        EXPECT_EQ(plat::reg::StoreCondition::kSound, report.condition);
        StopClient();
        velmo::test::TempRoot elsewhere;
        (void)plat::reg::OpenStore();
    }
}

TEST_F(TileTest, LanguageComesFromLangUIOrElseFromTheSystemWhenItChanged) {
    struct Case {
        std::optional<uint32_t> langUi, lastLcid;
        uint32_t systemLcid;
        int index;
    } cases[] = {
        {1, 1033, 1033, 1},  // the client's choice wins
        {1, std::nullopt, 1031, 1},
        {999, 1033, 1031, 3},  // no choice, system changed to German
        {999, 1031, 1031, 0},  // no choice, system as recorded
        {std::nullopt, 1033, 1036, 2},
        {std::nullopt, std::nullopt, 1036, 0},
        {999, 1033, 2052, 6},
        {999, 1033, 1028, 7},
        {999, 1033, 1053, 0},  // a language the tile lacks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.systemLcid);
        SetSetting(u"LangUI", c.langUi);
        SetSetting(u"LastLSID", c.lastLcid);
        ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kSystemLcidKey, std::to_string(c.systemLcid)));
        int index = InitLanguageIndex();
        ReadLangUI(&index);
        EXPECT_EQ(c.index, index);
    }
}

TEST_F(TileTest, EveryLanguageLabelsBothCountersAndLanguagesBeyondTheTileFallBackToEnglish) {
    const TileValues values{2, 3, 4};
    EXPECT_EQ(8, res::StringTable::Tile().BlockCount());
    for (int language = 0; language < 8; ++language) {
        const TileDrawing drawing = DescribeTile(values, language);
        ASSERT_EQ(2u, drawing.lines.size()) << language;
        EXPECT_EQ(res::StringTable::Tile().Localised(155, language) + u"3", drawing.lines[0]);
        EXPECT_EQ(res::StringTable::Tile().Localised(154, language) + u"4", drawing.lines[1]);
        if (language > 0) {
            EXPECT_NE(DescribeTile(values, 0).lines, drawing.lines) << language;
        }
    }
    EXPECT_EQ(U8(DescribeTile({1, 0, 0}, 1).lines[0]), U8(res::StringTable::Tile().Get(851)));
    // The client has more languages than the tile: those show English, not nothing.
    for (int language : {8, 20, 999, -1})
        EXPECT_EQ(DescribeTile(values, 0).lines, DescribeTile(values, language).lines);
}

// The tap: forward when the client runs with its window, else start it; a client still starting
// (mutex, no window) is retried every 500 ms for up to 25 rounds.
TEST_F(TileTest, TapBringsTheClientForwardOrStartsIt) {
    const std::string client = InstallProgram(STAND_IN_CLIENT_PATH, "Program Files/Velmo/velmo");
    SetPath(client);
    struct Case {
        const char* name;
        bool running;
        int windowAfterPauses;  // -1: never
        int activations;
        size_t pauses;
        bool started;
    } cases[] = {
        {"not running", false, -1, 0, 0, true},
        {"running with its window", true, 0, 1, 0, false},
        {"window after three pauses", true, 3, 1, 3, false},
        {"window never comes", true, -1, 0, 25, true},
    };
    RecordStarts();
    RecordPauses();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        started_.clear();
        pauses_.clear();
        const uint64_t before = plat::NowMs();
        if (c.running) RunClient(c.windowAfterPauses == 0);
        onPause_ = [&] {
            if (int(pauses_.size()) == c.windowAfterPauses) ShowClientWindow();
        };
        const int activationsBefore = Activations();
        ActivateOrStartClient();
        EXPECT_EQ(c.pauses, pauses_.size());
        EXPECT_EQ(c.pauses * 500, plat::NowMs() - before);
        EXPECT_TRUE(velmo::test::WaitUntil([&] { return Activations() - activationsBefore == c.activations; }));
        EXPECT_EQ(c.started ? std::vector<std::vector<std::string>>{{client}} : std::vector<std::vector<std::string>>{},
                  started_);
        StopClient();
    }
}

// "Path" is started only when it names a trusted program file, by itself, without a shell.
TEST_F(TileTest, OnlyATrustedAbsoluteProgramPathIsStarted) {
    const std::string client = InstallProgram(STAND_IN_CLIENT_PATH, "bin/velmo");
    const std::string writable = InstallProgram(STAND_IN_CLIENT_PATH, "bin/writable");
    chmod(writable.c_str(), 0777);
    RecordStarts();
    const std::string cases[] = {"velmo",
                                 "\\Program Files\\Velmo\\velmo.exe",
                                 writable,
                                 client + " --evil",
                                 client + "; touch x",
                                 root_.Path() + "/bin",
                                 ""};
    for (const std::string& path : cases) {
        SetPath(path);
        EXPECT_FALSE(StartProgramFromRegistry()) << path;
    }
    EXPECT_TRUE(started_.empty());
    SetPath(client);
    EXPECT_TRUE(StartProgramFromRegistry());
    EXPECT_EQ((std::vector<std::vector<std::string>>{{client}}), started_);
}

}  // namespace
