#pragma once
// What the conversation screen asks of the rest of the program: the skin and the screen, the
// engine's chat and typing notices, the stored sessions and buddies, the tab bar, the calls it
// starts, the file transfers and add-on pages it shows, and the module's screen changes. The
// program module implements it; tests fake it.
#include <functional>

#include "platform/base/types.h"
#include "platform/ui/types.h"

class CChatView;
class CCommonStorage;
class CMediaChannelViewManager;
class IMessagingEngine;
class ITabNavigation;
namespace addons {
class CMCFileTransferProvider;
}
namespace ui {
class CBaseView;
class CResourceManager;
class CTabControl;
class CViewCore;
}  // namespace ui

class IChatViewHost {
public:
    virtual ~IChatViewHost() = default;

    virtual ui::CResourceManager* Skin() const = 0;
    virtual ui::CViewCore* ViewCore() const = 0;
    // Each may be null: no engine (yet), no store, no tab bar, no add-ons.
    virtual IMessagingEngine* Engine() const = 0;
    virtual CCommonStorage* Storage() const = 0;
    virtual ui::CTabControl* TabBar() const = 0;
    virtual addons::CMCFileTransferProvider* Transfers() const = 0;
    virtual CMediaChannelViewManager* AddOnViewManager() const = 0;
    virtual ITabNavigation& TabNavigation() = 0;
    virtual bool IsOnline() const = 0;
    virtual ui::CBaseView* CurrentView() const = 0;
    // No part of the window is covered or off the screen.
    virtual bool IsFullyVisible(wnd::HWND window) const = 0;

    // The conversation with the peer was read.
    virtual void OnChatSeen(int kind, const WString& peer) = 0;
    // The view closes: the module forgets it.
    virtual void CloseChatView(CChatView* view) = 0;
    // The next chat that waits comes up; false when none waits.
    [[nodiscard]] virtual bool ShowNextChat() = 0;
    [[nodiscard]] virtual bool PlaceCall(int kind, const WString& id, bool quiet) = 0;
    virtual void CallCellular(int kind, const WString& id) = 0;
    virtual void CallThroughGateway(int gatewayKind, int kind, const WString& id) = 0;
    virtual void OnListTalkKey(wnd::LPARAM lParam, const std::function<void()>& callSelected) = 0;
    virtual void OnEndKeyReleased() = 0;
    [[nodiscard]] virtual bool SendFile(const WString& peer, int kind, int fileKind) = 0;
    virtual void ShowContactsView() = 0;
    virtual void Exit(bool confirm) = 0;
};
