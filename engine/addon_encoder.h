#pragma once
// The client's add-on messages: the plain bodies that start with their two code letters, and the
// objects in the form the server reads (which is not the inverse of the form the server sends).
// A body is empty when a field does not fit its count, an object cannot be written or a tree nests
// too deep: such a message is refused whole.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "addon_model/channel_records.h"
#include "platform/base/types.h"

namespace addon_wire {

struct ChannelVersion {
    uint16_t channelId;
    uint16_t revision;
};

// Objects in the client form; false when the object cannot be written.
[[nodiscard]] bool SerializeParameter(std::string& out, const MediaChannelParameter* parameter);
bool SerializeDisposition(std::string& out, const ControlDisposition& disposition);

std::string ChannelList(std::span<const ChannelVersion> channels);                               // "US"
std::string Subscribe(uint8_t flag, uint16_t channelId, WStringView first, WStringView second);  // "GC"
std::string MessageRequest(uint16_t channelId, uint8_t value);                                   // "GM"
// "SC": every object that is not an Argument goes wrapped in one with an empty name.
std::string SendObjects(uint16_t channelId, std::span<MediaChannelParameter* const> objects);
std::string ClientNotification(uint16_t first, uint8_t second,
                               std::span<MediaChannelParameter* const> objects);  // "CN"
std::string MessageReceipt(uint16_t channelId, uint32_t messageId);               // "MR"
std::string PositionState(uint8_t state);                                         // "CC"
// "UD": the language code as bytes, the first size pair, the flag, the second size pair.
std::string ViewSize(std::string_view languageCode, const int32_t first[2], uint32_t flag, const int32_t second[2]);
std::string Position(double latitude, double longitude);  // "CF"

}  // namespace addon_wire
