#pragma once
// Where the window system finds resources: strings, soft-key bar blobs (RCDATA), menus and dialog
// templates, by number. The resources library implements ResourceProvider (or fills a
// MemoryResources); an HINSTANCE is a pointer to a provider.
//
// Soft-key bar RCDATA (little-endian 16-bit words): menu id (0xFFFF none), button count, then per
// button: image index, command, state (4 enabled), style (0x10 plain, 0x18 drop-down; 1 separator),
// string id, 0, popup index in the menu (0xFFFF none).
#include <cstdint>
#include <map>
#include <vector>

#include "platform/ui/types.h"

namespace wnd {

struct MenuItemTemplate {
    UINT flags = 0;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED (menu.h)
    UINT id = 0;
    WString text;
    std::vector<MenuItemTemplate> items;  // a popup's items
};
struct MenuTemplate {
    std::vector<MenuItemTemplate> items;  // usually popups: the bar's drop-down menus by index
};

struct DialogItemTemplate {
    WString className;  // "STATIC", "EDIT", "BUTTON", ...
    WString text;
    int id = 0;
    DWORD style = 0;  // WS_CHILD is added
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};
struct DialogTemplate {
    DWORD style = 0;
    WString caption;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    WString fontFace;                  // any face maps to the default font chain
    int fontSize = 8;                  // points
    std::vector<DialogItemTemplate> items;
};

class ResourceProvider {
public:
    virtual ~ResourceProvider() = default;
    virtual bool GetString(UINT id, WString* out) const = 0;
    virtual const std::vector<uint8_t>* GetRcData(UINT id) const = 0;
    virtual const MenuTemplate* GetMenu(UINT id) const = 0;
    virtual const DialogTemplate* GetDialog(UINT id) const = 0;
    // Raw bytes of another resource type (for example images of type "GIF"); null when missing.
    virtual const std::vector<uint8_t>* GetData(WStringView type, UINT id) const {
        (void)type;
        (void)id;
        return nullptr;
    }
};

// A provider filled in code (tests, or a library that loads its files into it). Immutable once
// in use: reading from several threads is safe.
class MemoryResources : public ResourceProvider {
public:
    void AddString(UINT id, WString text) { strings_[id] = std::move(text); }
    void AddRcData(UINT id, std::vector<uint8_t> data) { rcdata_[id] = std::move(data); }
    void AddMenu(UINT id, MenuTemplate menu) { menus_[id] = std::move(menu); }
    void AddDialog(UINT id, DialogTemplate dialog) { dialogs_[id] = std::move(dialog); }
    void AddData(WStringView type, UINT id, std::vector<uint8_t> data) { data_[{WString(type), id}] = std::move(data); }
    bool GetString(UINT id, WString* out) const override;
    const std::vector<uint8_t>* GetRcData(UINT id) const override;
    const MenuTemplate* GetMenu(UINT id) const override;
    const DialogTemplate* GetDialog(UINT id) const override;
    const std::vector<uint8_t>* GetData(WStringView type, UINT id) const override;

private:
    std::map<std::pair<WString, UINT>, std::vector<uint8_t>> data_;
    std::map<UINT, WString> strings_;
    std::map<UINT, std::vector<uint8_t>> rcdata_;
    std::map<UINT, MenuTemplate> menus_;
    std::map<UINT, DialogTemplate> dialogs_;
};

// The default provider for a null HINSTANCE (the program's own resources).
void SetDefaultResources(HINSTANCE resources);
HINSTANCE GetDefaultResources();

// The string, or 0 / "" when it is missing. The buffer form copies at most size - 1 characters.
int LoadString(HINSTANCE instance, UINT id, WChar* buffer, int size);
WString LoadString(HINSTANCE instance, UINT id);
// A menu built from the template (its items are the popups). Null when missing.
HMENU LoadMenu(HINSTANCE instance, UINT id);

}  // namespace wnd
