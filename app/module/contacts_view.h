#pragma once
// The buddy list: one row per visible buddy of the storage with its presence, and the Sign out and
// Exit commands.
#include <vector>

#include "ui/base_view.h"

class CVelmoModule;

class CContactsView : public ui::CBaseView {
public:
    static constexpr int kSignOutButton = 110;
    static constexpr int kExitButton = 111;
    static constexpr int kFirstRow = 200;
    static constexpr int kMaxRows = 12;

    explicit CContactsView(CVelmoModule& module) : module_(module) {}
    bool CreateView();
    void SetOnline(bool online) override;
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;
    void OnBuddiesAppended(int count);
    void RedrawBuddies(int first, int last);
    // Empties the list (sign-out).
    void Clear();
    // The row texts now on screen.
    std::vector<WString> RowTexts() const;
    WString StatusText() const { return status_ ? wnd::GetWindowText(status_) : WString(); }

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void Refill();
    CVelmoModule& module_;
    wnd::HWND status_ = nullptr;
    std::vector<wnd::HWND> rows_;
};
