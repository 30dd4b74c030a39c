#pragma once
// The owner of what the client knows about add-ons: the announced add-ons in list order, each
// subscribed add-on's content, and one parameter store and one command store per add-on, with
// the cache and the downloader they share. Images, tabs and buddies belong to the views and the
// module, which hear about changes through the callback.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "addons/cache_storage.h"
#include "addons/command_storage.h"
#include "addons/downloader.h"
#include "addons/parameter_storage.h"
#include "foundation/registry.h"

class CCommandExecutor;
class CIdMapper;
namespace ui {
class CMCImage;
}

// Flag bits of an announced add-on.
inline constexpr uint8_t kChannelSubscribed = 0x01;
inline constexpr uint8_t kChannelRemove = 0x02;
inline constexpr uint8_t kChannelNeedsCredentials = 0x04;
inline constexpr uint8_t kChannelListed = 0x08;
inline constexpr uint8_t kChannelBuddy = 0x10;
inline constexpr uint8_t kChannelUsesMicrophone = 0x20;
inline constexpr uint8_t kChannelUsesCamera = 0x40;
inline constexpr uint8_t kChannelUsesGps = 0x80;

struct MediaChannelExtraDescription : MediaChannelDescription {
    std::shared_ptr<ui::CMCImage> iconImage;  // null until the icon is in the cache
    uint32_t state = 0;                       // 1: the icon blinks in the add-on views
};

class IMediaChannelsCallback {
public:
    virtual void OnMediaChannelListChanged(const MediaChannelExtraDescription& record, bool listed) = 0;
    // A subscribed add-on with a buddy got its content: its buddy is to be inserted or updated.
    virtual void OnMediaChannelBuddy(uint32_t channelId, const WString& name) = 0;
    virtual void OnMediaChannelBuddyRemoved(uint32_t channelId) = 0;
    // A message of the add-on was applied.
    virtual void OnMediaChannelUpdated(const MediaChannelMessageInfo& message) = 0;
    // The content's pictures are in the cache (or failed): the views load them.
    virtual void OnMediaChannelContent(uint32_t channelId, const MediaChannelDataInfo& content) = 0;

protected:
    virtual ~IMediaChannelsCallback() = default;
};

// The pictures of a subscribed add-on's content: slot 0 its picture, slot 1 its tab icon.
struct MediaChannelImages {
    uint32_t channelId = 0;
    std::shared_ptr<ui::CMCImage> picture;
    std::shared_ptr<ui::CMCImage> tabIcon;
};

class CMediaChannelsManager : public IParameterStorageCallback, public IParameterLookup {
public:
    explicit CMediaChannelsManager(WStringView installFolder);
    ~CMediaChannelsManager() override;
    CMediaChannelsManager(const CMediaChannelsManager&) = delete;
    CMediaChannelsManager& operator=(const CMediaChannelsManager&) = delete;

    void SetCallback(IMediaChannelsCallback* callback) { callback_ = callback; }
    void SetExecutor(CCommandExecutor* executor) { executor_ = executor; }

    uint16_t GetChannelCount();
    // The record at that place of the list order; null past the end. Valid until the list changes.
    const MediaChannelExtraDescription* GetChannel(uint16_t index);
    // A whole copy of the record at that position, taken under the lock, for a thread that reads it
    // while others may add or remove channels; false when the index is not below the count.
    [[nodiscard]] bool CopyChannel(uint16_t index, MediaChannelDescription& copy);
    const MediaChannelExtraDescription* FindChannel(uint32_t channelId);
    // Runs read on the add-on's record under the lock, for a thread that reads it while another may
    // replace it; false when there is no such add-on.
    template <typename Read>
    bool ReadChannel(uint32_t channelId, Read read) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        const MediaChannelExtraDescription* record = FindChannel(channelId);
        if (!record) return false;
        read(*record);
        return true;
    }
    MediaChannelDataInfo* FindChannelContent(uint32_t channelId);
    // The add-on's own icon and its state word, taken under the lock; false when there is no such
    // add-on.
    [[nodiscard]] bool CopyChannelIcon(uint32_t channelId, std::shared_ptr<ui::CMCImage>& image, uint32_t& state);
    // A copy of the add-on's pictures; false when it has none.
    bool FindChannelImages(uint32_t channelId, MediaChannelImages& out);
    // A download for the add-on is in the cache under that name: kind 0 its picture, 1 its tab
    // icon, 2 its list icon. False when the file cannot be read or decoded, or the kind is unknown.
    bool OnCacheFileReady(uint32_t channelId, uint32_t kind, const WString& name);
    uint16_t GetListedCount();
    bool IsSubscribed(uint32_t channelId);
    CCacheStorage* GetCacheStorage() { return &cache_; }
    CMCDownloader* GetDownloader() { return &downloader_; }
    MediaChannelParameter* GetMappedParameter(uint32_t channelId, WStringView name) override;
    void StoreParameter(uint32_t channelId, const MediaChannelParameter& parameter);
    CCommandStorage* GetCommandStorage(uint32_t channelId);
    CParameterStorage* GetParameterStorage(uint32_t channelId);

    // Engine reports; the manager takes the records over.
    void OnChannelAdded(std::unique_ptr<MediaChannelDescription> record);
    void OnChannelContent(std::unique_ptr<MediaChannelDataInfo> content);
    void OnChannelMessage(std::unique_ptr<MediaChannelMessageInfo> message);
    void OnClientCommand(std::unique_ptr<MediaChannelClientCommandExecution> execution);
    // The module's subscription answers.
    void MarkSubscribed(uint32_t channelId);
    bool MarkUnsubscribed(uint32_t channelId);
    // The user left the account: everything goes but the cache folder and the registry.
    void RemoveAllChannels();

    void OnParametersReady(void* record, uint32_t kind, const WString& path) override;

private:
    struct Pending {
        std::shared_ptr<void> holder;
        uint32_t kind = 0;
        bool reported = false;  // the parameter store handed it on
        bool handled = false;   // the engine report that brought it is over
    };

    [[nodiscard]] bool AddChannel(const MediaChannelDescription& record);
    void UpdateContent(MediaChannelDataInfo* content);
    void RemoveChannel(uint32_t channelId);
    void LoadChannelImages(uint32_t channelId, const MediaChannelDataInfo& content);
    void DeleteContentIcons(uint32_t channelId, const MediaChannelDataInfo& content);
    std::shared_ptr<ui::CMCImage> LoadCachedImage(uint32_t channelId, MediaChannelParameter* name);
    void Release(void* record, bool reported, bool handled);
    MediaChannelExtraDescription* Find(uint32_t channelId);

    std::recursive_mutex lock_;
    CMCDownloader downloader_;
    CCacheStorage cache_;
    CIdMapper* mapper_;
    IMediaChannelsCallback* callback_ = nullptr;
    CCommandExecutor* executor_ = nullptr;
    std::vector<std::unique_ptr<MediaChannelExtraDescription>> channels_;  // in list order
    std::map<uint32_t, std::shared_ptr<MediaChannelDataInfo>> contents_;
    std::map<uint32_t, MediaChannelImages> images_;
    std::map<uint32_t, std::unique_ptr<CParameterStorage>> parameterStores_;
    std::map<uint32_t, std::unique_ptr<CCommandStorage>> commandStores_;
    std::map<void*, Pending> pending_;  // records between the engine and their store's report
    CRegistryKey channelKey_;
    CRegistryKey subscriptionKey_;
};
