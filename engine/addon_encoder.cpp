/*
 * Builds binary messages as byte strings: each message function starts with a two-letter tag,
 * appends its fields in a fixed order and returns the result, without sending anything. Parameter
 * objects go through SerializeParameter and control placements through SerializeDisposition; the
 * two call each other, because a disposition can hold a chat parameter and a parameter can hold a
 * disposition. Both append to the caller's buffer and return false on failure, leaving the bytes
 * written so far in it. The message functions that can fail therefore drop the whole buffer and
 * return an empty string, which callers must treat as no message.
 */
#include "engine/addon_encoder.h"

#include <charconv>

#include "addon_model/object_depth.h"
#include "engine/wire_format.h"

namespace addon_wire {

namespace {

constexpr uint32_t kArgumentType = kParameterArgument;

bool PutText16(std::string& out, WStringView text) { return wire::PutLen16(out, wire::Utf8(text)); }

// The count goes out before the objects, so a null or failing object cannot be skipped; it fails
// the whole list.
bool PutObjects(std::string& out, std::span<MediaChannelParameter* const> objects, bool wrap) {
    if (objects.size() > 0xFF) return false;  // the count is one byte
    wire::PutU8(out, static_cast<uint8_t>(objects.size()));
    for (const MediaChannelParameter* object : objects) {
        if (!object) return false;
        // The header written here matches what SerializeParameter writes for a nameless argument,
        // so the object that follows reads as its nested parameter. An object that is already an
        // argument is not wrapped twice.
        if (wrap && object->type != kArgumentType) {
            wire::PutU16(out, static_cast<uint16_t>(kArgumentType));
            wire::PutU16(out, 0);  // empty name
        }
        if (!SerializeParameter(out, object)) return false;
    }
    return true;
}

// Fixed notation with eight decimals, so 52.5 becomes "52.50000000". A number too long for the 64
// characters, such as 1e60, gives an empty string.
std::string DecimalText(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 8);
    return error == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace

bool SerializeParameter(std::string& out, const MediaChannelParameter* parameter) {
    // Counts this call while it runs; nested arguments and chat parameters both come back through
    // here, so this one check bounds either kind of recursion.
    addon::ObjectDepthGuard depth;
    if (!parameter || depth.Exceeded()) return false;
    wire::PutU16(out, static_cast<uint16_t>(parameter->type));
    if (!wire::PutLen16(out, wire::Ansi(parameter->name))) return false;
    // The casts below are unchecked: type must agree with the object's real class. Names are
    // written with Ansi, texts with UTF-8.
    switch (parameter->type) {
    case kParameterInt:
        wire::PutU32(out, static_cast<uint32_t>(static_cast<const MediaChannelParameterInt*>(parameter)->value));
        return true;
    case kParameterText: return PutText16(out, static_cast<const MediaChannelParameterText*>(parameter)->text);
    case kParameterReference:
        return PutText16(out, static_cast<const MediaChannelParameterReference*>(parameter)->text);
    case kParameterIcon: {
        const auto& image = static_cast<const MediaChannelParameterIcon*>(parameter)->image;
        wire::PutU8(out, 0);
        return wire::PutLen24(out, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    }
    case kParameterDisposition:
        return SerializeDisposition(out, static_cast<const MediaChannelParameterDisposition*>(parameter)->disposition);
    case kParameterBinary: {
        const auto& data = static_cast<const MediaChannelParameterBinary*>(parameter)->data;
        out.append(reinterpret_cast<const char*>(data.data()), data.size());  // no count in this form
        return true;
    }
    case kParameterArgument:
        // An argument without a nested parameter fails here, through the null check of the inner
        // call.
        return SerializeParameter(out, static_cast<const MediaChannelParameterArgument*>(parameter)->nested);
    default: return true;  // the other kinds send their type and name only (actions are not sent)
    }
}

bool SerializeDisposition(std::string& out, const ControlDisposition& disposition) {
    const uint32_t containerKind = disposition.container.kind;
    wire::PutU32(out, containerKind);
    const BaseContainerInfo* container = disposition.container.record;
    if (containerKind == kContainerChannel0 || containerKind == kContainerChannel1 ||
        containerKind == kContainerAddon) {
        // A missing or mismatched record still sends channel id 0, keeping the field in place; the
        // chat branch below fails instead.
        const auto* channel = dynamic_cast<const ChannelContainerInfo*>(container);
        wire::PutU16(out, channel ? channel->channelId : 0);
    } else if (containerKind == kContainerChat) {
        const auto* chat = dynamic_cast<const ChatContainerInfo*>(container);
        if (!chat || !SerializeParameter(out, chat->parameter)) return false;
        wire::PutU8(out, chat->flag ? 1 : 0);
        wire::PutU16(out, chat->number);
    }
    wire::PutU32(out, disposition.hidden ? 1 : 0);
    wire::PutU32(out, disposition.layout.kind);
    if (disposition.layout.kind == kLayoutAbsolute) {
        // Stands in when the record is missing or of another class, so an absolute layout always
        // has its full 17 bytes.
        AbsoluteLayoutStructure none;
        const auto* found = dynamic_cast<const AbsoluteLayoutStructure*>(disposition.layout.record);
        const AbsoluteLayoutStructure& l = found ? *found : none;
        // Negative values keep their two's complement bits: -1 goes out as 0xFFFF.
        auto u16 = [&](int16_t v) { wire::PutU16(out, static_cast<uint16_t>(v)); };
        u16(l.height);
        wire::PutU8(out, l.xPercent ? 1 : 0);
        wire::PutU8(out, l.yPercent ? 1 : 0);
        u16(l.width);
        u16(l.height);
        u16(l.x);
        u16(l.y);
        u16(l.y);
        u16(l.width);
        // One bit per percent flag: width and x in percent give 2 + 8 = 10.
        wire::PutU8(out, static_cast<uint8_t>((l.heightPercent ? 1 : 0) | (l.widthPercent ? 2 : 0) |
                                              (l.yPercent ? 4 : 0) | (l.xPercent ? 8 : 0)));
    }
    return true;
}

// Four bytes per channel after a four-byte head, so two channels make 12 bytes.
std::string ChannelList(std::span<const ChannelVersion> channels) {
    if (channels.size() > 0xFFFF) return {};
    std::string out = "US";
    wire::PutU16(out, static_cast<uint16_t>(channels.size()));
    for (const ChannelVersion& channel : channels) {
        wire::PutU16(out, channel.channelId);
        wire::PutU16(out, channel.revision);
    }
    return out;
}

std::string Subscribe(uint8_t flag, uint16_t channelId, WStringView first, WStringView second) {
    std::string out = "GC";
    wire::PutU8(out, flag);
    wire::PutU16(out, channelId);
    if (!wire::PutLen8(out, wire::Utf8(first)) || !wire::PutLen8(out, wire::Utf8(second))) return {};
    return out;
}

std::string MessageRequest(uint16_t channelId, uint8_t value) {
    std::string out = "GM";
    wire::PutU16(out, channelId);
    wire::PutU8(out, value);
    return out;
}

std::string SendObjects(uint16_t channelId, std::span<MediaChannelParameter* const> objects) {
    std::string out = "SC";
    wire::PutU16(out, channelId);
    if (!PutObjects(out, objects, true)) return {};
    return out;
}

// Unlike SendObjects, the objects go out under their own types, without the argument wrapper.
std::string ClientNotification(uint16_t first, uint8_t second, std::span<MediaChannelParameter* const> objects) {
    std::string out = "CN";
    wire::PutU16(out, first);
    wire::PutU8(out, second);
    if (!PutObjects(out, objects, false)) return {};
    return out;
}

std::string MessageReceipt(uint16_t channelId, uint32_t messageId) {
    std::string out = "MR";
    wire::PutU16(out, channelId);
    wire::PutU32(out, messageId);
    return out;
}

std::string PositionState(uint8_t state) {
    std::string out = "CC";
    wire::PutU8(out, state);
    return out;
}

// The language code has no length in front, so its size decides where the later fields start. The
// numbers are cut to 16 bits and the flag to 8: 70000 would go out as 4464.
std::string ViewSize(std::string_view languageCode, const int32_t first[2], uint32_t flag, const int32_t second[2]) {
    std::string out = "UD";
    out.append(languageCode);
    wire::PutU16(out, static_cast<uint16_t>(first[0]));
    wire::PutU16(out, static_cast<uint16_t>(first[1]));
    wire::PutU8(out, static_cast<uint8_t>(flag));
    wire::PutU16(out, static_cast<uint16_t>(second[0]));
    wire::PutU16(out, static_cast<uint16_t>(second[1]));
    return out;
}

std::string Position(double latitude, double longitude) {
    std::string out = "CF";
    if (!wire::PutLen8(out, DecimalText(latitude)) || !wire::PutLen8(out, DecimalText(longitude))) return {};
    return out;
}

}  // namespace addon_wire
