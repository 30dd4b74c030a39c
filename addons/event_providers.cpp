// The three event providers and their registry.
#include "addons/event_providers.h"

#include <algorithm>

#include "foundation/file_path.h"
#include "platform/ui/gdi.h"
#include "ui/resource_manager.h"

namespace addons {

TransferItem::~TransferItem() {
    if (thumbnail) {
        if (thumbnail->bitmap) wnd::DeleteObject(thumbnail->bitmap);
        delete thumbnail;
    }
}

void CBaseProvider::AddConsumer(IDataConsumer* consumer) {
    if (consumer && std::find(m_consumers.begin(), m_consumers.end(), consumer) == m_consumers.end())
        m_consumers.push_back(consumer);
}

void CBaseProvider::RemoveConsumer(IDataConsumer* consumer) { std::erase(m_consumers, consumer); }

void CBaseProvider::Notify(const BaseProviderData& record, uint32_t extra) {
    if (!Accept(record, extra)) return;
    Deliver(record, false, 0);
}

void CBaseProvider::Deliver(const BaseProviderData& record, bool filtered, uint32_t id) {
    // A consumer may subscribe or leave while it handles a record: walk a copy, and skip one
    // that has left meanwhile.
    std::vector<IDataConsumer*> consumers = m_consumers;
    for (IDataConsumer* consumer : consumers) {
        if (std::find(m_consumers.begin(), m_consumers.end(), consumer) == m_consumers.end()) continue;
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
        return false;
    case BaseFileTransferData::kError: return OnStopped(id, data.value);
    default: return false;
    }
}

bool CMCFileTransferProvider::OnProgress(uint8_t transferId, uint8_t percent) {
    TransferItem* item = FindById(transferId);
    if (!item) return false;
    item->percent = percent;
    return true;
}

bool CMCFileTransferProvider::IsImagePath(const WString& path) {
    WString extension = CFilePath(path).GetExtension();
    if (extension.empty()) return false;
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return WStringView(u"bmp;jpg;gif;png").find(extension) != WStringView::npos;
}

bool CMCFileTransferProvider::OnNewTransfer(const FileTransferInfo& info) {
    auto item = std::make_unique<TransferItem>();
    item->fileName = info.fileName;
    item->filePath = info.path;
    item->size = info.fileSize;
    item->serviceKind = static_cast<uint32_t>(info.kind);
    item->peerId = info.peerId;
    item->transferId = info.transferId;
    item->direction = static_cast<uint32_t>(info.direction);

    bool kept = false;
    if (m_environment && m_environment->FindPeerName(item->serviceKind, item->peerId, item->peerName)) {
        item->time = CDateTime::Now();
        if (IsImagePath(item->filePath)) item->thumbnail = m_environment->LoadThumbnail(item->filePath);
        item->icon = m_environment->TransferIcon(item->direction);
        item->state = TransferItem::kInProgress;
        item->percent = 0;
        m_items.insert(m_items.begin(), std::move(item));
        kept = true;
    }
    if (m_environment) {
        m_environment->RaiseTransferCount();
        m_environment->ShowTransferInChat(static_cast<uint32_t>(info.kind), info.peerId, info.transferId);
    }
    return kept;
}

bool CMCFileTransferProvider::OnCompleted(uint8_t transferId) {
    TransferItem* item = FindById(transferId);
    if (!item) return false;
    // A received image is whole only now.
    if (m_environment && !item->thumbnail && IsImagePath(item->filePath))
        item->thumbnail = m_environment->LoadThumbnail(item->filePath);
    item->state = TransferItem::kDone;
    if (GetActiveCount() == 0 && m_environment) m_environment->LowerTransferCount();
    return true;
}

bool CMCFileTransferProvider::OnStopped(uint8_t transferId, uint32_t reason) {
    size_t index = 0;
    if (!FindIndex(transferId, index)) return true;
    switch (reason) {
    case 0:
    case 2: m_items[index]->state = TransferItem::kCancelled; return true;
    case 1: m_items[index]->state = TransferItem::kFailed; return true;
    case 3:
    case 4: m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index)); return true;
    default: return false;
    }
}

TransferItem* CMCFileTransferProvider::GetAt(size_t index) {
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

bool CMCFileTransferProvider::FindIndex(uint8_t transferId, size_t& index) {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->transferId == transferId) {
            index = i;
            return true;
        }
    return false;
}

TransferItem* CMCFileTransferProvider::FindById(uint8_t transferId) {
    size_t index = 0;
    return FindIndex(transferId, index) ? GetAt(index) : nullptr;
}

size_t CMCFileTransferProvider::GetActiveCount() {
    return static_cast<size_t>(std::count_if(m_items.begin(), m_items.end(), [](const auto& item) {
        return item->state == TransferItem::kPaused || item->state == TransferItem::kInProgress;
    }));
}

void CMCFileTransferProvider::Remove(size_t index) {
    if (index >= m_items.size()) return;
    TransferItem& item = *m_items[index];
    if ((item.state == TransferItem::kPaused || item.state == TransferItem::kInProgress) && m_environment)
        m_environment->CancelFileTransfer(item.transferId);
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
}

void CMCFileTransferProvider::SortByName() {
    std::sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) { return a->peerName < b->peerName; });
}

void CMCFileTransferProvider::SortBySize() {
    std::sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) { return a->size > b->size; });
}

void CMCFileTransferProvider::SortByTime() {
    std::sort(m_items.begin(), m_items.end(),
              [](const auto& a, const auto& b) { return a->time.ToEpochSeconds() > b->time.ToEpochSeconds(); });
}

CProviderRegistry::CProviderRegistry() : m_providers{&m_fileTransfers, &m_chat, &m_screen} {}

bool CProviderRegistry::Subscribe(IDataConsumer* consumer, uint32_t providerId) {
    CBaseProvider* provider = GetProvider(providerId);
    if (!provider) return false;
    provider->AddConsumer(consumer);
    return true;
}

CBaseProvider* CProviderRegistry::GetProvider(uint32_t providerId) {
    for (CBaseProvider* provider : m_providers)
        if (provider->Id() == providerId) return provider;
    return nullptr;
}

}  // namespace addons
