// The add-on manager's lists, records and stores.
#include "addons/media_channels_manager.h"

#include <algorithm>
#include <string>

#include "addon_model/clone.h"
#include "addons/command_executor.h"
#include "addons/id_mapper.h"
#include "ui/mc_image.h"
#include "platform/base/log.h"

namespace {

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Listed add-ons first, by name without regard to case over the shorter name; the rest after.
bool ComesBefore(const MediaChannelDescription& a, const MediaChannelDescription& b) {
    bool listedA = a.flags & kChannelListed;
    bool listedB = b.flags & kChannelListed;
    if (listedA && listedB) {
        size_t n = std::min(a.name.size(), b.name.size());
        for (size_t i = 0; i < n; ++i)
            if (Fold(a.name[i]) != Fold(b.name[i])) return Fold(a.name[i]) < Fold(b.name[i]);
        return false;
    }
    return listedA && !listedB;
}

WString Decimal(uint32_t value) {
    std::string digits = std::to_string(value);
    return WString(digits.begin(), digits.end());
}

}  // namespace

CMediaChannelsManager::CMediaChannelsManager(WStringView installFolder)
    : m_cache(installFolder), m_mapper(CIdMapper::GetInstance()) {
    // A key that cannot be made stays closed: the channels then live for this run only.
    (void)m_channelKey.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\MediaChannels3");
    (void)m_subscriptionKey.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\MediaChannels3\\Subscribed");
}

CMediaChannelsManager::~CMediaChannelsManager() {
    m_downloader.RemoveAll();
    m_parameterStores.clear();
    m_commandStores.clear();
    m_pending.clear();
    m_mapper->Release();
}

MediaChannelExtraDescription* CMediaChannelsManager::Find(uint32_t channelId) {
    for (auto& record : m_channels)
        if (record->channelId == channelId) return record.get();
    return nullptr;
}

uint16_t CMediaChannelsManager::GetChannelCount() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return static_cast<uint16_t>(m_channels.size());
}

const MediaChannelExtraDescription* CMediaChannelsManager::GetChannel(uint16_t index) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return index < m_channels.size() ? m_channels[index].get() : nullptr;
}

bool CMediaChannelsManager::CopyChannel(uint16_t index, MediaChannelDescription& copy) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (index >= m_channels.size()) return false;
    const MediaChannelExtraDescription& record = *m_channels[index];
    copy.channelId = record.channelId;
    copy.revision = record.revision;
    copy.flags = record.flags;
    copy.name = record.name;
    copy.description = record.description;
    copy.icon = record.icon;
    return true;
}

const MediaChannelExtraDescription* CMediaChannelsManager::FindChannel(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return Find(channelId);
}

MediaChannelDataInfo* CMediaChannelsManager::FindChannelContent(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_contents.find(channelId);
    return it == m_contents.end() ? nullptr : it->second.get();
}

uint16_t CMediaChannelsManager::GetListedCount() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return static_cast<uint16_t>(
        std::count_if(m_channels.begin(), m_channels.end(), [](const auto& r) { return r->flags & kChannelListed; }));
}

bool CMediaChannelsManager::IsSubscribed(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto* record = Find(channelId);
    return record && (record->flags & kChannelSubscribed);
}

CParameterStorage* CMediaChannelsManager::GetParameterStorage(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto& store = m_parameterStores[channelId];
    if (!store)
        store =
            std::make_unique<CParameterStorage>(static_cast<uint16_t>(channelId), &m_cache, &m_downloader, this, this);
    return store.get();
}

CCommandStorage* CMediaChannelsManager::GetCommandStorage(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto& store = m_commandStores[channelId];
    if (!store) store = std::make_unique<CCommandStorage>(static_cast<uint16_t>(channelId), m_executor);
    return store.get();
}

MediaChannelParameter* CMediaChannelsManager::GetMappedParameter(uint32_t channelId, WStringView name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_parameterStores.find(channelId);
    return it == m_parameterStores.end() ? nullptr : it->second->FindByGivenName(name);
}

void CMediaChannelsManager::StoreParameter(uint32_t channelId, const MediaChannelParameter& parameter) {
    std::unique_ptr<MediaChannelParameter> copy(CloneMediaChannelParameter(&parameter));
    if (!copy) return;
    // The commands of a control kept for later are numbered now.
    MediaChannelParameter* inner = copy.get();
    while (inner && inner->type == kParameterArgument)
        inner = static_cast<MediaChannelParameterArgument*>(inner)->nested;
    if (inner && inner->type == kParameterControl)
        GetCommandStorage(channelId)->RegisterControl(static_cast<MediaChannelParameterControl*>(inner)->control);
    GetParameterStorage(channelId)->StoreParameter(*copy);
}

bool CMediaChannelsManager::AddChannel(const MediaChannelDescription& d) {
    auto record = std::make_unique<MediaChannelExtraDescription>();
    record->channelId = d.channelId;
    record->revision = d.revision;
    record->flags = d.flags;
    record->name = d.name;
    record->description = d.description;
    record->icon = d.icon;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::erase_if(m_channels, [&](const auto& r) { return r->channelId == d.channelId; });
    std::stable_sort(m_channels.begin(), m_channels.end(),
                     [](const auto& a, const auto& b) { return ComesBefore(*a, *b); });
    auto at = std::lower_bound(m_channels.begin(), m_channels.end(), record,
                               [](const auto& a, const auto& b) { return ComesBefore(*a, *b); });
    bool listed = record->flags & kChannelListed;
    record->iconImage = LoadCachedImage(record->channelId, record->icon.nested);
    m_channels.insert(at, std::move(record));
    return listed;
}

std::shared_ptr<ui::CMCImage> CMediaChannelsManager::LoadCachedImage(uint32_t channelId, MediaChannelParameter* name) {
    const WString path = m_cache.GetFilePath(channelId, ResolveParameterText(this, channelId, name));
    if (path.empty()) return nullptr;
    return std::shared_ptr<ui::CMCImage>(ui::CMCImage::FromFile(path));
}

void CMediaChannelsManager::LoadChannelImages(uint32_t channelId, const MediaChannelDataInfo& content) {
    MediaChannelImages images;
    images.channelId = channelId;
    for (MediaChannelParameter* p : content.parameters) {
        if (!p || p->type != kParameterIcon) continue;
        auto* icon = static_cast<MediaChannelParameterIcon*>(p);
        if (icon->firstNumber == 0 && !images.picture) images.picture = LoadCachedImage(channelId, icon->nested);
        if (icon->firstNumber == 1 && !images.tabIcon) images.tabIcon = LoadCachedImage(channelId, icon->nested);
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_images.try_emplace(channelId, std::move(images));
}

// The cached files of the content's icons, keyed as their downloads stored them: by address.
void CMediaChannelsManager::DeleteContentIcons(uint32_t channelId, const MediaChannelDataInfo& content) {
    for (MediaChannelParameter* p : content.parameters) {
        if (!p || p->type != kParameterIcon) continue;
        const WString address =
            ResolveParameterText(this, channelId, static_cast<MediaChannelParameterIcon*>(p)->nested);
        if (!address.empty()) (void)m_cache.DeleteFile(channelId, address);  // a file never downloaded is as good
    }
}

bool CMediaChannelsManager::CopyChannelIcon(uint32_t channelId, std::shared_ptr<ui::CMCImage>& image, uint32_t& state) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const MediaChannelExtraDescription* record = Find(channelId);
    if (!record) return false;
    image = record->iconImage;
    state = record->state;
    return true;
}

bool CMediaChannelsManager::FindChannelImages(uint32_t channelId, MediaChannelImages& out) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_images.find(channelId);
    if (it == m_images.end()) return false;
    out = it->second;
    return true;
}

bool CMediaChannelsManager::OnCacheFileReady(uint32_t channelId, uint32_t kind, const WString& name) {
    if (kind > 2) return false;
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = m_cache.ReadFile(size, channelId, name);
    if (!bytes) return false;
    std::shared_ptr<ui::CMCImage> image(ui::CMCImage::FromBuffer(bytes.get(), size));
    if (!image) return false;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (kind == 2) {
        if (MediaChannelExtraDescription* record = Find(channelId)) record->iconImage = image;
        return true;
    }
    MediaChannelImages& images = m_images[channelId];
    images.channelId = channelId;
    (kind == 0 ? images.picture : images.tabIcon) = image;
    return true;
}

void CMediaChannelsManager::Release(void* record, bool reported, bool handled) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_pending.find(record);
    if (it == m_pending.end()) return;
    it->second.reported = it->second.reported || reported;
    it->second.handled = it->second.handled || handled;
    if (it->second.reported && it->second.handled) m_pending.erase(it);
}

void CMediaChannelsManager::OnChannelAdded(std::unique_ptr<MediaChannelDescription> record) {
    if (!record) return;
    uint32_t id = record->channelId;
    if (record->flags & kChannelRemove) {
        RemoveChannel(id);
        std::unique_ptr<CParameterStorage> store;  // destroyed without the manager lock held
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto it = m_parameterStores.find(id);
        if (it != m_parameterStores.end()) {
            store = std::move(it->second);
            m_parameterStores.erase(it);
        }
        return;
    }
    MediaChannelDescription* raw = record.get();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_pending[raw] = Pending{std::shared_ptr<MediaChannelDescription>(std::move(record)), kRecordAnnouncement};
    }
    GetParameterStorage(id)->ProcessAnnouncement(*raw);
    bool reported = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto it = m_pending.find(raw);
        reported = it == m_pending.end() || it->second.reported;
    }
    // Shown now, and once more when its icon has come.
    if (!reported) {
        bool listed = AddChannel(*raw);
        const MediaChannelExtraDescription* added = FindChannel(id);
        if (m_callback && added) m_callback->OnMediaChannelListChanged(*added, listed);
    }
    Release(raw, false, true);
}

void CMediaChannelsManager::UpdateContent(MediaChannelDataInfo* content) {
    bool newBuddy = false;
    WString name;
    std::shared_ptr<MediaChannelDataInfo> kept;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto* record = Find(content->channelId);
        if (!record || !(record->flags & kChannelSubscribed)) return;
        auto& slot = m_contents[content->channelId];
        if (!slot) {
            auto it = m_pending.find(content);
            if (it == m_pending.end()) return;
            slot = std::static_pointer_cast<MediaChannelDataInfo>(it->second.holder);
            newBuddy = record->flags & kChannelBuddy;
            name = record->name;
        }
        kept = slot;
    }
    LoadChannelImages(content->channelId, *kept);
    if (!m_callback) return;
    m_callback->OnMediaChannelContent(content->channelId, *kept);
    if (newBuddy) m_callback->OnMediaChannelBuddy(content->channelId, name);
}

void CMediaChannelsManager::OnChannelContent(std::unique_ptr<MediaChannelDataInfo> content) {
    if (!content) return;
    uint32_t id = content->channelId;
    // Content for an add-on that is unknown or not subscribed is neither kept nor reported.
    if (!IsSubscribed(id)) return;
    MediaChannelDataInfo* raw = content.get();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_pending[raw] = Pending{std::shared_ptr<MediaChannelDataInfo>(std::move(content)), kRecordData};
        GetParameterStorage(id)->ProcessData(*raw);
        GetCommandStorage(id)->RegisterContent(*raw);
    }
    GetCommandStorage(id)->RunPending();
    UpdateContent(raw);
    Release(raw, false, true);
}

void CMediaChannelsManager::OnChannelMessage(std::unique_ptr<MediaChannelMessageInfo> message) {
    if (!message || !FindChannelContent(message->channelId)) return;
    MediaChannelMessageInfo* raw = message.get();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_pending[raw] = Pending{std::shared_ptr<MediaChannelMessageInfo>(std::move(message)), kRecordMessage};
    }
    GetParameterStorage(raw->channelId)->ProcessMessage(*raw);
    Release(raw, false, true);
}

void CMediaChannelsManager::OnClientCommand(std::unique_ptr<MediaChannelClientCommandExecution> execution) {
    // Commands for add-ons that do not exist or are not subscribed are refused.
    if (!execution || !IsSubscribed(execution->channelId)) return;
    MediaChannelClientCommandExecution* raw = execution.get();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_pending[raw] =
            Pending{std::shared_ptr<MediaChannelClientCommandExecution>(std::move(execution)), kRecordClientCommand};
    }
    GetParameterStorage(raw->channelId)->ProcessClientCommand(*raw);
    Release(raw, false, true);
}

void CMediaChannelsManager::OnParametersReady(void* record, uint32_t kind, const WString&) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto it = m_pending.find(record);
        if (it == m_pending.end() || it->second.kind != kind) return;  // dropped meanwhile
    }
    switch (kind) {
    case kRecordAnnouncement: {
        auto* d = static_cast<MediaChannelDescription*>(record);
        bool listed = AddChannel(*d);
        const MediaChannelExtraDescription* added = FindChannel(d->channelId);
        if (m_callback && added) m_callback->OnMediaChannelListChanged(*added, listed);
        break;
    }
    case kRecordData: UpdateContent(static_cast<MediaChannelDataInfo*>(record)); break;
    case kRecordMessage: {
        auto* m = static_cast<MediaChannelMessageInfo*>(record);
        if (!IsSubscribed(m->channelId)) break;
        GetCommandStorage(m->channelId)->RegisterMessage(*m);
        if (m_callback) m_callback->OnMediaChannelUpdated(*m);
        GetCommandStorage(m->channelId)->RunPending();
        break;
    }
    case kRecordClientCommand: {
        auto* x = static_cast<MediaChannelClientCommandExecution*>(record);
        GetCommandStorage(x->channelId)->RegisterClientCommand(*x);
        GetCommandStorage(x->channelId)->RunPending();
        break;
    }
    default: break;
    }
    Release(record, true, false);
}

void CMediaChannelsManager::MarkSubscribed(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (auto* record = Find(channelId)) record->flags |= kChannelSubscribed;
}

bool CMediaChannelsManager::MarkUnsubscribed(uint32_t channelId) {
    bool buddy = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto* record = Find(channelId);
        if (!record) return false;
        if (m_executor) m_executor->DropChannel(channelId);
        record->flags &= static_cast<uint8_t>(~kChannelSubscribed);
        if (!m_subscriptionKey.DeleteValue(Decimal(channelId)))
            plat::log::Write("addons", "a subscription could not be deleted");
        if (auto content = m_contents.find(channelId); content != m_contents.end() && content->second)
            DeleteContentIcons(channelId, *content->second);
        m_contents.erase(channelId);
        m_images.erase(channelId);
        buddy = record->flags & kChannelBuddy;
    }
    if (buddy && m_callback) m_callback->OnMediaChannelBuddyRemoved(channelId);
    return buddy;
}

void CMediaChannelsManager::RemoveChannel(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    (void)m_channelKey.DeleteValue(Decimal(channelId));  // never stored (not subscribed) is as good
    auto* record = Find(channelId);
    if (!record) return;
    if (record->flags & kChannelSubscribed) {
        m_contents.erase(channelId);
        m_images.erase(channelId);
        if (!m_subscriptionKey.DeleteValue(Decimal(channelId)))
            plat::log::Write("addons", "a subscription could not be deleted");
    }
    // The cache is emptied at every start; an icon that cannot go now goes then.
    (void)m_cache.DeleteFile(channelId, ResolveParameterText(this, channelId, record->icon.nested));
    std::erase_if(m_channels, [&](const auto& r) { return r->channelId == channelId; });
}

void CMediaChannelsManager::RemoveAllChannels() {
    m_downloader.RemoveAll();
    // The stores go without the manager lock held: a store waits for a download report under way,
    // and that report may be waiting for the manager lock.
    std::map<uint32_t, std::unique_ptr<CParameterStorage>> stores;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_mapper->Reset();
    m_channels.clear();
    m_contents.clear();
    m_images.clear();
    stores.swap(m_parameterStores);
    m_commandStores.clear();
    m_pending.clear();
}
