/*
 * Gives the controls and list items their deep copies and the matching release. A copy constructor
 * takes the plain fields over, then clones the owned parameters, commands, items and buttons; the
 * destructor deletes the same members. A new owned member therefore needs a line in both.
 * Parameters go through CloneMediaChannelParameter, which picks the class and counts depth, so a
 * child nested too deep becomes null in an otherwise complete copy.
 */
#include "addon_model/controls.h"

#include "addon_model/clone.h"

namespace {

// Overwrites the slots without deleting, so the destination must not own anything yet; in a copy
// constructor the arrays have just been set to null. The shared N makes arrays of different
// lengths a compile error, and each result keeps the index of its source.
template <size_t N>
void CloneAll(MediaChannelParameter* (&destination)[N], MediaChannelParameter* const (&source)[N]) {
    for (size_t i = 0; i < N; ++i) destination[i] = CloneMediaChannelParameter(source[i]);
}

template <size_t N>
void DeleteAll(MediaChannelParameter* (&parameters)[N]) {
    // Deleting null does nothing, so partly filled arrays need no test.
    for (auto*& parameter : parameters) {
        delete parameter;
        parameter = nullptr;
    }
}

// Copies a list of items of one class; a null item stays null.
template <typename Item>
void CopyItems(const std::vector<Item*>& source, std::vector<Item*>& destination) {
    // Appends without clearing, so the destination has to be empty. Items are built directly and
    // take no depth level: for a list cloned at level 1, the parameters of its items are at level
    // 2.
    destination.reserve(source.size());
    for (const Item* item : source) destination.push_back(item ? new Item(*item) : nullptr);
}

}  // namespace

// Derived copy constructors have to name this base explicitly. Left out, the default constructor
// would run, and the copy would have type 0 and lose the source's name and disposition.
MediaChannelControl::MediaChannelControl(const MediaChannelControl& other)
    : type(other.type), name(other.name), disposition(other.disposition) {}

MediaChannelControl::~MediaChannelControl() = default;

MediaChannelCommandList* MediaChannelControl::GetCommands() { return nullptr; }

IBaseListItem::~IBaseListItem() = default;

MediaChannelControlText::MediaChannelControlText(const MediaChannelControlText& other)
    : MediaChannelControl(other), IBaseListItem(other) {
    CloneAll(parameters, other.parameters);
    CopyCommandList(other.commands, commands);
}

MediaChannelControlText::~MediaChannelControlText() {
    DeleteAll(parameters);
    DeletePointerRange(commands);
}

// An item has no type code; its class is fixed by the list that holds it.
MediaChannelIconListItem::MediaChannelIconListItem(const MediaChannelIconListItem& other) : IBaseListItem(other) {
    CloneAll(parameters, other.parameters);
    CopyCommandList(other.commands, commands);
}

MediaChannelIconListItem::~MediaChannelIconListItem() {
    DeleteAll(parameters);
    DeletePointerRange(commands);
}

MediaChannelIconListItemEx::MediaChannelIconListItemEx(const MediaChannelIconListItemEx& other) : IBaseListItem(other) {
    CloneAll(parameters, other.parameters);
    CopyCommandList(other.commands, commands);
}

MediaChannelIconListItemEx::~MediaChannelIconListItemEx() {
    DeleteAll(parameters);
    DeletePointerRange(commands);
}

MediaChannelControlList::MediaChannelControlList(const MediaChannelControlList& other)
    : MediaChannelControl(other), flag(other.flag) {
    CopyItems(other.items, items);
}

// Each item's destructor frees its own parameters and commands, so deleting the items is enough
// here.
MediaChannelControlList::~MediaChannelControlList() { DeletePointerRange(items); }

MediaChannelControlIconList::MediaChannelControlIconList(const MediaChannelControlIconList& other)
    : MediaChannelControl(other), flag(other.flag) {
    CopyItems(other.items, items);
}

MediaChannelControlIconList::~MediaChannelControlIconList() { DeletePointerRange(items); }

MediaChannelControlImage::MediaChannelControlImage(const MediaChannelControlImage& other)
    : MediaChannelControl(other), parameter(CloneMediaChannelParameter(other.parameter)) {
    CopyCommandList(other.commands, commands);
}

MediaChannelControlImage::~MediaChannelControlImage() {
    delete parameter;
    DeletePointerRange(commands);
}

MediaChannelControlFileOpenDlg::MediaChannelControlFileOpenDlg(const MediaChannelControlFileOpenDlg& other)
    : MediaChannelControl(other) {
    CloneAll(parameters, other.parameters);
    // A missing button stays null in its slot, so a second button without a first is still at
    // index 1.
    for (int i = 0; i < 2; ++i) buttons[i] = other.buttons[i] ? new ButtonStructure(*other.buttons[i]) : nullptr;
    CopyCommandList(other.commands, commands);
}

MediaChannelControlFileOpenDlg::~MediaChannelControlFileOpenDlg() {
    DeleteAll(parameters);
    for (auto*& button : buttons) {
        delete button;
        button = nullptr;
    }
    DeletePointerRange(commands);
}

MediaChannelControlProgressBar::MediaChannelControlProgressBar(const MediaChannelControlProgressBar& other)
    : MediaChannelControl(other) {
    // The slot count comes from the array's type, so resizing the field in the class needs no
    // change here.
    CloneAll(parameters, other.parameters);
    CopyCommandList(other.commands, commands);
}

MediaChannelControlProgressBar::~MediaChannelControlProgressBar() {
    DeleteAll(parameters);
    DeletePointerRange(commands);
}

MediaChannelControlDialog::MediaChannelControlDialog(const MediaChannelControlDialog& other)
    : MediaChannelControl(other) {
    CloneAll(parameters, other.parameters);
    CopyCommandList(other.commands, commands);
}

MediaChannelControlDialog::~MediaChannelControlDialog() {
    DeleteAll(parameters);
    DeletePointerRange(commands);
}

// A null parameter in the copy can mean that the source had none or that the clone was refused.
MediaChannelControlMenu::MediaChannelControlMenu(const MediaChannelControlMenu& other)
    : MediaChannelControl(other), number(other.number), parameter(CloneMediaChannelParameter(other.parameter)) {
    CopyCommandList(other.commands, commands);
}

MediaChannelControlMenu::~MediaChannelControlMenu() {
    delete parameter;
    DeletePointerRange(commands);
}

MediaChannelControlBrowser::MediaChannelControlBrowser(const MediaChannelControlBrowser& other)
    : MediaChannelControl(other), flag(other.flag) {
    CloneAll(parameters, other.parameters);
    CopyCommandList(other.commands, commands);
}

MediaChannelControlBrowser::~MediaChannelControlBrowser() {
    DeleteAll(parameters);
    DeletePointerRange(commands);
}

MediaChannelControlIconListEx::MediaChannelControlIconListEx(const MediaChannelControlIconListEx& other)
    : MediaChannelControl(other), flag(other.flag) {
    CopyItems(other.items, items);
}

MediaChannelControlIconListEx::~MediaChannelControlIconListEx() { DeletePointerRange(items); }

MediaChannelControlAudio::MediaChannelControlAudio(const MediaChannelControlAudio& other)
    : MediaChannelControl(other), parameter(CloneMediaChannelParameter(other.parameter)) {}

// The parameter is the only object this class adds; the disposition's records are freed with the
// base.
MediaChannelControlAudio::~MediaChannelControlAudio() { delete parameter; }
