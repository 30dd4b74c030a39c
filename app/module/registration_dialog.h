#pragma once
// The account forms: sign-up with a fixed user-ID, free sign-up and login. Each checks its fields
// locally (a failing check warns and changes nothing), stores the texts in the settings and hands
// them to the module's registration.
#include <vector>

#include "ui/scrollable_view.h"

class IAccountFormsHost;
namespace ui {
class CMCHeader;
}

// Registration kinds the engine knows.
inline constexpr int kRegistrationValidated = 1;
inline constexpr int kRegistrationFree = 2;
inline constexpr int kRegistrationLogin = 3;

// Commands of the forms' soft keys and menu.
inline constexpr int kCmdRegister = 95;
inline constexpr int kCmdExit = 94;
inline constexpr int kCmdBack = 118;

// The registration wait: each of the two account databases has its HTTP time-out (30 s) to answer.
inline constexpr wnd::UINT_PTR kRegistrationWaitTimer = 7;
inline constexpr wnd::UINT kRegistrationWaitMs = 2 * 30000 + 5000;

// The local field rules; each returns 0 when the text passes, else the id of its warning text.
namespace account_rules {
uint32_t CheckUserId(WStringView text);
uint32_t CheckFreeUserId(WStringView text);  // the rule above, then a letter first
uint32_t CheckNickname(WStringView text);
uint32_t CheckPassword(WStringView text);
uint32_t CheckEmail(WStringView text);
}  // namespace account_rules

class CRegistrationDlg : public ui::CScrollableView {
public:
    explicit CRegistrationDlg(IAccountFormsHost& host) : host_(host) {}
    ~CRegistrationDlg() override;

    [[nodiscard]] bool CreateView();

    ui::CStatusIcons* GetStatusIcons() override { return nullptr; }
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override;
    void OnRelayout() override;

    virtual int GetFirstFieldIndex() const = 0;
    virtual uint32_t GetTitleId() const = 0;
    virtual uint32_t GetMenuBarId() const = 0;
    virtual int GetFieldLabelId(int field) const = 0;
    virtual int GetUserIdField() const = 0;
    virtual int GetNicknameField() const = 0;
    virtual int GetPasswordField() const = 0;
    virtual int GetEmailField() const = 0;
    virtual int GetRegistrationKind() const = 0;
    virtual void CreateFields(std::vector<wnd::HWND>& fields) = 0;
    virtual void FillFields(std::vector<wnd::HWND>& fields) = 0;
    virtual bool ValidateUserId(WStringView text);
    virtual bool ValidateNickname(WStringView text);
    virtual bool ValidatePassword(WStringView text);
    virtual bool ValidateEmail(WStringView text);

    wnd::HWND Field(int n) const { return n >= 0 && n < int(fields_.size()) ? fields_[size_t(n)] : nullptr; }
    int FieldCount() const { return int(fields_.size()); }

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;
    // A field of the form in the field rectangle of its row.
    wnd::HWND MakeField(int row, wnd::DWORD style, int limit);
    // Shows a warning when `textId` is not 0; true when the check passed.
    static bool Passes(uint32_t textId);
    IAccountFormsHost& host_;

private:
    void OnRegister();
    void OnPaint();
    int ContentHeight() const;
    void FocusField(int n);

    wnd::HWND focusedField_ = nullptr;
    std::vector<wnd::HWND> fields_;
    ui::CMCHeader* header_ = nullptr;  // owned by its window
};

class CValidatedRegistrationDialog : public CRegistrationDlg {
public:
    using CRegistrationDlg::CRegistrationDlg;
    int GetFirstFieldIndex() const override { return 1; }
    uint32_t GetTitleId() const override { return 674; }
    uint32_t GetMenuBarId() const override { return 502; }
    int GetFieldLabelId(int field) const override;
    int GetUserIdField() const override { return 0; }
    int GetNicknameField() const override { return 1; }
    int GetPasswordField() const override { return 2; }
    int GetEmailField() const override { return 3; }
    int GetRegistrationKind() const override { return kRegistrationValidated; }
    void CreateFields(std::vector<wnd::HWND>& fields) override;
    void FillFields(std::vector<wnd::HWND>& fields) override;
};

class CNonValidatedRegistrationDialog : public CValidatedRegistrationDialog {
public:
    using CValidatedRegistrationDialog::CValidatedRegistrationDialog;
    int GetFirstFieldIndex() const override { return 0; }
    uint32_t GetMenuBarId() const override { return 515; }
    int GetRegistrationKind() const override { return kRegistrationFree; }
    void CreateFields(std::vector<wnd::HWND>& fields) override;
    bool ValidateUserId(WStringView text) override;
};

class CExistingRegistrationDialog : public CRegistrationDlg {
public:
    using CRegistrationDlg::CRegistrationDlg;
    int GetFirstFieldIndex() const override { return 0; }
    uint32_t GetTitleId() const override { return 675; }
    uint32_t GetMenuBarId() const override { return 518; }
    int GetFieldLabelId(int field) const override;
    int GetUserIdField() const override { return 0; }
    int GetNicknameField() const override { return 0; }
    int GetPasswordField() const override { return 1; }
    int GetEmailField() const override { return 0; }
    int GetRegistrationKind() const override { return kRegistrationLogin; }
    void CreateFields(std::vector<wnd::HWND>& fields) override;
    void FillFields(std::vector<wnd::HWND>& fields) override;
};
