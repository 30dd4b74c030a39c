#pragma once
// The conversation screen of one chat session: the peer's name and presence line, the history,
// a one-line input field with Send, and Back to the buddy list.
#include "ui/base_view.h"

class CVelmoModule;

class CChatView : public ui::CBaseView {
public:
    static constexpr int kHeader = 300;
    static constexpr int kHistory = 301;
    static constexpr int kInput = 302;
    static constexpr int kSendButton = 303;
    static constexpr int kBackButton = 304;
    static constexpr size_t kMaxInput = 1000;

    CChatView(CVelmoModule& module, WString title) : module_(module), title_(std::move(title)) {}
    bool CreateView();
    void SetOnline(bool online) override;
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override {}

    // A received message, on the GUI thread.
    void AppendIncomingMessage(WStringView text);
    // The peer's typing notice: state 1 typing, anything else not.
    void SetPeerTyping(bool typing);

    const WString& Title() const { return title_; }
    WString HistoryText() const;
    WString HeaderText() const;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void Send();
    void AppendLine(WStringView sender, WStringView text);
    void UpdateHeader();

    CVelmoModule& module_;
    WString title_;
    WString lastIncomingTime_;
    bool peerTyping_ = false;
    bool online_ = false;
};
