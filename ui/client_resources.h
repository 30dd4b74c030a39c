#pragma once
// The program's own resources as the window system reads them (strings, soft-key bar records,
// menus, dialog templates): every language block of resources/, ready-made and read-only, so any
// thread may read them.
#include <map>

#include "platform/ui/resources.h"

namespace ui {

class ClientResources : public wnd::ResourceProvider {
public:
    ClientResources();
    // The one instance of the program; also made the window system's default provider by
    // InstallClientResources.
    static const ClientResources& Instance();

    bool GetString(wnd::UINT id, WString* out) const override;
    const std::vector<uint8_t>* GetRcData(wnd::UINT id) const override;
    const wnd::MenuTemplate* GetMenu(wnd::UINT id) const override;
    const wnd::DialogTemplate* GetDialog(wnd::UINT id) const override;

private:
    std::map<wnd::UINT, std::vector<uint8_t>> bars_;
    std::map<wnd::UINT, wnd::MenuTemplate> menus_;
    std::map<wnd::UINT, wnd::DialogTemplate> dialogs_;
};

// Makes the program's resources the window system's default (a null HINSTANCE) and returns them.
wnd::HINSTANCE InstallClientResources();

}  // namespace ui
