#pragma once
// The connection priority screen: one radio button per strategy. OK stores the checked one as
// "ConnectionPriority" and hands it to the connection manager.
#include <functional>
#include <vector>

#include "connection/views/connection_store.h"
#include "ui/base_view.h"

namespace connviews {

inline constexpr wnd::UINT kCmdOk = 116, kCmdCancel = 106;

class CConnectionPriorityView : public ui::CBaseView {
public:
    // simpleMode: no Wi-Fi device or no phone radio; onDone: the connection menu is shown again.
    CConnectionPriorityView(IConnectionPriorityStore& store, bool simpleMode, std::function<void()> onDone);
    [[nodiscard]] bool Create();

    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override { wnd::InvalidateRect(Handle(), nullptr, true); }

    void Command(wnd::UINT id);
    // The value the checked button stands for (4 when none is checked).
    int SelectedValue() const;
    int ButtonCount() const { return int(buttons_.size()); }
    int Checked() const;  // the first checked button's index, -1 for none
    int Focused() const;  // the index of the button with the focus, -1 for none
    wnd::HWND Button(int index) const { return buttons_[size_t(index)].window; }

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    struct TButton {
        wnd::HWND window = nullptr;
        int index = 0;
    };
    void DestroyButtons();
    void FocusButton(int index);
    void Paint(wnd::HDC dc);
    IConnectionPriorityStore& store_;
    bool simpleMode_;
    std::function<void()> onDone_;
    std::vector<TButton> buttons_;  // in screen order
};

}  // namespace connviews
