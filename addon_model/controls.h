/*
 * Describes controls as trees of owned objects: a control holds parameters and commands, or items
 * that hold both, and the holder's destructor frees them. The default constructor of a concrete
 * control sets its type code, which the clone functions switch on and then check against the real
 * class. Code with only a base pointer asks GetCommands for the commands, and list items offer the
 * same call through an interface of their own. Pointers from these getters stay owned by the
 * object. Controls cannot be assigned, so copies are made by construction or cloning.
 */
#pragma once
// Descriptions of add-on user-interface controls. The type code selects the class; codes 0 and 1
// share the text control.
#include <cstdint>
#include <vector>

#include "addon_model/commands.h"
#include "addon_model/disposition.h"
#include "addon_model/parameters.h"

// A value added here also needs a case in CloneMediaChannelControl, or controls of that kind clone
// to null.
enum MediaChannelControlType : uint32_t {
    kControlText = 0,
    kControlText1 = 1,
    kControlList = 2,
    kControlIconList = 3,
    kControlImage = 4,
    kControlFileOpenDlg = 5,
    kControlProgressBar = 6,
    kControlDialog = 7,
    kControlMenu = 8,
    kControlBrowser = 9,
    kControlIconListEx = 10,
    kControlAudio = 11,
    // One past the highest code, so it serves as an exclusive upper limit. The 12 codes below it
    // stand for 11 classes.
    kControlTypeCount = 12,
};

// A plain object of this base has type 0 without being a text control, so cloning it gives null.
class MediaChannelControl {
public:
    MediaChannelControl() = default;
    explicit MediaChannelControl(uint32_t code) : type(code) {}
    MediaChannelControl(const MediaChannelControl& other);  // type, name and a deep copy of the disposition
    MediaChannelControl& operator=(const MediaChannelControl&) = delete;
    // Virtual because owners delete controls through a pointer to this base.
    virtual ~MediaChannelControl();
    // The control's command list, or null for kinds whose commands are not offered this way.
    virtual MediaChannelCommandList* GetCommands();

    // Has to stay in step with the class: setting another kind's code makes the clone null. Codes
    // 0 and 1 are the exception, as both mean the text control.
    uint32_t type = 0;
    WString name;
    ControlDisposition disposition;
};

using MediaChannelControlVector = std::vector<MediaChannelControl*>;

// An item of a list control.
class IBaseListItem {
public:
    virtual ~IBaseListItem();
    // Gives the final slot of the item's array, at index 1, 2 or 3 depending on the class. It may
    // be null, and the item keeps ownership.
    virtual MediaChannelParameter* GetLastParameter() = 0;
    virtual MediaChannelCommandList* GetCommands() = 0;
};

// Serves both as a control and as an item of a plain list. Its one GetCommands overrides the
// function of both bases, so a pointer to either gives the same list. The two base parts lie at
// different addresses, so convert between them with C++ casts, not by reinterpreting the pointer.
struct MediaChannelControlText : MediaChannelControl, IBaseListItem {
    MediaChannelControlText() : MediaChannelControl(kControlText) {}
    MediaChannelControlText(const MediaChannelControlText& other);
    ~MediaChannelControlText() override;
    MediaChannelCommandList* GetCommands() override { return &commands; }
    MediaChannelParameter* GetLastParameter() override { return parameters[1]; }

    MediaChannelParameter* parameters[2] = {};  // owned; the second is the item id of a list item
    MediaChannelCommandList commands;
};

// Not a control: it has no type, name or disposition, and exists as an entry of an icon list.
struct MediaChannelIconListItem : IBaseListItem {
    MediaChannelIconListItem() = default;
    MediaChannelIconListItem(const MediaChannelIconListItem& other);
    MediaChannelIconListItem& operator=(const MediaChannelIconListItem&) = delete;
    ~MediaChannelIconListItem() override;
    MediaChannelParameter* GetLastParameter() override { return parameters[2]; }
    MediaChannelCommandList* GetCommands() override { return &commands; }

    MediaChannelParameter* parameters[3] = {};  // owned
    MediaChannelCommandList commands;
};

// Has one slot more than the plain icon item, so its last parameter is at index 3. The two classes
// share just the interface, and neither can stand in for the other in a list.
struct MediaChannelIconListItemEx : IBaseListItem {
    MediaChannelIconListItemEx() = default;
    MediaChannelIconListItemEx(const MediaChannelIconListItemEx& other);
    MediaChannelIconListItemEx& operator=(const MediaChannelIconListItemEx&) = delete;
    ~MediaChannelIconListItemEx() override;
    MediaChannelParameter* GetLastParameter() override { return parameters[3]; }
    MediaChannelCommandList* GetCommands() override { return &commands; }

    MediaChannelParameter* parameters[4] = {};  // owned
    MediaChannelCommandList commands;
};

// Commands belong to the items, so GetCommands on the list itself gives null. Copying keeps null
// entries, so test an entry before using it.
struct MediaChannelControlList : MediaChannelControl {
    MediaChannelControlList() : MediaChannelControl(kControlList) {}
    MediaChannelControlList(const MediaChannelControlList& other);
    ~MediaChannelControlList() override;

    bool flag = false;
    std::vector<MediaChannelControlText*> items;  // owned
};

struct MediaChannelControlIconList : MediaChannelControl {
    MediaChannelControlIconList() : MediaChannelControl(kControlIconList) {}
    MediaChannelControlIconList(const MediaChannelControlIconList& other);
    ~MediaChannelControlIconList() override;

    bool flag = false;
    std::vector<MediaChannelIconListItem*> items;  // owned
};

struct MediaChannelControlImage : MediaChannelControl {
    MediaChannelControlImage() : MediaChannelControl(kControlImage) {}
    MediaChannelControlImage(const MediaChannelControlImage& other);
    ~MediaChannelControlImage() override;
    MediaChannelCommandList* GetCommands() override { return &commands; }

    MediaChannelParameter* parameter = nullptr;  // owned
    MediaChannelCommandList commands;
};

// GetCommands is not overridden: a caller with a base pointer gets null even when commands is
// filled, and has to cast to this class. The buttons carry separate command lists of their own.
struct MediaChannelControlFileOpenDlg : MediaChannelControl {
    MediaChannelControlFileOpenDlg() : MediaChannelControl(kControlFileOpenDlg) {}
    MediaChannelControlFileOpenDlg(const MediaChannelControlFileOpenDlg& other);
    ~MediaChannelControlFileOpenDlg() override;

    MediaChannelParameter* parameters[4] = {};  // owned
    ButtonStructure* buttons[2] = {};           // owned, may be null
    MediaChannelCommandList commands;
};

struct MediaChannelControlProgressBar : MediaChannelControl {
    MediaChannelControlProgressBar() : MediaChannelControl(kControlProgressBar) {}
    MediaChannelControlProgressBar(const MediaChannelControlProgressBar& other);
    ~MediaChannelControlProgressBar() override;
    MediaChannelCommandList* GetCommands() override { return &commands; }

    MediaChannelParameter* parameters[8] = {};  // owned
    MediaChannelCommandList commands;
};

// Here too GetCommands gives null, so the commands have to be read from the field.
struct MediaChannelControlDialog : MediaChannelControl {
    MediaChannelControlDialog() : MediaChannelControl(kControlDialog) {}
    MediaChannelControlDialog(const MediaChannelControlDialog& other);
    ~MediaChannelControlDialog() override;

    MediaChannelParameter* parameters[2] = {};  // owned: title, text
    MediaChannelCommandList commands;           // its buttons
};

// Unlike the two dialog kinds, a menu does offer its commands through GetCommands.
struct MediaChannelControlMenu : MediaChannelControl {
    MediaChannelControlMenu() : MediaChannelControl(kControlMenu) {}
    MediaChannelControlMenu(const MediaChannelControlMenu& other);
    ~MediaChannelControlMenu() override;
    MediaChannelCommandList* GetCommands() override { return &commands; }

    uint32_t number = 0;
    MediaChannelParameter* parameter = nullptr;  // owned, may be null
    MediaChannelCommandList commands;
};

struct MediaChannelControlBrowser : MediaChannelControl {
    MediaChannelControlBrowser() : MediaChannelControl(kControlBrowser) {}
    MediaChannelControlBrowser(const MediaChannelControlBrowser& other);
    ~MediaChannelControlBrowser() override;
    MediaChannelCommandList* GetCommands() override { return &commands; }

    MediaChannelParameter* parameters[2] = {};  // owned: the content and a second text
    bool flag = false;                          // set: the content is a URL
    MediaChannelCommandList commands;
};

// Differs from the control of code 3 in its item class, which has four slots instead of three;
// GetCommands gives null here as well.
struct MediaChannelControlIconListEx : MediaChannelControl {
    MediaChannelControlIconListEx() : MediaChannelControl(kControlIconListEx) {}
    MediaChannelControlIconListEx(const MediaChannelControlIconListEx& other);
    ~MediaChannelControlIconListEx() override;

    bool flag = false;
    std::vector<MediaChannelIconListItemEx*> items;  // owned
};

// Has no command list at all, so the null from the inherited GetCommands hides nothing.
struct MediaChannelControlAudio : MediaChannelControl {
    MediaChannelControlAudio() : MediaChannelControl(kControlAudio) {}
    MediaChannelControlAudio(const MediaChannelControlAudio& other);
    ~MediaChannelControlAudio() override;

    MediaChannelParameter* parameter = nullptr;  // owned
};
