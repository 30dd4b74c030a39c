/*
 * Exercises the log's two outputs: the kept recent lines, read back through Recent(), and stderr,
 * captured around the calls. Both belong to the whole process, so each test undoes or ends what it
 * switched on.
 */
#include "platform/base/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(LogTest, KeptLinesCarryTheModuleAndTheLastOnesStay) {
    plat::log::KeepRecent(true);
    EXPECT_TRUE(plat::log::IsOn("engine"));
    plat::log::Write("engine", "retry %u in %u ms", 3u, 100u);
    EXPECT_NE(plat::log::Recent().find("engine: retry 3 in 100 ms\n"), std::string::npos);
    // A long run keeps only the newest lines.
    for (int i = 0; i < 1000; ++i) plat::log::Write("net", "line %d", i);
    const std::string recent = plat::log::Recent();
    // The retry line was found before the loop, so its absence now shows that newer lines pushed
    // it out.
    EXPECT_EQ(recent.find("engine: retry"), std::string::npos);
    EXPECT_NE(recent.find("net: line 999\n"), std::string::npos);
    EXPECT_LT(recent.size(), 20000u);
    plat::log::KeepRecent(false);
}

// Warnings reach stderr with the log off; debug lines of a module nobody named stay quiet.
TEST(LogTest, WarningsAreAlwaysWrittenAndDebugLinesOnlyWhenAsked) {
    const char* asked = std::getenv("VELMO_LOG");
    // With debug lines asked for, the refused chat line would rightly be printed and the check for
    // its absence would fail.
    if (asked && *asked) GTEST_SKIP() << "VELMO_LOG is set: debug lines are printed on purpose";
    ::testing::internal::CaptureStderr();
    plat::log::Write("engine", "chat refused: empty message");
    plat::log::Warn("hotspot", "the password of record %u cannot be protected", 7u);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("chat refused"), std::string::npos) << printed;
    // The leading space leaves room for text before the module name.
    EXPECT_NE(printed.find(" hotspot: the password of record 7 cannot be protected\n"), std::string::npos) << printed;
}
