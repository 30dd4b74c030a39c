// The three event providers and their registry.
#include "addons/event_providers.h"

#include <algorithm>

#include "foundation/file_path.h"
#include "platform/ui/gdi.h"
#include "ui/resource_manager.h"

namespace addons {

// The item owns its thumbnail and the bitmap inside it; the icon is not freed here.
TransferItem::~TransferItem() {
    if (thumbnail) {
        if (thumbnail->bitmap) wnd::DeleteObject(thumbnail->bitmap);
        delete thumbnail;
    }
}

// Null and repeated consumers are ignored, so nobody hears a record twice. The pointer is not
// owned: a consumer must be removed before it is destroyed.
void CBaseProvider::AddConsumer(IDataConsumer* consumer) {
    if (consumer && std::find(consumers_.begin(), consumers_.end(), consumer) == consumers_.end())
        consumers_.push_back(consumer);
}

void CBaseProvider::RemoveConsumer(IDataConsumer* consumer) { std::erase(consumers_, consumer); }

// A record that Accept refuses reaches no consumer. Here the filters are not applied.
void CBaseProvider::Notify(const BaseProviderData& record, uint32_t extra) {
    if (!Accept(record, extra)) return;
    Deliver(record, false, 0);
}

void CBaseProvider::Deliver(const BaseProviderData& record, bool filtered, uint32_t id) {
    // A consumer may subscribe or leave while it handles a record: walk a copy, and skip one
    // that has left meanwhile.
    std::vector<IDataConsumer*> consumers = consumers_;
    for (IDataConsumer* consumer : consumers) {
        if (std::find(consumers_.begin(), consumers_.end(), consumer) == consumers_.end()) continue;
        // With filtering on, a consumer with filter 7 hears only id 7, and one with filter 0 hears
        // every id.
        if (!filtered || consumer->Filter() == 0 || consumer->Filter() == id) consumer->OnData(record);
    }
}

bool CBaseProvider::Accept(const BaseProviderData&, uint32_t) { return true; }

void CMCChatProvider::OnChatOpened(uint32_t serviceKind, const WString& contact) {
    Notify(ChatProviderDataOpen(serviceKind, contact), 0);
}

void CMCChatProvider::OnChatOccupied(uint32_t serviceKind, const WString& contact, uint8_t percent) {
    Notify(ChatProviderDataOccupiedPercents(serviceKind, contact, percent), 0);
}

void CMCChatProvider::OnChatClosed(uint32_t serviceKind, const WString& contact) {
    Notify(ChatProviderDataClose(serviceKind, contact), 0);
}

void CMCScreenChangeProvider::OnScreenChanged() { Notify(ScreenChangeProviderData(), 2); }

CMCFileTransferProvider::~CMCFileTransferProvider() = default;

// Accept runs first, so the list is already up to date when consumers hear the record. It also
// checks the provider id, on which the cast to read transferId relies.
void CMCFileTransferProvider::Notify(const BaseProviderData& record, uint32_t extra) {
    if (!Accept(record, extra)) return;
    Deliver(record, true, static_cast<const BaseFileTransferData&>(record).transferId);
}

bool CMCFileTransferProvider::Accept(const BaseProviderData& record, uint32_t) {
    if (record.providerId != kProviderFileTransfer) return false;
    const auto& data = static_cast<const BaseFileTransferData&>(record);
    uint8_t id = static_cast<uint8_t>(data.transferId);
    switch (data.kind) {
    case BaseFileTransferData::kNewTransfer: {
        const FileTransferInfo* info = static_cast<const FileTransferDataNewTransfer&>(record).info;
        return info && OnNewTransfer(*info);
    }
    case BaseFileTransferData::kProgress:
        // Limited before it is narrowed: 300 becomes 100, while a bare cast to 8 bits would give
        // 44.
        return OnProgress(id, static_cast<uint8_t>(std::min<uint32_t>(data.value, 100)));
    case BaseFileTransferData::kStatus:
        if (data.value == FileTransferDataStatus::kCompleted) return OnCompleted(id);
        if (data.value == FileTransferDataStatus::kPaused || data.value == FileTransferDataStatus::kResumed) {
            TransferItem* item = FindById(id);
            if (!item) return false;
            item->state =
                data.value == FileTransferDataStatus::kPaused ? TransferItem::kPaused : TransferItem::kInProgress;
            return true;
        }
        // Other status values are refused, so they neither change an item nor reach a consumer.
        return false;
    case BaseFileTransferData::kError: return OnStopped(id, data.value);
    default: return false;
    }
}

// An unknown id returns false, which also keeps the record from the consumers.
bool CMCFileTransferProvider::OnProgress(uint8_t transferId, uint8_t percent) {
    TransferItem* item = FindById(transferId);
    if (!item) return false;
    item->percent = percent;
    return true;
}

bool CMCFileTransferProvider::IsImagePath(const WString& path) {
    WString extension = CFilePath(path).GetExtension();
    // Needed because searching for an empty string succeeds at position 0, which would make a file
    // without an extension an image.
    if (extension.empty()) return false;
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    // The extension is looked up inside the list after folding to lower case: "PNG" is found as
    // "png", while "jpeg" is not found.
    return WStringView(u"bmp;jpg;gif;png").find(extension) != WStringView::npos;
}

// Every transfer is listed, also one with a peer who is no buddy (an accepted offer from a
// stranger): the peer id stands for the name, so the user still sees, cancels and removes it.
bool CMCFileTransferProvider::OnNewTransfer(const FileTransferInfo& info) {
    auto item = std::make_unique<TransferItem>();
    item->fileName = info.fileName;
    item->filePath = info.path;
    item->size = info.fileSize;
    item->serviceKind = static_cast<uint32_t>(info.kind);
    item->peerId = info.peerId;
    item->transferId = info.transferId;
    item->direction = static_cast<uint32_t>(info.direction);
    if (!environment_ || !environment_->FindPeerName(item->serviceKind, item->peerId, item->peerName))
        item->peerName = item->peerId;
    item->time = CDateTime::Now();
    // May give no thumbnail yet, for example for a file still being received; OnCompleted then
    // tries again.
    if (environment_ && IsImagePath(item->filePath)) item->thumbnail = environment_->LoadThumbnail(item->filePath);
    item->icon = environment_ ? environment_->TransferIcon(item->direction) : nullptr;
    item->state = TransferItem::kInProgress;
    item->percent = 0;
    // Grows with each transfer, so it tells the newer of two items even after the list is sorted.
    item->order = nextOrder_++;
    // Remembers that this item raised the environment's transfer count, which Release must lower
    // exactly once.
    item->keepsAwake = environment_ != nullptr;
    // Newest first. The item is listed before the environment is called, so it can already be
    // found from there.
    items_.insert(items_.begin(), std::move(item));
    if (environment_) {
        environment_->RaiseTransferCount();
        environment_->ShowTransferInChat(static_cast<uint32_t>(info.kind), info.peerId, info.transferId);
    }
    return true;
}

// Safe to repeat: the flag is cleared on the first call, so an item that has ended and is later
// removed lowers the count only once.
void CMCFileTransferProvider::Release(TransferItem& item) {
    if (!item.keepsAwake) return;
    item.keepsAwake = false;
    if (environment_) environment_->LowerTransferCount();
}

bool CMCFileTransferProvider::OnCompleted(uint8_t transferId) {
    TransferItem* item = FindById(transferId);
    if (!item) return false;
    // A received image is whole only now.
    if (environment_ && !item->thumbnail && IsImagePath(item->filePath))
        item->thumbnail = environment_->LoadThumbnail(item->filePath);
    item->state = TransferItem::kDone;
    item->percent = 100;
    Release(*item);
    return true;
}

bool CMCFileTransferProvider::OnStopped(uint8_t transferId, uint32_t reason) {
    size_t index = 0;
    // An unknown id still returns true, so consumers hear of the stop although no item changes.
    if (!FindIndex(transferId, index)) return true;
    TransferItem& item = *items_[index];
    // A transfer that has ended keeps its end; only dropping still takes it off the list.
    const bool ended = item.state != TransferItem::kPaused && item.state != TransferItem::kInProgress;
    // Reasons 0 and 2 cancel, 1 fails, and 3 and 4 take the item off the list. Any other reason is
    // refused before anything changes.
    switch (reason) {
    case 0:
    case 2:
        if (!ended) item.state = TransferItem::kCancelled;
        break;
    case 1:
        if (!ended) item.state = TransferItem::kFailed;
        break;
    case 3:
    case 4:
        // Must come before erase, which destroys the item that the reference points to.
        Release(item);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    default: return false;
    }
    Release(item);
    return true;
}

// Null when out of range. The list keeps ownership, so the pointer is good only until the item is
// removed.
TransferItem* CMCFileTransferProvider::GetAt(size_t index) {
    return index < items_.size() ? items_[index].get() : nullptr;
}

// The engine may give a finished transfer's id to a later one: the newest item with the id answers,
// whatever order the list was sorted in.
bool CMCFileTransferProvider::FindIndex(uint8_t transferId, size_t& index) {
    bool found = false;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->transferId != transferId) continue;
        // If two items carry id 7 with orders 4 and 9, the one with order 9 wins. index is left
        // alone when none matches.
        if (!found || items_[i]->order > items_[index]->order) index = i;
        found = true;
    }
    return found;
}

TransferItem* CMCFileTransferProvider::FindById(uint8_t transferId) {
    size_t index = 0;
    return FindIndex(transferId, index) ? GetAt(index) : nullptr;
}

// Paused transfers count as active, because they can still go on.
size_t CMCFileTransferProvider::GetActiveCount() {
    return static_cast<size_t>(std::count_if(items_.begin(), items_.end(), [](const auto& item) {
        return item->state == TransferItem::kPaused || item->state == TransferItem::kInProgress;
    }));
}

void CMCFileTransferProvider::Remove(size_t index) {
    if (index >= items_.size()) return;
    TransferItem& item = *items_[index];
    // Only a transfer that has not ended is cancelled; a finished one just leaves the list.
    if ((item.state == TransferItem::kPaused || item.state == TransferItem::kInProgress) && environment_)
        environment_->CancelFileTransfer(item.transferId);
    Release(item);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Lowers the count for items that still hold it, but unlike Remove it cancels no transfer.
void CMCFileTransferProvider::Clear() {
    for (auto& item : items_) Release(*item);
    items_.clear();
}

// Compares character codes, so upper case comes before lower case. std::sort is not stable: items
// with the same name may change places.
void CMCFileTransferProvider::SortByName() {
    std::sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->peerName < b->peerName; });
}

// Largest first; items of equal size come in no fixed order.
void CMCFileTransferProvider::SortBySize() {
    std::sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->size > b->size; });
}

// Transfers of the same second keep newest first too.
void CMCFileTransferProvider::SortByTime() {
    std::sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        const uint64_t ta = a->time.ToEpochSeconds(), tb = b->time.ToEpochSeconds();
        return ta != tb ? ta > tb : a->order > b->order;
    });
}

// The pointers refer to the registry's own members, so they are valid exactly as long as the
// registry itself.
CProviderRegistry::CProviderRegistry() : providers_{&fileTransfers_, &chat_, &screen_} {}

// False means only that no provider has this id; a consumer already on the list still gives true.
bool CProviderRegistry::Subscribe(IDataConsumer* consumer, uint32_t providerId) {
    CBaseProvider* provider = GetProvider(providerId);
    if (!provider) return false;
    provider->AddConsumer(consumer);
    return true;
}

// Null for an id that none of the providers has, so callers must test the result.
CBaseProvider* CProviderRegistry::GetProvider(uint32_t providerId) {
    for (CBaseProvider* provider : providers_)
        if (provider->Id() == providerId) return provider;
    return nullptr;
}

}  // namespace addons
