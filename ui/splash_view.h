#pragma once
// The first view: the splash picture centred on white over the whole screen. Each paint tells the
// main window, which starts the deferred initialisation on the first one.
#include <vector>

#include "ui/base_view.h"

namespace ui {

class CSplashView : public CBaseView {
public:
    explicit CSplashView(wnd::HWND mainWindow);
    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override;
    void OnRelayout() override;

    wnd::HBRUSH backgroundBrush = nullptr;
    wnd::HWND mainWindow = nullptr;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void FillScreen();
    void Paint();
};

// Process-wide store of add-on descriptions by add-on id, so a description sent once stays shown.
class CDescriptionWorkaround {
public:
    static CDescriptionWorkaround& Instance();
    void Store(uint32_t key, WStringView text);
    WString Lookup(uint32_t key) const;

private:
    CDescriptionWorkaround() = default;
    struct Entry {
        uint32_t key;
        WString text;
    };
    std::vector<Entry> entries_;
};

}  // namespace ui
