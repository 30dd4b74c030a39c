#pragma once
// What the call-history list and its detail view ask of the rest of the program: the store and the
// names it shows, the skin and layout, whether the client is online, calls, chats and files to a
// record's peer, and the module's screens and tabs. The module's history host implements it; tests
// fake it.
#include <functional>

#include "platform/base/types.h"
#include "platform/ui/types.h"

class CCommonStorage;
struct HistoryKey;
namespace ui {
class CResourceManager;
class CLayoutMetrics;
}  // namespace ui

class IHistoryViewHost {
public:
    virtual ~IHistoryViewHost() = default;

    // Data and looks.
    virtual CCommonStorage* Storage() = 0;
    // The name a record's peer is shown by (a buddy's or a phone contact's; else the peer itself).
    virtual WString DisplayName(int kind, const WString& peer) = 0;
    virtual const ui::CResourceManager& Skin() = 0;
    virtual const ui::CLayoutMetrics& Metrics() = 0;
    virtual bool IsOnline() = 0;

    // Calls, chats and files.
    [[nodiscard]] virtual bool PlaceCall(int kind, const WString& id, bool quiet) = 0;
    virtual void EditNumberAndCall(int kind, const WString& number) = 0;
    virtual void CallCellular(int kind, const WString& id) = 0;
    virtual void OpenChatSession(int kind, const WString& peer) = 0;
    [[nodiscard]] virtual bool SendFile(const WString& peer, int kind, int fileKind) = 0;

    // Module screens and tabs.
    virtual void ShowHistoryView() = 0;
    virtual void ShowHistoryDetails(const HistoryKey& key) = 0;
    // The store's history changed: the views follow it.
    virtual void OnHistoryChanged() = 0;
    virtual void SelectNeighbourTab(bool next) = 0;
    virtual void OnTabCommand(wnd::UINT id) = 0;
    virtual void AttachGoToMenu(wnd::HMENU menu, int position) = 0;
    virtual void DetachGoToMenu(wnd::HMENU menu) = 0;
    // The Talk key on a list: a press calls the selected row, a long press what the module says.
    virtual void OnListTalkKey(wnd::LPARAM lParam, const std::function<void()>& callSelected) = 0;
    // The history came to the front; `previous` is the window it came over.
    virtual void OnHistoryActivated(wnd::HWND previous) = 0;
    virtual void Exit(bool confirm) = 0;
    // End was let go: a call that is going on comes forward.
    virtual void OnEndKeyReleased() = 0;
};
