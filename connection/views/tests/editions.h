#pragma once
// The two editions every connection screen is checked in: Pocket PC 240x320 and Smartphone 176x220.
#include <string>

#include "ui/tests/view_fixture.h"

namespace connviews {

class EditionTest : public velmo::test::ViewTest, public ::testing::WithParamInterface<velmo::test::DeviceProfile> {
protected:
    void SetUp() override {
        profile_ = GetParam();
        ViewTest::SetUp();
    }
};

inline const auto kEditions = ::testing::Values(velmo::test::DeviceProfile{"PPC 240x320", 240, 320, true, 0},
                                                velmo::test::DeviceProfile{"SP 176x220", 176, 220, false, 0});
inline std::string EditionName(const ::testing::TestParamInfo<velmo::test::DeviceProfile>& p) {
    return p.param.pocketPC ? "PocketPC" : "Smartphone";
}

}  // namespace connviews
