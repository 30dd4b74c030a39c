#pragma once
// A headless device for view tests: the screen of a profile, the skin, the metrics with real
// fonts and the view core, on the test thread as the GUI thread, with the manual clock.
#include <gtest/gtest.h>

#include <memory>

#include "platform/base/clock.h"
#include "platform/ui/ui.h"
#include "ui/base_view.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace velmo::test {

struct DeviceProfile {
    const char* name = "PPC 240x320";
    int width = 240;
    int height = 320;
    bool pocketPC = true;
    int language = 0;
};

class ViewDevice {
public:
    explicit ViewDevice(const DeviceProfile& p = {}) {
        plat::UseManualClock();
        wnd::ScreenOptions o;
        o.width = p.width;
        o.height = p.height;
        o.topBarHeight = p.pocketPC ? 26 : 0;
        started = wnd::StartScreen(o);
        metrics.isPocketPC = p.pocketPC;
        (void)metrics.InitScreen();  // the default screen serves the tests
        metrics.scale = ui::CLayoutMetrics::ScaleForScreen(metrics.screenRect.Width(), metrics.screenRect.Height(), 0);
        skin = std::make_unique<ui::CResourceManager>(p.language, metrics.scale);
        loaded = skin->Load();
        skin->BuildServiceIconStrip({1, 2, 9});
        metrics.skin = skin.get();
        metrics.CalculateLayout();
        core = std::make_unique<ui::CViewCore>(*skin, metrics);
        core->isPocketPC = p.pocketPC;
        EXPECT_TRUE(core->Start());
    }
    ~ViewDevice() {
        core.reset();
        wnd::StopScreen();
        plat::UseRealClock();
    }
    bool Ready() const { return started && loaded; }

    bool started = false, loaded = false;
    ui::CLayoutMetrics metrics;
    std::unique_ptr<ui::CResourceManager> skin;
    std::unique_ptr<ui::CViewCore> core;
};

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = std::make_unique<ViewDevice>(profile_);
        ASSERT_TRUE(device_->Ready());
    }
    void TearDown() override {
        wnd::SetMessageBoxHook(nullptr);
        wnd::SetModalHook(nullptr);
        device_.reset();
    }
    ui::CViewCore& Core() { return *device_->core; }
    ui::CLayoutMetrics& Metrics() { return device_->metrics; }
    ui::CResourceManager& Skin() { return *device_->skin; }
    // Puts a made view on the core and makes it the active one.
    void ShowView(ui::CBaseView* view) {
        Core().AddView(view);
        Core().SetActiveView(view);
        wnd::PumpMessages();
    }
    // Takes the view off the core and destroys its window, which frees it.
    void CloseView(ui::CBaseView* view) {
        if (!view) return;
        Core().RemoveView(view);
        wnd::DestroyWindow(view->Handle());
    }
    DeviceProfile profile_;
    std::unique_ptr<ViewDevice> device_;
};

}  // namespace velmo::test
