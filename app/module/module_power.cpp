// Device power and the keep-alive wake-up, between the power manager and the engine.
#include "app/module/velmo_module.h"
#include "platform/ui/window.h"
#include "ui/view_core.h"

void CVelmoModule::StartPowerManager() {
    powerManager_ =
        std::make_unique<CDevicePowerManager>(this, options_.pocketPC, [this] { return windowSeen_.load(); });
    // Without power notifications the engine never hears of idleness; the program runs on.
    if (!powerManager_->Start()) powerManager_.reset();
}

void CVelmoModule::UpdateWindowSeen() {
    const wnd::HWND window = viewCore_ ? viewCore_->GetCurrentViewWindow() : nullptr;
    windowSeen_ = State() != STATE_EXITING && window && IsWindowVisibleOnScreen(window);
}

bool CVelmoModule::IsWindowVisibleOnScreen(wnd::HWND window) {
    if (!window || !wnd::IsWindow(window)) return false;
    // Other windows over it count, its own children do not.
    const wnd::HDC dc = wnd::GetDCEx(window, nullptr, 0);
    if (!dc) return false;
    wnd::RECT clip;
    const int kind = wnd::GetClipBox(dc, &clip);
    wnd::ReleaseDC(window, dc);
    return kind == wnd::SIMPLEREGION || kind == wnd::COMPLEXREGION;
}

void CVelmoModule::OnDeviceActive() {
    if (engine_) engine_->SetInactivity(false);
}

void CVelmoModule::OnDeviceIdle() {
    if (engine_) engine_->SetInactivity(true);
}

void CVelmoModule::OnKeepAliveInterval(uint32_t ms) {
    if (powerManager_) powerManager_->OnKeepAliveInterval(ms);
}
