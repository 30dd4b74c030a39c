#pragma once
// Builds add-on trees with every field set, and describes trees field by field so that a copy can be
// compared with its source and checked for shared sub-objects.
#include <set>
#include <string>

#include "addon_model/clone.h"

namespace addon_test {

// A parameter of the kind with every value set; nested kinds nest `depth` more levels.
MediaChannelParameter* MakeParameter(uint32_t kind, int depth = 1);
// A control of the type with every parameter, item, button and command filled.
MediaChannelControl* MakeControl(uint32_t type, int depth = 1);
MediaChannelCommand* MakeCommand(uint16_t id, int depth = 1);
void FillDisposition(ControlDisposition& disposition, uint32_t containerKind, uint32_t layoutKind, int depth);

// Every field of the tree as text; the addresses of its objects go into `objects`.
std::string Describe(const MediaChannelParameter* parameter, std::set<const void*>* objects = nullptr);
std::string Describe(const MediaChannelControl* control, std::set<const void*>* objects = nullptr);
std::string Describe(const MediaChannelCommand* command, std::set<const void*>* objects = nullptr);
std::string Describe(const ControlDisposition& disposition, std::set<const void*>* objects = nullptr);

}  // namespace addon_test
