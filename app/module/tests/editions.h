#pragma once
// The two editions the program runs as, each at its usual screen size, for tests run on both.
#include <gtest/gtest.h>

#include <string>

namespace program_test {

struct Edition {
    const char* name;
    bool pocketPC;
    int width, height;
};

inline constexpr Edition kEditions[] = {{"PocketPC", true, 240, 320}, {"Smartphone", false, 176, 220}};

inline std::string EditionName(const ::testing::TestParamInfo<Edition>& edition) { return edition.param.name; }

}  // namespace program_test
