/*
 * Converts the menus, soft-key bars and dialogs of every language into the window layer's formats
 * once, on first use, and then serves them by id. The constructor fills three maps keyed by base
 * id plus language offset, and the getters only look up in them. Strings are not copied into a map
 * but found in the client string table at each request.
 */
#include "ui/client_resources.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "resources/language.h"
#include "resources/layouts.h"
#include "resources/strings.h"

namespace ui {
namespace {

// Calls itself for submenus and ends at items without children. A separator wins over a popup when
// an item is marked as both.
std::vector<wnd::MenuItemTemplate> ToTemplates(const std::vector<res::MenuItem>& items) {
    std::vector<wnd::MenuItemTemplate> out;
    for (const res::MenuItem& item : items) {
        wnd::MenuItemTemplate t;
        t.flags = item.separator ? wnd::MF_SEPARATOR : item.popup ? wnd::MF_POPUP : wnd::MF_STRING;
        t.id = item.command;
        t.text = item.text;
        t.items = ToTemplates(item.items);
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

ClientResources::ClientResources() {
    for (int l = 0; l < res::kLanguageCount; ++l) {
        // Language 0 has offset 0 and so keeps the base ids; language 2 adds twice kLanguageStep.
        const uint32_t offset = res::kLanguageStep * static_cast<uint32_t>(l);
        for (uint16_t base : res::SoftKeyBarIds())
            if (auto bar = res::FindSoftKeyBar(base + offset)) bars_[base + offset] = res::EncodeSoftKeyBar(*bar);
        for (uint32_t base : res::MenuIds())
            if (auto menu = res::FindMenu(base + offset)) menus_[base + offset].items = ToTemplates(menu->items);
        for (uint32_t base : res::DialogIds()) {
            auto dialog = res::FindDialog(base + offset);
            if (!dialog) continue;
            // Indexing creates the entry, so it comes after the null check: a dialog a language
            // lacks must stay absent for GetDialog to return null.
            wnd::DialogTemplate& t = dialogs_[base + offset];
            t.style = wnd::WS_POPUP | wnd::DS_SETFONT;
            t.caption = dialog->caption;
            t.cx = dialog->cx;
            t.cy = dialog->cy;
            t.fontFace = WString(dialog->fontFace.begin(), dialog->fontFace.end());
            t.fontSize = dialog->pointSize;
            for (const auto& control : dialog->controls) {
                wnd::DialogItemTemplate item;
                // Every control becomes a static text; only its alignment varies.
                item.className = u"STATIC";
                item.text = control.text;
                item.id = control.id;
                item.style = wnd::WS_VISIBLE | (control.centred ? wnd::SS_CENTER : wnd::SS_LEFT);
                item.x = control.x;
                item.y = control.y;
                item.cx = control.cx;
                item.cy = control.cy;
                t.items.push_back(std::move(item));
            }
        }
    }
}

const ClientResources& ClientResources::Instance() {
    static const ClientResources resources;
    return resources;
}

// Leaves *out as it was when the id is unknown.
bool ClientResources::GetString(wnd::UINT id, WString* out) const {
    const WString* text = res::StringTable::Client().Find(id);
    if (!text) return false;
    *out = *text;
    return true;
}

// The pointer stays valid for as long as this object, because no map changes after the
// constructor.
const std::vector<uint8_t>* ClientResources::GetRcData(wnd::UINT id) const {
    auto it = bars_.find(id);
    return it == bars_.end() ? nullptr : &it->second;
}

const wnd::MenuTemplate* ClientResources::GetMenu(wnd::UINT id) const {
    auto it = menus_.find(id);
    return it == menus_.end() ? nullptr : &it->second;
}

const wnd::DialogTemplate* ClientResources::GetDialog(wnd::UINT id) const {
    auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : &it->second;
}

wnd::HINSTANCE InstallClientResources() {
    // The cast only fits the pointer to the handle type; the lookups are const and write nothing.
    auto* instance = const_cast<ClientResources*>(&ClientResources::Instance());
    wnd::SetDefaultResources(instance);
    return instance;
}

}  // namespace ui
