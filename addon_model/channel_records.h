#pragma once
// The records that carry whole add-on messages from the engine to the main program. The receiver
// owns and deletes them.
#include <cstdint>

#include "addon_model/commands.h"
#include "addon_model/controls.h"
#include "addon_model/parameters.h"

// One announced add-on.
struct MediaChannelInfo {
    MediaChannelInfo() = default;
    MediaChannelInfo(const MediaChannelInfo&) = delete;
    MediaChannelInfo& operator=(const MediaChannelInfo&) = delete;
    virtual ~MediaChannelInfo();

    uint16_t channelId = 0;
    uint16_t revision = 0;  // returned unchanged in the channel list at login
    uint8_t flags = 0;
    WString name;
    WString description;
    MediaChannelParameterIcon icon;
};

// An add-on's contents.
struct MediaChannelDataInfo {
    MediaChannelDataInfo() = default;
    MediaChannelDataInfo(const MediaChannelDataInfo&) = delete;
    MediaChannelDataInfo& operator=(const MediaChannelDataInfo&) = delete;
    virtual ~MediaChannelDataInfo();

    uint16_t channelId = 0;
    uint16_t revision = 0;
    MediaChannelControlVector controls;    // owned
    MediaChannelCommandList commands;      // owned
    MediaChannelParameterList parameters;  // owned
    // For the main program's use; 0 as received.
    int32_t user[3] = {0, 0, 0};
};

// One add-on message.
struct MediaChannelMessageInfo {
    MediaChannelMessageInfo() = default;
    MediaChannelMessageInfo(const MediaChannelMessageInfo&) = delete;
    MediaChannelMessageInfo& operator=(const MediaChannelMessageInfo&) = delete;
    virtual ~MediaChannelMessageInfo();

    uint16_t channelId = 0;
    uint16_t messageId = 0;
    MediaChannelControlVector controls;  // owned
    MediaChannelCommandList commands;    // owned
};

// The main program's name for the announcement record.
using MediaChannelDescription = MediaChannelInfo;
