// The module's history screens.
#include "app/module/history_views.h"
#include "app/module/velmo_module.h"

void CVelmoModule::ShowHistoryView() {
    // Nothing of the history is shown before the first log-in has succeeded.
    if (!historyView_ || !loggedInOnce_) return;
    if (tabBar_) tabBar_->ActivatePage(historyView_);
    SetActiveView(historyView_);
}

void CVelmoModule::OnHistoryChanged() {
    if (historyView_) historyView_->Refresh();
    if (historyDetailView_ && CurrentView() == historyDetailView_ && !historyDetailView_->Record()) ShowHistoryView();
}

void CVelmoModule::ShowHistoryDetails(const HistoryKey& key) {
    if (!historyDetailView_) return;
    historyDetailView_->ShowRecord(key);
    SetActiveView(historyDetailView_);
}
