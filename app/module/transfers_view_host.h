#pragma once
// What the transfers screen asks of the rest of the program: the skin and the screen, the engine's
// transfer controls, the stored services, the tab bar and its Go To menu, the save-file choice, and
// the calls and chats it starts with a transfer's peer. The program module implements it; tests
// fake it.
#include "platform/base/types.h"
#include "platform/ui/types.h"

class CCommonStorage;
class IMessagingEngine;
namespace ui {
class CResourceManager;
class CTabControl;
class CViewCore;
}  // namespace ui

class ITransferViewHost {
public:
    virtual ~ITransferViewHost() = default;

    virtual ui::CResourceManager* Skin() const = 0;
    virtual ui::CViewCore* ViewCore() const = 0;
    // Each may be null: no engine (yet), no store, no tab bar.
    virtual IMessagingEngine* Engine() const = 0;
    virtual CCommonStorage* Storage() const = 0;
    virtual ui::CTabControl* TabBar() const = 0;
    virtual bool IsOnline() const = 0;

    // The tab bar's Go To menu put into the view's options menu, and taken out before it goes.
    virtual void AttachGoToMenu(wnd::HMENU menu, int position) = 0;
    virtual void DetachGoToMenu(wnd::HMENU menu) = 0;
    virtual void SelectNeighbourTab(bool next) = 0;
    virtual void CloseTransfersPage() = 0;
    // The user picks where a received file goes; false when cancelled.
    [[nodiscard]] virtual bool ChooseSaveFile(const WString& offeredName, WString& path) = 0;
    // The conversation with the peer opens (or comes up).
    virtual void ChatWithPeer(int kind, const WString& peer) = 0;
    [[nodiscard]] virtual bool PlaceCall(int kind, const WString& id, bool quiet) = 0;
    virtual void EditNumberAndCall(int kind, const WString& number) = 0;
    virtual void CallCellular(int kind, const WString& id) = 0;
    virtual void CallThroughGateway(int gatewayKind, int kind, const WString& id) = 0;
    virtual void Exit(bool confirm) = 0;
    // End was let go: a call that is going on comes forward.
    virtual void OnEndKeyReleased() = 0;
};
