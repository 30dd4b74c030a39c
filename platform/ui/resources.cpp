// Resource lookup: strings, menus from templates, the in-memory provider.
#include <algorithm>

#include "platform/ui/menu.h"
#include "platform/ui/resources.h"

namespace wnd {

namespace {
// Used when a caller passes a null HINSTANCE. Only the pointer is kept, so the provider must
// outlive its use here.
HINSTANCE g_default = nullptr;

HINSTANCE Pick(HINSTANCE instance) { return instance ? instance : g_default; }

// Works depth first: a submenu is filled before it is attached to its parent. The separator flag
// is tested first and wins over the popup flag.
void Fill(HMENU menu, const std::vector<MenuItemTemplate>& items) {
    for (const MenuItemTemplate& it : items) {
        if (it.flags & MF_SEPARATOR) {
            AppendMenu(menu, MF_SEPARATOR, 0, u"");
        } else if (it.flags & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            Fill(sub, it.items);
            // For a popup the id argument carries the submenu handle, so the template's own id is
            // not used.
            AppendMenu(menu, (it.flags & ~MF_BYPOSITION) | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), it.text);
            // The parent holds the submenu now; its own handle is not needed.
            DestroyMenu(sub);
        } else {
            // Only these three state flags pass from the template to an ordinary item.
            AppendMenu(menu, it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED), it.id, it.text);
        }
    }
}
}  // namespace

bool MemoryResources::GetString(UINT id, WString* out) const {
    auto it = strings_.find(id);
    // A miss leaves *out untouched; LoadString depends on this to return its empty string.
    if (it == strings_.end()) return false;
    *out = it->second;
    return true;
}

const std::vector<uint8_t>* MemoryResources::GetRcData(UINT id) const {
    auto it = rcdata_.find(id);
    // The pointer refers to the map's own entry. Adding other ids does not move it, but adding the
    // same id again replaces the bytes behind it.
    return it == rcdata_.end() ? nullptr : &it->second;
}

const MenuTemplate* MemoryResources::GetMenu(UINT id) const {
    auto it = menus_.find(id);
    return it == menus_.end() ? nullptr : &it->second;
}

const DialogTemplate* MemoryResources::GetDialog(UINT id) const {
    auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : &it->second;
}

const std::vector<uint8_t>* MemoryResources::GetData(WStringView type, UINT id) const {
    auto it = data_.find({WString(type), id});
    return it == data_.end() ? nullptr : &it->second;
}

void SetDefaultResources(HINSTANCE resources) { g_default = resources; }
HINSTANCE GetDefaultResources() { return g_default; }

WString LoadString(HINSTANCE instance, UINT id) {
    WString s;
    if (HINSTANCE r = Pick(instance)) r->GetString(id, &s);
    return s;
}

int LoadString(HINSTANCE instance, UINT id, WChar* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    WString s = LoadString(instance, id);
    // One place is kept for the terminator: "Hello" with size 4 stores "Hel" and a zero, and
    // returns 3. A missing string stores just the zero and returns 0.
    int n = std::min<int>(int(s.size()), size - 1);
    std::copy_n(s.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

HMENU LoadMenu(HINSTANCE instance, UINT id) {
    HINSTANCE r = Pick(instance);
    // With neither an instance nor a default provider, this ends in the same null result as an
    // unknown id.
    const MenuTemplate* t = r ? r->GetMenu(id) : nullptr;
    if (!t) return nullptr;
    HMENU menu = CreateMenu();
    Fill(menu, t->items);
    return menu;
}

}  // namespace wnd
