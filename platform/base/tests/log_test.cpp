#include "platform/base/log.h"

#include <gtest/gtest.h>

#include <string>

TEST(LogTest, KeptLinesCarryTheModuleAndTheLastOnesStay) {
    plat::log::KeepRecent(true);
    EXPECT_TRUE(plat::log::IsOn("engine"));
    plat::log::Write("engine", "retry %u in %u ms", 3u, 100u);
    EXPECT_NE(plat::log::Recent().find("engine: retry 3 in 100 ms\n"), std::string::npos);
    // A long run keeps only the newest lines.
    for (int i = 0; i < 1000; ++i) plat::log::Write("net", "line %d", i);
    const std::string recent = plat::log::Recent();
    EXPECT_EQ(recent.find("engine: retry"), std::string::npos);
    EXPECT_NE(recent.find("net: line 999\n"), std::string::npos);
    EXPECT_LT(recent.size(), 20000u);
    plat::log::KeepRecent(false);
}
