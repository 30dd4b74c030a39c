#pragma once
// The account set-up view: the user id and password of an existing account, Sign in and Exit.
#include "ui/base_view.h"

class CVelmoModule;

class CAccountSetupView : public ui::CBaseView {
public:
    static constexpr int kUserIdEdit = 101;
    static constexpr int kPasswordEdit = 102;
    static constexpr int kSignInButton = 103;
    static constexpr int kExitButton = 104;

    explicit CAccountSetupView(CVelmoModule& module) : module_(module) {}
    bool CreateView();
    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;
    // Empties both fields (a sign-out leaves nothing of the account on screen).
    void Clear();

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    CVelmoModule& module_;
};
