#pragma once
// The form for the account of an outside service (user-ID and password, and for SIP the proxy
// address): Ok asks the engine to register the account and waits for its answer.
#include <array>

#include "ui/scrollable_view.h"

namespace ui {

class CMCHeader;
class IServiceDetailsHost;

inline constexpr int kSipServiceId = 7;

class CServicesDetailView : public CScrollableView {
public:
    explicit CServicesDetailView(IServiceDetailsHost& host);
    ~CServicesDetailView() override;

    [[nodiscard]] bool CreateView();
    // Fills the form for a service (the module's ShowServiceDetails) and shows it.
    void Fill(int serviceId, WStringView title, int proxyStringId);
    void OnServiceStateResult(int serviceId, bool ok);
    // The module's reaction to a cancelled wait: the pending registration is forgotten.
    void ClearPending() { pendingServiceId = 0; }

    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;

    enum Field { kUser, kPassword, kProxy };
    int serviceId = 0;
    WString title;
    WString defaultProxy;
    std::array<wnd::HWND, 3> fields{};
    bool sip = false;
    int pendingServiceId = 0;
    uint64_t pendingWait = 0;     // the wait shown for the pending subscription
    CMCHeader* header = nullptr;  // owned by its window

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void OnCreate();
    void OnSubmit();
    void OnPaint();
    int FieldCount() const { return sip ? 3 : 2; }
    // The rectangles of the mode, in order: texts and fields.
    const wnd::RECT& FieldRect(int field) const;

    IServiceDetailsHost& host_;
};

}  // namespace ui
