/*
 * Ties nested lists to the lifetime of their holder: copying a button copies its commands, their
 * actions and the actions' parameters in turn, and destroying it frees the same chain.
 */
#include "addon_model/commands.h"

#include "addon_model/clone.h"

MediaChannelAction::MediaChannelAction(const MediaChannelAction& other) : type(other.type) {
    CopyParameterList(other.parameters, parameters);
}

MediaChannelAction::~MediaChannelAction() { DeletePointerRange(parameters); }

// scriptId and enabled are left out of the copy, so they start at -1 and 1 whatever the source
// held.
MediaChannelCommand::MediaChannelCommand(const MediaChannelCommand& other)
    : id(other.id), name(other.name), kind(other.kind) {
    CopyActionList(other.actions, actions);
}

MediaChannelCommand::~MediaChannelCommand() { DeletePointerRange(actions); }

ButtonStructure::ButtonStructure(const ButtonStructure& other) : label(other.label) {
    CopyCommandList(other.commands, commands);
}

ButtonStructure::~ButtonStructure() { DeletePointerRange(commands); }

MediaChannelClientCommandExecution::~MediaChannelClientCommandExecution() { delete command; }
