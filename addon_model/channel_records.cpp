/*
 * Releases the objects that the records' vectors point to, since destroying a vector of pointers
 * would leave them allocated.
 */
#include "addon_model/channel_records.h"

#include "addon_model/clone.h"

MediaChannelInfo::~MediaChannelInfo() = default;

MediaChannelDataInfo::~MediaChannelDataInfo() {
    DeletePointerRange(controls);
    DeletePointerRange(commands);
    DeletePointerRange(parameters);
}

MediaChannelMessageInfo::~MediaChannelMessageInfo() {
    DeletePointerRange(controls);
    DeletePointerRange(commands);
}
