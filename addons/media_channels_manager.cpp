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

// Keeps the sorted add-on list with each add-on's content, images, parameters and commands, and
// takes incoming records through them. A record is parked in pending_ and handed to its add-on's
// parameter store; OnParametersReady finishes the work once its parameters are there. Two marks,
// one from the handler and one from the report, decide when the record leaves pending_. One
// recursive lock guards the shared maps and lists, and several steps deliberately run outside it.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Listed add-ons first, by name without regard to case over the shorter name; the rest after.
bool ComesBefore(const MediaChannelDescription& a, const MediaChannelDescription& b) {
    bool listedA = a.flags & kChannelListed;
    bool listedB = b.flags & kChannelListed;
    if (listedA && listedB) {
        size_t n = std::min(a.name.size(), b.name.size());
        for (size_t i = 0; i < n; ++i)
            if (Fold(a.name[i]) != Fold(b.name[i])) return Fold(a.name[i]) < Fold(b.name[i]);
        // Names that agree over the shorter length count as equal, so "News" and "newsroom" both
        // give false in either order. The stable sort then leaves them as they stand, and
        // AddChannel puts a new one ahead of its equals.
        return false;
    }
    // Two unlisted add-ons are equal too, whatever their names; only a listed one against an
    // unlisted one gives true.
    return listedA && !listedB;
}

// Registry values are named by the decimal add-on id, so the id 42 becomes "42".
WString Decimal(uint32_t value) {
    std::string digits = std::to_string(value);
    return WString(digits.begin(), digits.end());
}

}  // namespace

// Takes one reference on the shared name mapper, which the destructor gives back.
CMediaChannelsManager::CMediaChannelsManager(WStringView installFolder)
    : cache_(installFolder), mapper_(CIdMapper::GetInstance()) {
    // A key that cannot be made stays closed: the channels then live for this run only.
    (void)channelKey_.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\MediaChannels3");
    (void)subscriptionKey_.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\MediaChannels3\\Subscribed");
}

// Downloads are dropped before the parameter stores, because each store was given pointers to the
// downloader, the cache and this manager. The mapper reference goes last.
CMediaChannelsManager::~CMediaChannelsManager() {
    downloader_.RemoveAll();
    parameterStores_.clear();
    commandStores_.clear();
    pending_.clear();
    mapper_->Release();
}

// The caller holds the lock. The list owns its records through pointers, so sorting does not move
// a record in memory, but the result dangles once AddChannel replaces that add-on or RemoveChannel
// drops it.
MediaChannelExtraDescription* CMediaChannelsManager::Find(uint32_t channelId) {
    for (auto& record : channels_)
        if (record->channelId == channelId) return record.get();
    return nullptr;
}

uint16_t CMediaChannelsManager::GetChannelCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<uint16_t>(channels_.size());
}

const MediaChannelExtraDescription* CMediaChannelsManager::GetChannel(uint16_t index) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return index < channels_.size() ? channels_[index].get() : nullptr;
}

// Copies the fields while the lock is held, so the caller's copy does not depend on the record
// staying in the list. An index past the end returns false and leaves the copy untouched.
bool CMediaChannelsManager::CopyChannel(uint16_t index, MediaChannelDescription& copy) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (index >= channels_.size()) return false;
    const MediaChannelExtraDescription& record = *channels_[index];
    copy.channelId = record.channelId;
    copy.revision = record.revision;
    copy.flags = record.flags;
    copy.name = record.name;
    copy.description = record.description;
    copy.icon = record.icon;
    return true;
}

const MediaChannelExtraDescription* CMediaChannelsManager::FindChannel(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return Find(channelId);
}

MediaChannelDataInfo* CMediaChannelsManager::FindChannelContent(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = contents_.find(channelId);
    return it == contents_.end() ? nullptr : it->second.get();
}

// Listed add-ons sort to the front, so this count also bounds their indexes: with 3 listed of 5,
// GetChannel gives the listed ones at 0 to 2.
uint16_t CMediaChannelsManager::GetListedCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<uint16_t>(
        std::count_if(channels_.begin(), channels_.end(), [](const auto& r) { return r->flags & kChannelListed; }));
}

bool CMediaChannelsManager::IsSubscribed(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto* record = Find(channelId);
    return record && (record->flags & kChannelSubscribed);
}

// Makes the store on first use. It outlives unsubscribing and goes when a removal announcement
// arrives, when all channels are removed, or with the manager.
CParameterStorage* CMediaChannelsManager::GetParameterStorage(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto& store = parameterStores_[channelId];
    if (!store)
        store =
            std::make_unique<CParameterStorage>(static_cast<uint16_t>(channelId), &cache_, &downloader_, this, this);
    return store.get();
}

CCommandStorage* CMediaChannelsManager::GetCommandStorage(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto& store = commandStores_[channelId];
    if (!store) store = std::make_unique<CCommandStorage>(static_cast<uint16_t>(channelId), executor_);
    return store.get();
}

// Uses find instead of GetParameterStorage, so asking for a parameter does not create a store for
// an add-on that has none.
MediaChannelParameter* CMediaChannelsManager::GetMappedParameter(uint32_t channelId, WStringView name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = parameterStores_.find(channelId);
    return it == parameterStores_.end() ? nullptr : it->second->FindByGivenName(name);
}

// Works on a clone, so the numbering of commands below does not touch the caller's parameter.
void CMediaChannelsManager::StoreParameter(uint32_t channelId, const MediaChannelParameter& parameter) {
    std::unique_ptr<MediaChannelParameter> copy(CloneMediaChannelParameter(&parameter));
    if (!copy) return;
    // The commands of a control kept for later are numbered now.
    MediaChannelParameter* inner = copy.get();
    // Arguments may wrap one another: an argument holding an argument holding a control ends at
    // the control, and an empty argument ends at null.
    while (inner && inner->type == kParameterArgument)
        inner = static_cast<MediaChannelParameterArgument*>(inner)->nested;
    if (inner && inner->type == kParameterControl)
        GetCommandStorage(channelId)->RegisterControl(static_cast<MediaChannelParameterControl*>(inner)->control);
    // Comes after the registration, so that the parameter handed to the store already carries its
    // command numbers.
    GetParameterStorage(channelId)->StoreParameter(*copy);
}

// Replaces or inserts the add-on and returns whether it is listed. The record is built from the
// announcement, so the flags are the announced ones.
bool CMediaChannelsManager::AddChannel(const MediaChannelDescription& d) {
    auto record = std::make_unique<MediaChannelExtraDescription>();
    record->channelId = d.channelId;
    record->revision = d.revision;
    record->flags = d.flags;
    record->name = d.name;
    record->description = d.description;
    record->icon = d.icon;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The old record goes first, so a repeated announcement leaves one entry for the id. Pointers
    // obtained earlier from FindChannel or GetChannel for this id end here.
    std::erase_if(channels_, [&](const auto& r) { return r->channelId == d.channelId; });
    // The binary search below needs the list in the order of the same comparison.
    std::stable_sort(channels_.begin(), channels_.end(),
                     [](const auto& a, const auto& b) { return ComesBefore(*a, *b); });
    auto at = std::lower_bound(channels_.begin(), channels_.end(), record,
                               [](const auto& a, const auto& b) { return ComesBefore(*a, *b); });
    // Read before the record is moved into the list, after which the local pointer is null.
    bool listed = record->flags & kChannelListed;
    // Nothing between the search and the insertion may change the list, or the position found
    // would no longer be valid. The image is null when the icon is not in the cache yet;
    // OnCacheFileReady sets it later.
    record->iconImage = LoadCachedImage(record->channelId, record->icon.nested);
    channels_.insert(at, std::move(record));
    return listed;
}

// Resolves the parameter to its text and loads the cached file kept under that text; an empty path
// gives null.
std::shared_ptr<ui::CMCImage> CMediaChannelsManager::LoadCachedImage(uint32_t channelId, MediaChannelParameter* name) {
    const WString path = cache_.GetFilePath(channelId, ResolveParameterText(this, channelId, name));
    if (path.empty()) return nullptr;
    return std::shared_ptr<ui::CMCImage>(ui::CMCImage::FromFile(path));
}

void CMediaChannelsManager::LoadChannelImages(uint32_t channelId, const MediaChannelDataInfo& content) {
    MediaChannelImages images;
    images.channelId = channelId;
    for (MediaChannelParameter* p : content.parameters) {
        if (!p || p->type != kParameterIcon) continue;
        auto* icon = static_cast<MediaChannelParameterIcon*>(p);
        // Number 0 is the picture and number 1 the tab icon. The first icon that really loads
        // wins: if the first one numbered 0 gives no image, the next one numbered 0 is tried.
        if (icon->firstNumber == 0 && !images.picture) images.picture = LoadCachedImage(channelId, icon->nested);
        if (icon->firstNumber == 1 && !images.tabIcon) images.tabIcon = LoadCachedImage(channelId, icon->nested);
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Adds the set only when the add-on has none, so images that OnCacheFileReady has already
    // stored are not overwritten, possibly with null. An empty set is kept too and filled as the
    // files arrive.
    images_.try_emplace(channelId, std::move(images));
}

// The cached files of the content's icons, keyed as their downloads stored them: by address.
void CMediaChannelsManager::DeleteContentIcons(uint32_t channelId, const MediaChannelDataInfo& content) {
    for (MediaChannelParameter* p : content.parameters) {
        if (!p || p->type != kParameterIcon) continue;
        const WString address =
            ResolveParameterText(this, channelId, static_cast<MediaChannelParameterIcon*>(p)->nested);
        if (!address.empty()) (void)cache_.DeleteFile(channelId, address);  // a file never downloaded is as good
    }
}

// The caller shares ownership of the image, so it stays usable after the record is replaced or
// removed.
bool CMediaChannelsManager::CopyChannelIcon(uint32_t channelId, std::shared_ptr<ui::CMCImage>& image, uint32_t& state) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const MediaChannelExtraDescription* record = Find(channelId);
    if (!record) return false;
    image = record->iconImage;
    state = record->state;
    return true;
}

bool CMediaChannelsManager::FindChannelImages(uint32_t channelId, MediaChannelImages& out) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = images_.find(channelId);
    if (it == images_.end()) return false;
    out = it->second;
    return true;
}

bool CMediaChannelsManager::OnCacheFileReady(uint32_t channelId, uint32_t kind, const WString& name) {
    // Kind 0 is the picture, 1 the tab icon and 2 the icon in the add-on list.
    if (kind > 2) return false;
    uint32_t size = 0;
    // Reading and decoding come before the lock is taken, so other threads need not wait for the
    // file work.
    std::unique_ptr<uint8_t[]> bytes = cache_.ReadFile(size, channelId, name);
    if (!bytes) return false;
    std::shared_ptr<ui::CMCImage> image(ui::CMCImage::FromBuffer(bytes.get(), size));
    if (!image) return false;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (kind == 2) {
        // An add-on that has gone meanwhile still counts as success; the image is then simply
        // dropped.
        if (MediaChannelExtraDescription* record = Find(channelId)) record->iconImage = image;
        return true;
    }
    // Makes the entry when there is none, so a file may arrive before LoadChannelImages has run.
    MediaChannelImages& images = images_[channelId];
    images.channelId = channelId;
    (kind == 0 ? images.picture : images.tabIcon) = image;
    return true;
}

// Sets the marks given and drops the record once both are set, in whichever order they come. If
// the store reports during the Process call, the handler's own Release erases the entry; if the
// downloads take longer, the handler marks first and the later report erases it.
void CMediaChannelsManager::Release(void* record, bool reported, bool handled) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = pending_.find(record);
    // The entry may be gone already, for instance after RemoveAllChannels cleared the map; the
    // call then does nothing.
    if (it == pending_.end()) return;
    it->second.reported = it->second.reported || reported;
    it->second.handled = it->second.handled || handled;
    if (it->second.reported && it->second.handled) pending_.erase(it);
}

void CMediaChannelsManager::OnChannelAdded(std::unique_ptr<MediaChannelDescription> record) {
    if (!record) return;
    uint32_t id = record->channelId;
    if (record->flags & kChannelRemove) {
        RemoveChannel(id);
        // Locals are destroyed in reverse order, so this must be declared before the guard: the
        // lock is released first and the store destroyed after it.
        std::unique_ptr<CParameterStorage> store;  // destroyed without the manager lock held
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto it = parameterStores_.find(id);
        if (it != parameterStores_.end()) {
            store = std::move(it->second);
            parameterStores_.erase(it);
        }
        return;
    }
    // Ownership moves into pending_ below; this pointer stays good while the entry is there, which
    // means until both marks are set or the map is cleared.
    MediaChannelDescription* raw = record.get();
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        pending_[raw] = Pending{std::shared_ptr<MediaChannelDescription>(std::move(record)), kRecordAnnouncement};
    }
    // Called without the manager lock. The store may report before this returns, and
    // OnParametersReady has then already listed the add-on.
    GetParameterStorage(id)->ProcessAnnouncement(*raw);
    bool reported = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto it = pending_.find(raw);
        // A missing entry counts as reported, so a record dropped meanwhile is not listed and its
        // pointer is not used.
        reported = it == pending_.end() || it->second.reported;
    }
    // Shown now, and once more when its icon has come.
    if (!reported) {
        // The handled mark is still unset here, so a report arriving on another thread cannot free
        // the record while it is read.
        bool listed = AddChannel(*raw);
        const MediaChannelExtraDescription* added = FindChannel(id);
        if (callback_ && added) callback_->OnMediaChannelListChanged(*added, listed);
    }
    // The handler's mark; the record must not be used after it.
    Release(raw, false, true);
}

// Runs from OnChannelContent and again when the parameters are ready. The first content becomes
// the kept one; while it is kept, further calls leave it in place and report it again.
void CMediaChannelsManager::UpdateContent(MediaChannelDataInfo* content) {
    bool newBuddy = false;
    WString name;
    std::shared_ptr<MediaChannelDataInfo> kept;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto* record = Find(content->channelId);
        if (!record || !(record->flags & kChannelSubscribed)) return;
        auto& slot = contents_[content->channelId];
        if (!slot) {
            auto it = pending_.find(content);
            // The slot made above stays null in this case. FindChannelContent returns null for it
            // just as for a missing one, and MarkUnsubscribed tests for it.
            if (it == pending_.end()) return;
            // Shares ownership with the pending entry, so the content lives on when Release erases
            // that entry.
            slot = std::static_pointer_cast<MediaChannelDataInfo>(it->second.holder);
            // Set only when the content is first kept, so later updates do not announce the buddy
            // again.
            newBuddy = record->flags & kChannelBuddy;
            name = record->name;
        }
        // Keeps the content alive for the work below, which runs after this block's lock is
        // released; unsubscribing may erase the slot in the meantime.
        kept = slot;
    }
    LoadChannelImages(content->channelId, *kept);
    if (!callback_) return;
    callback_->OnMediaChannelContent(content->channelId, *kept);
    if (newBuddy) callback_->OnMediaChannelBuddy(content->channelId, name);
}

void CMediaChannelsManager::OnChannelContent(std::unique_ptr<MediaChannelDataInfo> content) {
    if (!content) return;
    uint32_t id = content->channelId;
    // Content for an add-on that is unknown or not subscribed is neither kept nor reported.
    if (!IsSubscribed(id)) return;
    MediaChannelDataInfo* raw = content.get();
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        pending_[raw] = Pending{std::shared_ptr<MediaChannelDataInfo>(std::move(content)), kRecordData};
        // The lock is held over both steps, so a report from another thread cannot get past
        // OnParametersReady before the content's commands are registered. A report on this same
        // thread passes, because the lock is recursive.
        GetParameterStorage(id)->ProcessData(*raw);
        GetCommandStorage(id)->RegisterContent(*raw);
    }
    // The commands run after the lock above has been given up and before the content is reported.
    GetCommandStorage(id)->RunPending();
    UpdateContent(raw);
    Release(raw, false, true);
}

void CMediaChannelsManager::OnChannelMessage(std::unique_ptr<MediaChannelMessageInfo> message) {
    // A message needs content that is already kept; without it the message is dropped, even for a
    // subscribed add-on.
    if (!message || !FindChannelContent(message->channelId)) return;
    MediaChannelMessageInfo* raw = message.get();
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        pending_[raw] = Pending{std::shared_ptr<MediaChannelMessageInfo>(std::move(message)), kRecordMessage};
    }
    // The message is not shown here: registering its commands and telling the callback wait for
    // the report in OnParametersReady.
    GetParameterStorage(raw->channelId)->ProcessMessage(*raw);
    Release(raw, false, true);
}

void CMediaChannelsManager::OnClientCommand(std::unique_ptr<MediaChannelClientCommandExecution> execution) {
    // Commands for add-ons that do not exist or are not subscribed are refused.
    if (!execution || !IsSubscribed(execution->channelId)) return;
    MediaChannelClientCommandExecution* raw = execution.get();
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        pending_[raw] =
            Pending{std::shared_ptr<MediaChannelClientCommandExecution>(std::move(execution)), kRecordClientCommand};
    }
    // Only starts the parameters; the command is registered and run in OnParametersReady.
    GetParameterStorage(raw->channelId)->ProcessClientCommand(*raw);
    Release(raw, false, true);
}

// Second half of each record's way: the entry must still be pending under the same kind, the step
// for that kind runs, and then the report's mark is set.
void CMediaChannelsManager::OnParametersReady(void* record, uint32_t kind, const WString&) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto it = pending_.find(record);
        // The record arrives as an untyped pointer, so the kind stored with it must match before
        // the casts below are valid.
        if (it == pending_.end() || it->second.kind != kind) return;  // dropped meanwhile
    }
    switch (kind) {
    case kRecordAnnouncement: {
        auto* d = static_cast<MediaChannelDescription*>(record);
        bool listed = AddChannel(*d);
        const MediaChannelExtraDescription* added = FindChannel(d->channelId);
        if (callback_ && added) callback_->OnMediaChannelListChanged(*added, listed);
        break;
    }
    case kRecordData: UpdateContent(static_cast<MediaChannelDataInfo*>(record)); break;
    case kRecordMessage: {
        auto* m = static_cast<MediaChannelMessageInfo*>(record);
        // The user may have unsubscribed while the downloads ran. The break still reaches the
        // Release at the end, so the record does not stay pending.
        if (!IsSubscribed(m->channelId)) break;
        // The order matters: commands are registered before the callback sees the message, and
        // pending ones run only after the callback has had it.
        GetCommandStorage(m->channelId)->RegisterMessage(*m);
        if (callback_) callback_->OnMediaChannelUpdated(*m);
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
    // The handler may have set its mark already, in which case this frees the record; nothing may
    // read it afterwards.
    Release(record, true, false);
}

// Changes only the flag in memory; an unknown id is ignored.
void CMediaChannelsManager::MarkSubscribed(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (auto* record = Find(channelId)) record->flags |= kChannelSubscribed;
}

// Ends the subscription but leaves the add-on in the list. Returns whether it was a buddy, and
// false also for an unknown id.
bool CMediaChannelsManager::MarkUnsubscribed(uint32_t channelId) {
    bool buddy = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto* record = Find(channelId);
        if (!record) return false;
        if (executor_) executor_->DropChannel(channelId);
        record->flags &= static_cast<uint8_t>(~kChannelSubscribed);
        if (!subscriptionKey_.DeleteValue(Decimal(channelId)))
            plat::log::Write("addons", "a subscription could not be deleted");
        // The icon files are found through the content's own parameters, so they must be deleted
        // before the content is erased.
        if (auto content = contents_.find(channelId); content != contents_.end() && content->second)
            DeleteContentIcons(channelId, *content->second);
        contents_.erase(channelId);
        images_.erase(channelId);
        buddy = record->flags & kChannelBuddy;
    }
    // Called after the lock is released, from the flag copied under it, since the record may
    // change once the lock is free.
    if (buddy && callback_) callback_->OnMediaChannelBuddyRemoved(channelId);
    return buddy;
}

// Deletes the stored add-on value even when no record is listed. The parameter store is left
// alone; OnChannelAdded takes it out after this call.
void CMediaChannelsManager::RemoveChannel(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    (void)channelKey_.DeleteValue(Decimal(channelId));  // never stored (not subscribed) is as good
    auto* record = Find(channelId);
    if (!record) return;
    if (record->flags & kChannelSubscribed) {
        contents_.erase(channelId);
        images_.erase(channelId);
        if (!subscriptionKey_.DeleteValue(Decimal(channelId)))
            plat::log::Write("addons", "a subscription could not be deleted");
    }
    // The cache is emptied at every start; an icon that cannot go now goes then.
    (void)cache_.DeleteFile(channelId, ResolveParameterText(this, channelId, record->icon.nested));
    // Comes last, because deleting the icon file above still reads the record that this frees.
    std::erase_if(channels_, [&](const auto& r) { return r->channelId == channelId; });
}

void CMediaChannelsManager::RemoveAllChannels() {
    // Stops the downloads before the lock is taken and before the stores they serve go away.
    downloader_.RemoveAll();
    // The stores go without the manager lock held: a store waits for a download report under way,
    // and that report may be waiting for the manager lock.
    std::map<uint32_t, std::unique_ptr<CParameterStorage>> stores;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The mapper is shared by the whole process, so this forgets the generated names of its other
    // users as well.
    mapper_->Reset();
    channels_.clear();
    contents_.clear();
    images_.clear();
    // Moves the stores into the local map, declared before the guard, so that they are destroyed
    // only after the lock is released.
    stores.swap(parameterStores_);
    commandStores_.clear();
    // A handler still at work on one of these records finds no entry in its final Release, which
    // then does nothing.
    pending_.clear();
}
