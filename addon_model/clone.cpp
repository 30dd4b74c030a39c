/*
 * Turns a base pointer into a full copy by switching on the object's type code and running the
 * copy constructor of the matching class. Those constructors call back into these functions for
 * what they own, so copying is a recursion through parameters, controls, commands and actions. A
 * per-thread depth count, raised in the control and parameter functions, bounds it. The caller
 * owns the result and has to accept null children in it.
 */
#include "addon_model/clone.h"

#include "addon_model/object_depth.h"

namespace {

// A copy of the object as its class; null when the object is not of that class (its type code
// names another kind).
template <typename Kind, typename Base>
Base* CopyAs(const Base* object) {
    // The type is a plain field that can disagree with the class, so the cast checks it: an image
    // control whose type is 2 gives null instead of being read as a list.
    auto* typed = dynamic_cast<const Kind*>(object);
    return typed ? new Kind(*typed) : nullptr;
}

template <typename T>
void CopyList(const std::vector<T*>& source, std::vector<T*>& destination, T* (*clone)(const T*)) {
    // Without this test a list copied onto itself would be deleted before it was read.
    if (&source == &destination) return;
    // The old objects go before the source is read, so the source list must not belong to one of
    // them.
    DeletePointerRange(destination);
    destination.clear();
    // With the room set aside, push_back cannot fail while growing and leak a clone just made.
    destination.reserve(source.size());
    for (const T* object : source) destination.push_back(clone(object));
}

MediaChannelAction* CloneAction(const MediaChannelAction* action) {
    return action ? new MediaChannelAction(*action) : nullptr;
}

MediaChannelCommand* CloneCommand(const MediaChannelCommand* command) {
    return command ? new MediaChannelCommand(*command) : nullptr;
}

}  // namespace

MediaChannelControl* CloneMediaChannelControl(const MediaChannelControl* control) {
    if (!control) return nullptr;
    // The guard has to live until the return, because the copy constructors run inside CopyAs and
    // clone their children while it counts. A control cloned from outside any walk is level 1,
    // level 32 is still copied, and level 33 gives null while its parents are kept.
    addon::ObjectDepthGuard depth;
    if (depth.Exceeded()) return nullptr;
    switch (control->type) {
    case kControlText:
    // Both codes build the same class; the copy constructor carries the type over, so code 1 stays
    // 1.
    case kControlText1: return CopyAs<MediaChannelControlText>(control);
    case kControlList: return CopyAs<MediaChannelControlList>(control);
    case kControlIconList: return CopyAs<MediaChannelControlIconList>(control);
    case kControlImage: return CopyAs<MediaChannelControlImage>(control);
    case kControlFileOpenDlg: return CopyAs<MediaChannelControlFileOpenDlg>(control);
    case kControlProgressBar: return CopyAs<MediaChannelControlProgressBar>(control);
    case kControlDialog: return CopyAs<MediaChannelControlDialog>(control);
    case kControlMenu: return CopyAs<MediaChannelControlMenu>(control);
    case kControlBrowser: return CopyAs<MediaChannelControlBrowser>(control);
    case kControlIconListEx: return CopyAs<MediaChannelControlIconListEx>(control);
    case kControlAudio: return CopyAs<MediaChannelControlAudio>(control);
    default: return nullptr;
    }
}

MediaChannelParameter* CloneMediaChannelParameter(const MediaChannelParameter* parameter) {
    if (!parameter) return nullptr;
    // Shares the count with controls: a parameter holding a control holding a parameter uses
    // levels 1, 2 and 3.
    addon::ObjectDepthGuard depth;
    if (depth.Exceeded()) return nullptr;
    switch (parameter->type) {
    case kParameterInt: return CopyAs<MediaChannelParameterInt>(parameter);
    case kParameterText: return CopyAs<MediaChannelParameterText>(parameter);
    case kParameterIcon: return CopyAs<MediaChannelParameterIcon>(parameter);
    case kParameterReference: return CopyAs<MediaChannelParameterReference>(parameter);
    case kParameterDisposition: return CopyAs<MediaChannelParameterDisposition>(parameter);
    case kParameterAudioEmbeddedFile: return CopyAs<MediaChannelParameterAudioEmbeddedFile>(parameter);
    case kParameterAudioPredefinedFile: return CopyAs<MediaChannelParameterAudioPredefinedFile>(parameter);
    case kParameterAudioLocalReference: return CopyAs<MediaChannelParameterAudioLocalReference>(parameter);
    case kParameterControl: return CopyAs<MediaChannelParameterControl>(parameter);
    case kParameterUserInfo: return CopyAs<MediaChannelParameterUserInfo>(parameter);
    case kParameterAction: return CopyAs<MediaChannelParameterAction>(parameter);
    case kParameterBinary: return CopyAs<MediaChannelParameterBinary>(parameter);
    case kParameterArgument: return CopyAs<MediaChannelParameterArgument>(parameter);
    default: return nullptr;
    }
}

void CopyParameterList(const MediaChannelParameterList& source, MediaChannelParameterList& destination) {
    CopyList(source, destination, &CloneMediaChannelParameter);
}

void CopyActionList(const MediaChannelActionList& source, MediaChannelActionList& destination) {
    CopyList(source, destination, &CloneAction);
}

void CopyCommandList(const MediaChannelCommandList& source, MediaChannelCommandList& destination) {
    CopyList(source, destination, &CloneCommand);
}
