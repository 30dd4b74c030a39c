/*
 * Frees the add-on objects that a command still holds.
 */
#include "engine/commands.h"

#include "addon_model/clone.h"

CAddonObjectsHolder::~CAddonObjectsHolder() { DeletePointerRange(objects); }
