#pragma once
// The network key screen: the key of a Wi-Fi network typed into a field that hides it. OK hands
// the key on; Cancel hands on an empty key, which ends the join.
#include <string>

#include "connection/connection_types.h"
#include "ui/base_view.h"

namespace connviews {

class CNetworkKeyView : public ui::CBaseView {
public:
    [[nodiscard]] bool Create();
    void Ask(const std::string& ssid, IEnterNetworkKeyResult* result);

    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override {}
    wnd::HWND field = nullptr;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void Answer(const WString& key);
    std::string ssid_;
    IEnterNetworkKeyResult* result_ = nullptr;
    wnd::HWND header_ = nullptr;
};

}  // namespace connviews
