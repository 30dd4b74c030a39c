#pragma once
// An add-on picture that runs its commands when tapped, and the windowless control that puts an
// add-on's commands into a menu of its host and takes them out again.
#include <memory>
#include <vector>

#include "addons/controls/base_control.h"
#include "addons/controls/control_downloads.h"

class CMCImageControl : public wnd::WindowObject, public CMediaBaseControl, public ui::IGuiThreadHandler {
public:
    explicit CMCImageControl(const TCreationParameters& parameters);
    ~CMCImageControl() override;

    void AssignModel(const MediaChannelControl& model) override;
    void Scroll(int dy) override;
    void Reparent() override;
    void SetFocus(bool) override {}
    bool HandleKey(wnd::UINT) override { return false; }
    bool CanBeActive() override;
    void Hide() override;
    void GetCommands(MediaChannelCommandList& out) override;
    void Create() override;
    void Destroy() override { delete this; }

    void Run(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

    wnd::RECT picture{};
    std::unique_ptr<ui::CMCImage> image;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void OnPictureArrived(const WString& path, bool success);
    void Paint();
    CControlDownloads downloads_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class CMCMenuControl : public CMediaBaseControl {
public:
    struct ItemRecord {
        uint32_t commandId = 0;
        uint32_t channelId = 0;
        MediaChannelCommand* command = nullptr;  // owned copy
        uint32_t flags = 0;
    };
    explicit CMCMenuControl(const TCreationParameters& parameters) : CMediaBaseControl(parameters) {}
    ~CMCMenuControl() override;

    void AssignModel(const MediaChannelControl&) override {}
    void Scroll(int) override {}
    void Reparent() override { Create(); }
    void SetFocus(bool) override {}
    bool HandleKey(wnd::UINT) override { return false; }
    bool CanBeActive() override { return false; }
    void Hide() override;
    void GetCommands(MediaChannelCommandList& out) override;
    void Create() override;
    void Destroy() override;

    std::vector<std::unique_ptr<ItemRecord>> items;

private:
    void RemoveItems();
};

// Runs the add-on command that a menu control put behind the item id of the menu, through the
// host's event handler; false when the item carries no add-on command.
[[nodiscard]] bool RunMenuItemCommand(IViewPlaceHolder& host, wnd::HMENU menu, wnd::UINT id);
