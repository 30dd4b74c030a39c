#pragma once
// The first screen of a device without an account: create one ("New user") or sign in to an
// existing one ("Existing user").
#include "ui/base_view.h"

class IAccountFormsHost;
namespace ui {
class CMCHeader;
}

class CAccountSetupView : public ui::CBaseView {
public:
    static constexpr int kCmdNewUser = 125;
    static constexpr int kCmdExistingUser = 126;

    explicit CAccountSetupView(IAccountFormsHost& host) : host_(host) {}
    [[nodiscard]] bool CreateView();
    int OnKey(wnd::UINT, bool) override { return 0; }
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void OnPaint();
    IAccountFormsHost& host_;
    ui::CMCHeader* header_ = nullptr;  // owned by its window
};
