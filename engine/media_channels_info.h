#pragma once
// The add-on manager's interface, handed to the engine as the channel list of its start parameters.
// The engine keeps the pointer, never deletes it, and reads the channel count and each channel's id
// and revision when it builds its channel list at login.
#include <cstdint>

#include "addon_model/channel_records.h"
#include "platform/base/types.h"

class CCacheStorage;
class CCommandStorage;
class CMediaBaseControl;
class CMediaChannelViewManager;
struct MediaChannelImages;

class IMediaChannelsInfo {
public:
    virtual ~IMediaChannelsInfo() = default;
    virtual uint16_t GetChannelCount() = 0;
    // The channel record at that position, or null when the index is not below the count. Called
    // on the engine's thread, it answers a copy that stays valid until that thread's next call.
    virtual MediaChannelDescription* GetChannel(uint16_t index) = 0;
    virtual MediaChannelDescription* FindChannel(uint16_t id) = 0;
    virtual CMediaBaseControl* FindControl(uint16_t channelId, const WString& name) = 0;
    virtual CMediaBaseControl* CreateControl(uint16_t channelId, MediaChannelControl* control) = 0;
    virtual void DeleteControl(uint16_t channelId, const WString& name) = 0;
    virtual MediaChannelDataInfo* FindChannelContent(uint16_t id) = 0;
    virtual MediaChannelImages* FindChannelImages(uint16_t id) = 0;
    virtual uint16_t GetListedCount() = 0;
    virtual bool IsSubscribed(uint16_t id) = 0;
    virtual CCacheStorage* GetCacheStorage() = 0;
    virtual MediaChannelParameter* GetMappedParameter(uint16_t channelId, const WString& name) = 0;
    virtual void StoreParameter(uint16_t channelId, MediaChannelParameter* parameter) = 0;
    virtual CCommandStorage* GetCommandStorage(uint16_t id) = 0;
    virtual CMediaChannelViewManager* GetViewManager() = 0;
    virtual void OnChannelAdded(MediaChannelDescription* channel) = 0;
    virtual void OnChannelContent(MediaChannelDataInfo* content) = 0;
    virtual void OnChannelMessage(MediaChannelMessageInfo* message) = 0;
    virtual void OnClientCommand(MediaChannelClientCommandExecution* command) = 0;
    [[nodiscard]] virtual int MarkSubscribed(uint16_t id) = 0;
    virtual bool MarkUnsubscribed(uint16_t id) = 0;
};
