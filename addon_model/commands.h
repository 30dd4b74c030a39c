#pragma once
// Actions, commands made of actions, buttons, and a command the server asks the client to run.
#include <cstdint>
#include <vector>

#include "addon_model/parameters.h"

struct MediaChannelAction {
    MediaChannelAction() = default;
    MediaChannelAction(const MediaChannelAction& other);  // deep copy of the parameters
    MediaChannelAction& operator=(const MediaChannelAction&) = delete;
    virtual ~MediaChannelAction();

    uint16_t type = 0;                     // the action code the command executor switches on
    MediaChannelParameterList parameters;  // owned
};

using MediaChannelActionList = std::vector<MediaChannelAction*>;

struct MediaChannelCommand {
    MediaChannelCommand() = default;
    // Deep copy of the actions; the run-time fields start afresh.
    MediaChannelCommand(const MediaChannelCommand& other);
    MediaChannelCommand& operator=(const MediaChannelCommand&) = delete;
    virtual ~MediaChannelCommand();

    uint16_t id = 0;
    WString name;
    uint8_t kind = 0;
    // Run-time fields of the main program; never on the wire and never copied.
    int32_t scriptId = -1;
    int32_t enabled = 1;
    MediaChannelActionList actions;  // owned
};

using MediaChannelCommandList = std::vector<MediaChannelCommand*>;

struct ButtonStructure {
    ButtonStructure() = default;
    ButtonStructure(const ButtonStructure& other);
    ButtonStructure& operator=(const ButtonStructure&) = delete;
    virtual ~ButtonStructure();

    WString label;
    MediaChannelCommandList commands;  // owned
};

struct MediaChannelClientCommandExecution {
    MediaChannelClientCommandExecution() = default;
    MediaChannelClientCommandExecution(const MediaChannelClientCommandExecution&) = delete;
    MediaChannelClientCommandExecution& operator=(const MediaChannelClientCommandExecution&) = delete;
    virtual ~MediaChannelClientCommandExecution();

    uint16_t channelId = 0;
    MediaChannelCommand* command = nullptr;  // owned, may be null
};
