#pragma once
// The hotspot credentials screen: a user-ID field and a hidden password field whose pair, or the
// user's refusal, goes to the requester.
#include <functional>
#include <memory>

#include "connection/connection_types.h"
#include "ui/base_view.h"

class CMCEdit;

namespace connviews {

inline constexpr int kCredentialLimit = 250;

class CWISPrCredentialsView : public ui::CBaseView, public ICredentialsCallback {
public:
    // showWarning: the warning box of a text id.
    explicit CWISPrCredentialsView(std::function<void(uint32_t)> showWarning);
    ~CWISPrCredentialsView() override;
    [[nodiscard]] bool Create();

    void SetRequester(ICredentialsCallback* requester, WStringView title);
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override {}

    void OnCredentials(const WString& userName, const WString& password) override;
    void OnCancel() override;
    wnd::HWND field[2] = {nullptr, nullptr};  // user-ID, password

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void Ok();
    void Paint(wnd::HDC dc);
    std::function<void(uint32_t)> showWarning_;
    ICredentialsCallback* requester_ = nullptr;
    std::unique_ptr<CMCEdit> edits_[2];  // the client's own edit windows behind field[]
    wnd::HWND header_ = nullptr;
};

}  // namespace connviews
