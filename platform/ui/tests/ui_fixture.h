#pragma once
// A headless screen on the test thread (the GUI thread) and the manual clock, for each test.
#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/ui/ui.h"

namespace velmo::test {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::UseManualClock();
        wnd::ScreenOptions o;
        o.width = width_;
        o.height = height_;
        ASSERT_TRUE(wnd::StartScreen(o));
    }
    void TearDown() override {
        wnd::StopScreen();
        plat::UseRealClock();
    }
    int width_ = 240;
    int height_ = 320;
};

}  // namespace velmo::test
