#pragma once
// The screen of one add-on page: an empty view whose content is the add-on's controls, placed
// by the view manager. The view gives them a frame, soft keys, the tab bar's "Go To" menu, the
// page caption and the key routing between the controls and the tab bar.
#include <cstdint>
#include <memory>

#include "addons/controls/control_host.h"
#include "ui/base_view.h"

class IAddOnViewsHost;
class CMediaChannelViewManager;
namespace ui {
class CStatusIcons;
}

class CMediaView : public ui::CBaseView, public CBaseViewPlaceHolder {
public:
    CMediaView(uint16_t channelId, IAddOnViewsHost& host, CMediaChannelViewManager& manager);
    ~CMediaView() override;

    [[nodiscard]] bool CreateView(WStringView title);

    // The caption row and the area in which the controls are laid out.
    static wnd::RECT CaptionRect();
    static wnd::RECT ViewArea();

    ui::CStatusIcons* GetStatusIcons() override { return statusIcons.get(); }
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool online) override;
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;

    wnd::HWND GetHostWindow() override { return Handle(); }
    wnd::HMENU GetMenu(uint32_t flags) override;
    void OnControlsChanged() override;
    uint16_t GetChannelId() override { return channelId; }

    // Command 110: the page closes and its tab goes.
    void Close();

    WString caption;
    uint16_t channelId;
    std::unique_ptr<ui::CStatusIcons> statusIcons;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void SetViewArea();
    bool RunMenuCommand(wnd::UINT id);
    void RemoveGoToMenu();

    IAddOnViewsHost& host_;
    CMediaChannelViewManager& manager_;
    bool menuOpen_ = false;  // an Options menu is up
};
