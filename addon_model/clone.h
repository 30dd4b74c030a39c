#pragma once
// Clones of add-on objects from a pointer to their base, deep copies of object lists, and deletion
// of owned ranges. Every copy is independent of its source: nothing is shared.
#include <vector>

#include "addon_model/commands.h"
#include "addon_model/controls.h"
#include "addon_model/parameters.h"

// A new control of the source's kind, or null for null, an unknown type code, or a tree nested
// deeper than addon::kMaxObjectDepth.
MediaChannelControl* CloneMediaChannelControl(const MediaChannelControl* control);
// A new parameter of the source's kind with a copy of its value; null as above.
MediaChannelParameter* CloneMediaChannelParameter(const MediaChannelParameter* parameter);

// Delete every object of the destination, then fill it with one copy per source entry, in order;
// an entry that is null or cannot be cloned gives a null entry.
void CopyParameterList(const MediaChannelParameterList& source, MediaChannelParameterList& destination);
void CopyActionList(const MediaChannelActionList& source, MediaChannelActionList& destination);
void CopyCommandList(const MediaChannelCommandList& source, MediaChannelCommandList& destination);

// Deletes every non-null object of the range; the container is left to its owner.
template <typename Iterator>
void DeletePointerRange(Iterator first, Iterator last) {
    for (; first != last; ++first) {
        delete *first;
        *first = nullptr;
    }
}

template <typename T>
void DeletePointerRange(std::vector<T*>& objects) {
    DeletePointerRange(objects.begin(), objects.end());
}
