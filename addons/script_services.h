#pragma once
// What the script host and the script object need of the rest of the client: the add-on
// manager's parameters and contents, the add-on views and their controls, the screen and the
// message boxes. The add-on manager and the view layer provide it.
#include <cstdint>

#include "addon_model/channel_records.h"
#include "addons/parameter_storage.h"

class CCacheStorage;

struct ScreenArea {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class IScriptServices : public IParameterLookup {
public:
    // The add-on manager.
    virtual void StoreParameter(uint32_t channelId, const MediaChannelParameter& parameter) = 0;
    virtual MediaChannelDataInfo* FindChannelContent(uint32_t channelId) = 0;
    virtual CCacheStorage* GetCacheStorage() = 0;

    // The add-on's view: painting off while a script runs, then on with one repaint; its menus
    // rebuilt after a script changed commands.
    virtual void SetViewRedraw(uint32_t channelId, bool redraw) = 0;
    virtual void RefreshViewCommands(uint32_t channelId) = 0;
    // Hosted controls, by the add-on's control name: the description the control holds (null
    // when there is no such control), a new disposition for it, and focus.
    virtual MediaChannelControl* FindControlDescription(uint32_t channelId, WStringView name) = 0;
    virtual void SetControlDisposition(uint32_t channelId, WStringView name, const ControlDisposition& disposition) = 0;
    virtual void SetListFocusedItem(uint32_t channelId, WStringView control, WStringView item) = 0;
    virtual void SetFocusedControl(uint32_t channelId, WStringView control) = 0;
    // Tabs.
    virtual bool IsAddonTabOpen(uint32_t channelId) = 0;
    virtual bool IsChatTabOpen(WStringView contact, uint32_t serviceKind) = 0;

    // Screen metrics.
    virtual ScreenArea GetListArea() = 0;
    virtual ScreenArea GetChatArea() = 0;
    virtual int32_t GetScreenWidth() = 0;
    virtual int32_t GetScreenHeight() = 0;

    // An information box; an empty title stands for the standard "Information" title.
    virtual void ShowInformation(WStringView text, WStringView title) = 0;

protected:
    ~IScriptServices() override = default;
};
