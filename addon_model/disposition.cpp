/*
 * Copies and frees the placement of a control. The holders delete their records, and assignment
 * builds new records by kind before it releases the old ones. A chat container can own a
 * parameter, which can own a control with a disposition of its own, so this copying takes part in
 * the depth-limited recursion of the clone functions.
 */
#include "addon_model/disposition.h"

#include "addon_model/clone.h"
#include "addon_model/parameters.h"

bool BaseContainerInfo::GetFlag() const { return false; }

BaseContainerInfo::~BaseContainerInfo() = default;

ChatContainerInfo::~ChatContainerInfo() { delete parameter; }

bool ChatContainerInfo::GetFlag() const { return flag; }

BaseLayoutStructure::~BaseLayoutStructure() = default;

MenuLayoutStructure::~MenuLayoutStructure() { delete parameter; }

GeneralContainerInfo::~GeneralContainerInfo() { delete record; }

GeneralLayoutStructure::~GeneralLayoutStructure() { delete record; }

namespace {

BaseContainerInfo* CloneContainer(uint32_t kind, const BaseContainerInfo* source) {
    if (!source) return nullptr;
    switch (kind) {
    case kContainerChannel0:
    case kContainerChannel1:
    case kContainerAddon: {
        // Kinds 0, 1 and 3 share this class, so the record alone cannot tell them apart and the
        // holder's kind has to travel with it. A record of another class gives null.
        auto* channel = dynamic_cast<const ChannelContainerInfo*>(source);
        if (!channel) return nullptr;
        auto* copy = new ChannelContainerInfo;
        copy->channelId = channel->channelId;
        return copy;
    }
    case kContainerChat: {
        auto* chat = dynamic_cast<const ChatContainerInfo*>(source);
        if (!chat) return nullptr;
        auto* copy = new ChatContainerInfo;
        // Can come back null at the depth limit; number and flag are copied all the same.
        copy->parameter = CloneMediaChannelParameter(chat->parameter);
        copy->number = chat->number;
        copy->flag = chat->flag;
        return copy;
    }
    default: return nullptr;
    }
}

BaseLayoutStructure* CloneLayout(uint32_t kind, const BaseLayoutStructure* source) {
    if (!source || kind != kLayoutAbsolute) return nullptr;  // only absolute layouts are copied
    auto* absolute = dynamic_cast<const AbsoluteLayoutStructure*>(source);
    // This record holds plain values only, so its implicit copy is complete.
    return absolute ? new AbsoluteLayoutStructure(*absolute) : nullptr;
}

}  // namespace

// Both records are still null here, so the deletes in the assignment have nothing to free.
ControlDisposition::ControlDisposition(const ControlDisposition& other) { *this = other; }

ControlDisposition& ControlDisposition::operator=(const ControlDisposition& other) {
    if (this == &other) return *this;
    target = other.target;
    hidden = other.hidden;
    container.kind = other.container.kind;
    layout.kind = other.layout.kind;
    // Clone first: the source may be a record nested inside this disposition's own records.
    BaseContainerInfo* newContainer = CloneContainer(other.container.kind, other.container.record);
    BaseLayoutStructure* newLayout = CloneLayout(other.layout.kind, other.layout.record);
    // From here on the source may be gone, so nothing below may read it.
    delete container.record;
    container.record = newContainer;
    delete layout.record;
    layout.record = newLayout;
    return *this;
}
