/*
 * Turns a stream of transfer events into a list of rows and passes each accepted event on to the
 * registered consumers. Deliver changes the row first and notifies afterwards, so a consumer that
 * looks the row up sees its new state. A row takes a keep-awake hold when it is made and gives it
 * back once, through Release, when the transfer ends, is removed or is cleared. Positions change
 * with sorting and insertion, so events find their row by transfer id.
 */
#include "app/module/transfer_provider.h"

#include <algorithm>

CTransferProvider::CTransferProvider(std::function<void(uint8_t)> cancel,
                                     std::function<WString(int32_t, const WString&)> names)
    : cancel_(std::move(cancel)), names_(std::move(names)) {}

// Null and repeated registrations are ignored, so a consumer hears each event once. The pointer is
// not owned: a consumer has to be removed before it is destroyed.
void CTransferProvider::AddConsumer(IDataConsumer* consumer) {
    if (consumer && std::find(consumers_.begin(), consumers_.end(), consumer) == consumers_.end())
        consumers_.push_back(consumer);
}

void CTransferProvider::RemoveConsumer(IDataConsumer* consumer) {
    consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), consumer), consumers_.end());
}

void CTransferProvider::Notify(const FileTransferData& data) {
    // A consumer may leave while it hears of the event.
    const std::vector<IDataConsumer*> consumers = consumers_;
    // Walking the copy keeps the loop valid when OnData changes the list, and the second look
    // skips a consumer removed during this round. One added meanwhile first hears the next event.
    for (IDataConsumer* consumer : consumers)
        if (std::find(consumers_.begin(), consumers_.end(), consumer) != consumers_.end()) consumer->OnData(data);
}

void CTransferProvider::Deliver(const FileTransferData& data) {
    if (data.kind == FileTransferData::kNew) {
        if (!data.info) return;
        const FileTransferInfo& info = *data.info;
        auto item = std::make_unique<TransferItem>();
        item->fileName = info.fileName;
        item->filePath = info.path;
        item->size = info.fileSize;
        item->kind = info.kind;
        item->peerId = info.peerId;
        item->transferId = data.transferId;
        item->direction = info.direction;
        // Without a name lookup the row shows the peer's id.
        item->peerName = names_ ? names_(info.kind, info.peerId) : info.peerId;
        item->order = nextOrder_++;
        item->keepsAwake = true;
        if (keepAwake_) keepAwake_(true);
        // A new row goes on top even when the list was last sorted by name or size.
        items_.insert(items_.begin(), std::move(item));  // newest first
        Notify(data);
        return;
    }
    TransferItem* item = FindById(data.transferId);
    if (!item) return;  // removed from the list already
    switch (data.kind) {
    case FileTransferData::kProgress: item->percent = std::clamp(data.value, 0, 100); break;
    case FileTransferData::kStatus:
        // Any other status value leaves the state as it was, yet the consumers still hear of the
        // event.
        if (data.value == 0)
            item->state = TRANSFER_PAUSED;
        else if (data.value == 1)
            item->state = TRANSFER_RUNNING;
        else if (data.value == 2) {
            item->state = TRANSFER_DONE;
            item->percent = 100;
        }
        break;
    case FileTransferData::kError: item->state = data.value == 0 ? TRANSFER_CANCELLED : TRANSFER_FAILED; break;
    default: return;
    }
    // A second end event for the same row does no harm, since Release gives the hold back once.
    if (item->state == TRANSFER_DONE || item->state == TRANSFER_CANCELLED || item->state == TRANSFER_FAILED)
        Release(*item);
    Notify(data);
}

void CTransferProvider::Release(TransferItem& item) {
    if (!item.keepsAwake) return;
    item.keepsAwake = false;
    if (keepAwake_) keepAwake_(false);
}

void CTransferProvider::Clear() {
    // The holds go back before the rows are destroyed; otherwise the keep-awake count would stay
    // up. Consumers are not told.
    for (auto& item : items_) Release(*item);
    items_.clear();
}

TransferItem* CTransferProvider::GetAt(int index) {
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

// A later transfer may reuse the id of a finished one: the newest row with the id answers.
TransferItem* CTransferProvider::FindById(uint8_t transferId) {
    const int index = FindIndex(transferId);
    return index >= 0 ? items_[static_cast<size_t>(index)].get() : nullptr;
}

int CTransferProvider::FindIndex(uint8_t transferId) const {
    int found = -1;
    for (size_t i = 0; i < items_.size(); ++i) {
        const TransferItem& item = *items_[i];
        if (item.transferId != transferId) continue;
        // Compares order, not position, because sorting may put the older row first: with id 3 at
        // orders 2 and 9, the row of order 9 is found wherever it stands.
        if (found < 0 || item.order > items_[static_cast<size_t>(found)]->order) found = static_cast<int>(i);
    }
    return found;
}

bool CTransferProvider::Remove(int index) {
    TransferItem* item = GetAt(index);
    if (!item) return false;
    const uint8_t id = item->transferId;
    // The engine is asked while the row still exists; a transfer that has ended needs no cancel.
    if ((item->state == TRANSFER_RUNNING || item->state == TRANSFER_PAUSED) && cancel_) cancel_(id);
    Release(*item);
    items_.erase(items_.begin() + index);
    FileTransferData removed;
    removed.kind = FileTransferData::kError;
    removed.transferId = id;
    removed.value = FileTransferData::kReasonRemoved;
    // Goes straight to Notify, because Deliver would find no row for this id and drop the event.
    Notify(removed);
    return true;
}

void CTransferProvider::SortByName() {
    // Compares code units, so "Zoo" sorts before "apple"; equal names keep their present order.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return a->fileName < b->fileName; });
}

void CTransferProvider::SortBySize() {
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->size < b->size; });
}

void CTransferProvider::SortByTime() {
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->order > b->order; });
}
