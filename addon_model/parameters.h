/*
 * Models the values of add-on objects as a base class with a type code and a name, plus one struct
 * per code that adds the payload. Each struct's default constructor passes its own code to the
 * base, so code and class agree at construction and a holder of base pointers can pick the class
 * from the code. Parameters nest: icons and arguments own another parameter, while the control and
 * action kinds own objects that can hold further ones. Those four declare their own copy
 * constructor and destructor; the others use the defaulted copy.
 */
#pragma once
// Typed parameters of add-on objects. The type code selects the class.
#include <cstdint>
#include <vector>

#include "addon_model/disposition.h"
#include "platform/base/types.h"

// Only pointers to these two types are stored here, so forward declarations are enough.
class MediaChannelControl;
struct MediaChannelAction;

using AddonBytes = std::vector<uint8_t>;

enum MediaChannelParameterType : uint32_t {
    kParameterInt = 0,
    kParameterText = 1,
    kParameterIcon = 2,
    kParameterReference = 3,
    kParameterDisposition = 4,
    kParameterAudioEmbeddedFile = 5,
    kParameterAudioPredefinedFile = 6,
    kParameterAudioLocalReference = 7,
    kParameterControl = 8,
    kParameterUserInfo = 9,
    kParameterAction = 10,
    kParameterBinary = 11,
    kParameterArgument = 12,
    // One past the last code and no kind itself; a new kind has to go before it, with this number
    // raised.
    kParameterTypeCount = 13,
};

class MediaChannelParameter {
public:
    MediaChannelParameter() = default;
    explicit MediaChannelParameter(uint32_t code) : type(code) {}
    MediaChannelParameter(const MediaChannelParameter&) = default;
    // Assignment through the base would copy only the code and name of a derived object. Deleting
    // it also removes the implicit assignment of the derived structs, so one that needs assignment
    // must define it, as the icon does.
    MediaChannelParameter& operator=(const MediaChannelParameter&) = delete;
    // Virtual, so deleting through a base pointer runs the derived destructor and frees what that
    // struct owns.
    virtual ~MediaChannelParameter();

    // Set by the constructor but writable afterwards, so a cast chosen by the code alone relies on
    // nobody having changed it.
    uint32_t type = 0;
    WString name;
};

using MediaChannelParameterList = std::vector<MediaChannelParameter*>;

struct MediaChannelParameterInt : MediaChannelParameter {
    MediaChannelParameterInt() : MediaChannelParameter(kParameterInt) {}
    MediaChannelParameterInt(const MediaChannelParameterInt&) = default;
    int32_t value = 0;
};

struct MediaChannelParameterText : MediaChannelParameter {
    MediaChannelParameterText() : MediaChannelParameter(kParameterText) {}
    MediaChannelParameterText(const MediaChannelParameterText&) = default;
    WString text;
};

struct MediaChannelParameterIcon : MediaChannelParameter {
    MediaChannelParameterIcon() : MediaChannelParameter(kParameterIcon) {}
    // nested is an owning raw pointer: a memberwise copy would leave two icons deleting the same
    // object.
    MediaChannelParameterIcon(const MediaChannelParameterIcon& other);
    // Deep assignment (the icon is also held by value in add-on announcements).
    MediaChannelParameterIcon& operator=(const MediaChannelParameterIcon& other);
    ~MediaChannelParameterIcon() override;

    AddonBytes image;
    MediaChannelParameter* nested = nullptr;  // owned
    uint32_t firstNumber = 0;
    uint32_t secondNumber = 0;
};

struct MediaChannelParameterReference : MediaChannelParameter {
    MediaChannelParameterReference() : MediaChannelParameter(kParameterReference) {}
    MediaChannelParameterReference(const MediaChannelParameterReference&) = default;
    WString text;  // name of another parameter of the add-on
};

struct MediaChannelParameterDisposition : MediaChannelParameter {
    MediaChannelParameterDisposition() : MediaChannelParameter(kParameterDisposition) {}
    // The defaulted copy hands over to ControlDisposition, which decides how its container and
    // layout records are duplicated.
    MediaChannelParameterDisposition(const MediaChannelParameterDisposition&) = default;
    ControlDisposition disposition;
};

struct MediaChannelParameterAudioEmbeddedFile : MediaChannelParameter {
    MediaChannelParameterAudioEmbeddedFile() : MediaChannelParameter(kParameterAudioEmbeddedFile) {}
    MediaChannelParameterAudioEmbeddedFile(const MediaChannelParameterAudioEmbeddedFile&) = default;
    AddonBytes data;
};

struct MediaChannelParameterAudioPredefinedFile : MediaChannelParameter {
    MediaChannelParameterAudioPredefinedFile() : MediaChannelParameter(kParameterAudioPredefinedFile) {}
    MediaChannelParameterAudioPredefinedFile(const MediaChannelParameterAudioPredefinedFile&) = default;
    uint32_t number = 0;
};

struct MediaChannelParameterAudioLocalReference : MediaChannelParameter {
    MediaChannelParameterAudioLocalReference() : MediaChannelParameter(kParameterAudioLocalReference) {}
    MediaChannelParameterAudioLocalReference(const MediaChannelParameterAudioLocalReference&) = default;
    WString text;
};

struct MediaChannelParameterControl : MediaChannelParameter {
    MediaChannelParameterControl() : MediaChannelParameter(kParameterControl) {}
    MediaChannelParameterControl(const MediaChannelParameterControl& other);
    ~MediaChannelParameterControl() override;

    MediaChannelControl* control = nullptr;  // owned
};

struct MediaChannelParameterUserInfo : MediaChannelParameter {
    MediaChannelParameterUserInfo() : MediaChannelParameter(kParameterUserInfo) {}
    MediaChannelParameterUserInfo(const MediaChannelParameterUserInfo&) = default;
    WString text;
    uint32_t number = 0;
};

struct MediaChannelParameterAction : MediaChannelParameter {
    MediaChannelParameterAction() : MediaChannelParameter(kParameterAction) {}
    MediaChannelParameterAction(const MediaChannelParameterAction& other);
    ~MediaChannelParameterAction() override;

    // The vector frees only its array of pointers, so deleting the actions is up to the
    // destructor.
    std::vector<MediaChannelAction*> actions;  // owned
};

struct MediaChannelParameterBinary : MediaChannelParameter {
    MediaChannelParameterBinary() : MediaChannelParameter(kParameterBinary) {}
    MediaChannelParameterBinary(const MediaChannelParameterBinary&) = default;
    AddonBytes data;
};

struct MediaChannelParameterArgument : MediaChannelParameter {
    MediaChannelParameterArgument() : MediaChannelParameter(kParameterArgument) {}
    MediaChannelParameterArgument(const MediaChannelParameterArgument& other);
    ~MediaChannelParameterArgument() override;

    MediaChannelParameter* nested = nullptr;  // owned
};
