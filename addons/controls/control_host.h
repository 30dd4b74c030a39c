#pragma once
// The host of add-on controls: a view that keeps its controls in focus order, knows the active
// one, rings it with a one-pixel selection frame, builds the menus of its commands and hands out
// menu command ids.
#include <cstdint>
#include <memory>
#include <vector>

#include "addon_model/commands.h"
#include "platform/ui/window.h"

class CIdMapper;
class IParameterLookup;

class CMediaBaseControl;
class IViewPlaceHolder;

// Where a control asks to go (built from its disposition).
struct ContainerRequest {
    uint32_t target = 3;  // 1 the buddies view, 2 a chat view, 3 the add-on's page
    uint16_t channel = 0;
    WString peer;
    uint16_t service = 0;
    bool flag = false;
    bool hidden = false;
};

// The add-on view manager as hosts and controls reach it.
class IMediaChannelEventHandler {
public:
    virtual ~IMediaChannelEventHandler() = default;
    virtual void RunCommand(uint16_t channel, const MediaChannelCommand& command) = 0;
    virtual bool SetControlVisible(uint16_t channel, WStringView name, bool visible) = 0;
    virtual void ActivateControl(uint16_t channel, WStringView name) = 0;
    virtual void ShowControlMenuFor(uint16_t channel, WStringView name) = 0;
    virtual IViewPlaceHolder* GetContainerHost(const ContainerRequest& request) = 0;
    // The add-on's own commands (lent).
    virtual void GetChannelCommands(uint16_t channel, MediaChannelCommandList& out) = 0;
    // The add-ons' parameters, through which control texts resolve; null when there are none.
    virtual IParameterLookup* ParameterLookup() { return nullptr; }
};

class IViewPlaceHolder {
public:
    virtual ~IViewPlaceHolder() = default;
    virtual void AddControl(CMediaBaseControl* control, bool chatFlag) = 0;
    virtual void RemoveControl(WStringView name, const uint32_t* channel, int mode) = 0;
    virtual void RemoveAllControls() = 0;
    virtual CMediaBaseControl* GetActiveControl() = 0;
    virtual wnd::HWND GetHostWindow() = 0;
    virtual void GetClientArea(int* x, int* y, int* width, int* height, bool chatFlag) = 0;
    virtual void ReleaseCommandIds(CMediaBaseControl* control) = 0;
    virtual uint32_t AllocateCommandId(CMediaBaseControl* control) = 0;
    virtual wnd::HMENU GetMenu(uint32_t flags) = 0;
    virtual CMediaBaseControl* FindControl(const uint32_t* channel, WStringView name) = 0;
    virtual IMediaChannelEventHandler* GetEventHandler() = 0;
    virtual void ActivateControl(WStringView name) = 0;
    virtual void ShowControlMenuFor(WStringView name) = 0;
    virtual void SetControlVisible(WStringView name, bool visible) = 0;
    virtual void RebuildMenus() = 0;
    virtual void UpdateSelectionFrame() = 0;
};

// Removal modes of RemoveControl.
inline constexpr int kRemoveDestroy = 1, kRemoveHide = 2, kRemoveDetach = 3;
inline constexpr uint32_t kFirstMenuCommandId = 1000;
inline constexpr size_t kMaxMenuCommandIds = 1000;

// The black ring around the active control: a child window shaped to a one-pixel ring.
class CMCSelectionWindow : public wnd::WindowObject {
public:
    ~CMCSelectionWindow() override;
    [[nodiscard]] bool CreateFrame(wnd::HWND parent);

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;
};

class CBaseViewPlaceHolder : public IViewPlaceHolder {
public:
    CBaseViewPlaceHolder();
    ~CBaseViewPlaceHolder() override;

    void AddControl(CMediaBaseControl* control, bool chatFlag) override;
    void RemoveControl(WStringView name, const uint32_t* channel, int mode) override;
    void RemoveAllControls() override;
    CMediaBaseControl* GetActiveControl() override { return activeControl; }
    void GetClientArea(int* x, int* y, int* width, int* height, bool chatFlag) override;
    void ReleaseCommandIds(CMediaBaseControl* control) override;
    uint32_t AllocateCommandId(CMediaBaseControl* control) override;
    CMediaBaseControl* FindControl(const uint32_t* channel, WStringView name) override;
    IMediaChannelEventHandler* GetEventHandler() override { return eventHandler; }
    void ActivateControl(WStringView name) override;
    void ShowControlMenuFor(WStringView name) override;
    void SetControlVisible(WStringView name, bool visible) override;
    void RebuildMenus() override;
    void UpdateSelectionFrame() override;

    virtual bool SetActiveControl(CMediaBaseControl* control);
    virtual void RemoveChannelControls(uint16_t channel);
    virtual void Refresh();
    virtual bool MoveFocus(bool forward);
    virtual void OnControlsChanged() = 0;
    virtual uint16_t GetChannelId() { return 0; }

    void ShowControlMenu();
    int GetControlsBottom() const;
    bool IsSelectable(const CMediaBaseControl* control) const;

    IMediaChannelEventHandler* eventHandler = nullptr;
    // One reference on the process-wide name mapper, which renames a control that a newer one of
    // the same name replaces (so the old name translates back).
    CIdMapper* idMapper;
    int clientX = 0, clientY = 0, clientWidth = 0, clientHeight = 0;
    std::vector<CMediaBaseControl*> controls;
    struct CommandIdEntry {
        CMediaBaseControl* control;
        uint32_t id;
    };
    std::vector<CommandIdEntry> commandIds;
    CMediaBaseControl* activeControl = nullptr;
    wnd::HMENU popupMenu = nullptr;
    std::unique_ptr<CMCSelectionWindow> selectionFrame;

private:
    void SortControls();
    void ActivateFirstAfterRemoval();
    bool inRebuild_ = false;
};
