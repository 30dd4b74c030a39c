// The module's history screens, and what the history views ask of the program.
#include "app/common_storage.h"
#include "app/dialable.h"
#include "app/module/history_view_host.h"
#include "app/module/history_views.h"
#include "app/module/module_services.h"
#include "app/module/velmo_module.h"
#include "app/settings.h"
#include "ui/view_core.h"
#include "platform/ui/verify_gui.h"

namespace {

// Adapter through which the history views reach the program: nearly every request is passed
// straight to the module, and the class keeps nothing but a reference to it. Changes come back the
// other way, when the module's OnHistoryChanged refreshes the views. A missing tab bar or missing
// services turn the matching request into a no-op.
class CModuleHistoryHost : public IHistoryViewHost {
public:
    explicit CModuleHistoryHost(CVelmoModule& module) : module_(module) {}

    CCommonStorage* Storage() override { return module_.Storage(); }
    // Without storage or settings there is nothing to look the name up in, so the bare peer id is
    // returned.
    WString DisplayName(int kind, const WString& peer) override {
        if (!module_.Storage() || !module_.Settings()) return peer;
        return GetContactDisplayName(*module_.Storage(), *module_.Settings(), kind, peer);
    }
    // Skin and Metrics hand out references without a null test: the module's skin and view core
    // must exist before a view asks.
    const ui::CResourceManager& Skin() override { return *module_.Skin(); }
    const ui::CLayoutMetrics& Metrics() override { return module_.ViewCore()->metrics; }
    bool IsOnline() override { return module_.State() == STATE_ONLINE; }

    bool PlaceCall(int kind, const WString& id, bool quiet) override { return module_.PlaceCall(kind, id, quiet); }
    void EditNumberAndCall(int kind, const WString& number) override { module_.EditNumberAndCall(kind, number); }
    void CallCellular(int kind, const WString& id) override { module_.CallCellular(kind, id); }
    void OpenChatSession(int kind, const WString& peer) override {
        // The module takes the peer as the address of a string packed into a WPARAM. The local
        // copy gives it a non-const string, which lives only until this call returns.
        WString copy = peer;
        module_.OpenChatSession(reinterpret_cast<wnd::WPARAM>(&copy), kind);
    }
    bool SendFile(const WString& peer, int kind, int fileKind) override {
        return module_.SendFile(peer, kind, fileKind);
    }

    void ShowHistoryView() override { module_.ShowHistoryView(); }
    void ShowHistoryDetails(const HistoryKey& key) override { module_.ShowHistoryDetails(key); }
    void OnHistoryChanged() override { module_.OnHistoryChanged(); }
    void SelectNeighbourTab(bool next) override { module_.SelectNeighbourTab(next); }
    void OnTabCommand(wnd::UINT id) override {
        if (module_.TabBar()) module_.TabBar()->OnCommand(id);
    }
    void AttachGoToMenu(wnd::HMENU menu, int position) override { module_.AttachGoToMenu(menu, position); }
    void DetachGoToMenu(wnd::HMENU menu) override { module_.DetachGoToMenu(menu); }
    void OnListTalkKey(wnd::LPARAM lParam, const std::function<void()>& callSelected) override {
        module_.OnListTalkKey(lParam, callSelected);
    }
    void OnHistoryActivated(wnd::HWND previous) override {
        if (module_.Services()) module_.Services()->OnHistoryActivated(previous);
    }
    void Exit(bool confirm) override { module_.Exit(confirm); }
    void OnEndKeyReleased() override { module_.OnEndKeyReleased(); }

private:
    CVelmoModule& module_;
};

}  // namespace

IHistoryViewHost& CVelmoModule::HistoryHost() {
    // Created on first use; later calls return the same object.
    if (!historyHost_) historyHost_ = std::make_unique<CModuleHistoryHost>(*this);
    return *historyHost_;
}

void CVelmoModule::ShowHistoryView() {
    VERIFY_GUI_THREAD();
    // Nothing of the history is shown before the first log-in has succeeded.
    if (!historyView_ || !loggedInOnce_) return;
    if (tabBar_) tabBar_->ActivatePage(historyView_);
    SetActiveView(historyView_);
}

void CVelmoModule::OnHistoryChanged() {
    VERIFY_GUI_THREAD();
    if (historyView_) historyView_->Refresh();
    // A detail view whose record is gone gives way to the list. The CurrentView test keeps a
    // history change from pulling the user off some other screen.
    if (historyDetailView_ && CurrentView() == historyDetailView_ && !historyDetailView_->Record()) ShowHistoryView();
}

void CVelmoModule::ShowHistoryDetails(const HistoryKey& key) {
    VERIFY_GUI_THREAD();
    if (!historyDetailView_) return;
    // The record is set before the view is activated, so the view does not come up with the
    // previous one.
    historyDetailView_->ShowRecord(key);
    SetActiveView(historyDetailView_);
}
