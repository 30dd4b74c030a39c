#pragma once
// Reads the server's add-on messages (the plain payload of an 'm' envelope) into object trees.
// Every field is read only after checking that it lies inside the payload, and trees nest at most
// addon::kMaxObjectDepth deep; a message or entry that runs past its end, or nests deeper, gives
// nothing: its objects are freed and no further record of that message is handed on.
#include <cstdint>

#include "addon_model/channel_records.h"
#include "platform/base/types.h"

// Receives what one message holds; records handed over belong to the receiver.
class IAddonMessageSink {
public:
    virtual void OnSubscribeResult(uint16_t channelId, int result, const WString& text) = 0;
    virtual void OnMessage(MediaChannelMessageInfo* message) = 0;
    virtual void OnChannelAdded(MediaChannelInfo* channel) = 0;
    virtual void OnChannelData(MediaChannelDataInfo* data) = 0;
    virtual void OnNoMessage(uint16_t channelId) = 0;
    virtual void OnTrackingStart(uint8_t periodSeconds) = 0;
    virtual void OnTrackingStop() = 0;
    virtual void OnCommand(MediaChannelClientCommandExecution* command) = 0;

protected:
    ~IAddonMessageSink() = default;
};

namespace addon_wire {

// False for an unknown code or a message cut short (entries read whole before the cut were handed on).
[[nodiscard]] bool ReadServerMessage(const uint8_t* payload, uint32_t length, IAddonMessageSink& sink);

}  // namespace addon_wire
