/*
 * Copies and frees the parameter classes that own other objects. Their copy constructors hand each
 * child to the clone functions, which lead back here for nested parameters, and their destructors
 * delete it. A child may be null, either in the source or because its clone was refused.
 */
#include "addon_model/parameters.h"

#include "addon_model/clone.h"
#include "addon_model/commands.h"
#include "addon_model/controls.h"

MediaChannelParameter::~MediaChannelParameter() = default;

MediaChannelParameterIcon::MediaChannelParameterIcon(const MediaChannelParameterIcon& other)
    : MediaChannelParameter(other),
      image(other.image),
      nested(CloneMediaChannelParameter(other.nested)),
      firstNumber(other.firstNumber),
      secondNumber(other.secondNumber) {}

MediaChannelParameterIcon& MediaChannelParameterIcon::operator=(const MediaChannelParameterIcon& other) {
    if (this == &other) return *this;
    // Cloned before anything is overwritten or deleted, because the source may sit in the tree
    // under nested, and deleting that first would destroy it.
    MediaChannelParameter* newNested = CloneMediaChannelParameter(other.nested);
    type = other.type;
    name = other.name;
    image = other.image;
    firstNumber = other.firstNumber;
    secondNumber = other.secondNumber;
    delete nested;
    nested = newNested;
    return *this;
}

MediaChannelParameterIcon::~MediaChannelParameterIcon() { delete nested; }

// The control takes a level of its own: with this parameter cloned at level 31, the control is at
// 32 and its parameters become null.
MediaChannelParameterControl::MediaChannelParameterControl(const MediaChannelParameterControl& other)
    : MediaChannelParameter(other), control(CloneMediaChannelControl(other.control)) {}

MediaChannelParameterControl::~MediaChannelParameterControl() { delete control; }

// Actions add no level, so their parameters are one level below this one.
MediaChannelParameterAction::MediaChannelParameterAction(const MediaChannelParameterAction& other)
    : MediaChannelParameter(other) {
    CopyActionList(other.actions, actions);
}

MediaChannelParameterAction::~MediaChannelParameterAction() { DeletePointerRange(actions); }

MediaChannelParameterArgument::MediaChannelParameterArgument(const MediaChannelParameterArgument& other)
    : MediaChannelParameter(other), nested(CloneMediaChannelParameter(other.nested)) {}

MediaChannelParameterArgument::~MediaChannelParameterArgument() { delete nested; }
