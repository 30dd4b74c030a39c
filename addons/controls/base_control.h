#pragma once
// The live side of an add-on control: the factory that makes one from its model, the base class
// every control shares, and its placement in the host's client area.
#include <cstdint>

#include "addon_model/controls.h"
#include "addons/controls/control_host.h"

struct TCreationParameters {
    TCreationParameters() = default;
    TCreationParameters(const TCreationParameters&) = delete;
    TCreationParameters& operator=(const TCreationParameters&) = delete;
    virtual ~TCreationParameters() { delete model; }
    MediaChannelControl* model = nullptr;  // owned
    IViewPlaceHolder* host = nullptr;
    uint16_t channel = 0xFFFF;
    uintptr_t extra = 4;  // menu flags for menus, the downloader for the others
};

// Menu flags (extra of menu controls).
inline constexpr uint32_t kMenuSoftKey = 0x07, kMenuPopup = 0x08, kMenuAtNine = 0x10, kMenuAtIndex = 0x20;

class CMediaBaseControl {
public:
    explicit CMediaBaseControl(const TCreationParameters& parameters);
    CMediaBaseControl(const CMediaBaseControl&) = delete;
    CMediaBaseControl& operator=(const CMediaBaseControl&) = delete;
    virtual ~CMediaBaseControl();

    virtual CMediaBaseControl* Duplicate(WStringView name, const ControlDisposition* disposition);
    virtual void AssignModel(const MediaChannelControl& model) = 0;
    virtual void Scroll(int dy) = 0;
    virtual void Reparent() = 0;
    virtual void SetFocus(bool on) = 0;
    virtual bool HandleKey(wnd::UINT vk) = 0;
    // After HandleKey did not take a key: true when the key belongs to the window that has the
    // focus inside the control (an edit field), so the host leaves it to that window.
    virtual bool KeyLeftToFocus() const { return false; }
    virtual bool HandleChar(WChar) { return false; }
    virtual bool CanBeActive() = 0;
    virtual bool IsListControl() { return false; }
    virtual bool WantsWideFrame() { return false; }
    virtual void Show();
    virtual void Hide() {}
    virtual void GetCommands(MediaChannelCommandList& out) = 0;
    virtual void Create() = 0;
    virtual void Destroy() = 0;

    // Moves the control to another container (the executor's set-disposition action).
    void SetDisposition(const ControlDisposition& disposition);
    const WString& Name() const { return model->name; }
    // A parameter's text as the add-on's parameters resolve it (references followed, arguments
    // opened); a text parameter's own text while the control has no host that knows them.
    WString ResolveText(const MediaChannelParameter* parameter) const;
    uint32_t Target() const { return model->disposition.target; }

    uint32_t channel = 0;
    MediaChannelControl* model = nullptr;  // the control's own clone, owned
    IViewPlaceHolder* host = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    uintptr_t extra = 4;
    bool enabled = true;
    bool created = false;
};

// The control for the model's type code, or null for codes this client does not show.
CMediaBaseControl* CreateMediaControl(const TCreationParameters& parameters);
// Parameters of a menu control named `name` holding copies of `commands` (which is emptied).
TCreationParameters* CreateMenuControlParameters(uint16_t channel, IViewPlaceHolder* host,
                                                 MediaChannelCommandList& commands, WStringView name, uint32_t flags,
                                                 uint32_t target);
void ApplyControlLayout(CMediaBaseControl* control);
void AttachToHost(CMediaBaseControl* control);
// The chat container's flag when the control goes to a chat, else false.
bool ChatFlagOf(const MediaChannelControl& model);

class CBasePositionStrategy {
public:
    virtual ~CBasePositionStrategy() = default;
    virtual void Apply(CMediaBaseControl* control) = 0;
};

class CAbsolutePositionStrategy : public CBasePositionStrategy {
public:
    void Apply(CMediaBaseControl* control) override;
};

// The text of a parameter: a text parameter's text, else empty.
WString ResolveParameterText(const MediaChannelParameter* parameter);
