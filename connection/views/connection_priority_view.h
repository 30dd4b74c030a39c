#pragma once
// The connection priority screen: one choice per strategy, drawn as radio buttons. OK stores the
// checked one as "ConnectionPriority" and hands it to the connection manager.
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
    bool Create();

    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override { wnd::InvalidateRect(Handle(), nullptr, true); }

    void Command(wnd::UINT id);
    // The value the checked button stands for (4 when none is checked).
    int SelectedValue() const;
    int ButtonCount() const { return int(texts_.size()); }
    int Checked() const { return checked_; }
    int Focused() const { return focused_; }
    wnd::RECT ButtonRect(int index) const;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void Paint(wnd::HDC dc);
    IConnectionPriorityStore& store_;
    bool simpleMode_;
    std::function<void()> onDone_;
    std::vector<WString> texts_;
    int checked_ = -1, focused_ = -1;
};

}  // namespace connviews
