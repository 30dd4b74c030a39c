#pragma once
// The form shown before subscribing to an add-on that uses the device's microphone, camera or
// GPS, or needs a user-ID and password: the add-on's icon and name, what it uses, and the two
// fields when it needs an account. Ok subscribes through the module with what was entered.
#include <array>
#include <cstdint>

#include "ui/credentials_callback.h"
#include "ui/scrollable_view.h"

class IAddOnViewsHost;

class CAddOnSubscriptionView : public ui::CScrollableView, public ICredentialsCallback {
public:
    explicit CAddOnSubscriptionView(IAddOnViewsHost& host);
    ~CAddOnSubscriptionView() override;

    [[nodiscard]] bool CreateView();
    // Makes the form ready for the add-on (the management view then shows it).
    void Prepare(uint16_t channelId);
    // The engine answered a subscription request while this form was up.
    void OnSubscriptionResult(uint16_t channelId);
    void OnOk();

    void OnCredentials(const WString& userId, const WString& password) override;
    void OnCancel() override;

    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool) override {}
    void OnBlinkTimer() override;
    void OnShow(bool online, bool activating) override;
    void OnHide() override { focused = nullptr; }
    void OnRelayout() override;

    enum Field { kUser, kPassword };
    std::array<wnd::HWND, 2> fields{};
    wnd::HWND focused = nullptr;
    int pending = 0;
    uint16_t channelId = 0;
    bool credentials = false;

    // The capabilities the add-on uses, in the order their cells show: (string id, image slot).
    static std::vector<std::pair<uint32_t, int>> Capabilities(uint8_t flags);

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void OnPaint();
    void ShowPrevious();
    int ContentHeight() const;

    IAddOnViewsHost& host_;
};
