#pragma once
// What the add-on screens ask of the rest of the program: the module's subscription and page
// requests, the outside services it keeps, the settings, the tab bar and the screen switches.
// The program module implements it; tests fake it.
#include <cstdint>
#include <vector>

#include "platform/base/types.h"
#include "platform/ui/window.h"

class CMediaChannelsManager;
class CMediaView;
class IViewPlaceHolder;

namespace ui {
class CTabControl;
}

// One outside service account as the services list shows it.
struct AddOnServiceRecord {
    int id = 0;
    WString name;
    bool enabled = false;
    bool hidden = false;
};

class IAddOnViewsHost {
public:
    virtual ~IAddOnViewsHost() = default;

    virtual CMediaChannelsManager* AddOns() = 0;

    // Subscribes to or leaves an add-on (online only; asks before leaving; waits for the answer).
    virtual void ChangeAddOnSubscription(uint16_t channelId, bool subscribe, const WString& user,
                                         const WString& password) = 0;
    // Asks the server for the add-on's message of that kind (2: its page).
    virtual void RequestMediaChannelMessage(uint16_t channelId, int kind) = 0;

    // Outside services.
    virtual std::vector<AddOnServiceRecord> Services() = 0;
    virtual void ChangeServiceState(int action, int serviceId, const WString& user, const WString& password) = 0;
    virtual void ShowServiceDetails(int serviceId, const WString& name, int proxyStringId) = 0;
    virtual void ShowSipNames() = 0;

    // Settings: "AddOnsViewStyle" (0 small icons, 1 large icons).
    virtual int GetAddOnsViewStyle() = 0;
    virtual void SetAddOnsViewStyle(int style) = 0;

    // Screens.
    virtual ui::CTabControl* TabBar() = 0;
    virtual void ShowBuddiesView() = 0;
    // True when a call was up and its view is shown; the view comes to the front half a second later.
    virtual bool ShowActiveCall() = 0;
    virtual void ShowCallView() = 0;
    virtual bool IsCellularIdle() = 0;
    virtual void Exit(bool ask) = 0;
    // Hosts of add-on controls outside the add-on pages: the buddies view, and the chat view of a
    // peer (opened when needed); null when there is none.
    virtual IViewPlaceHolder* BuddiesHost() = 0;
    virtual IViewPlaceHolder* ChatHost(const WString& peer, uint16_t service) = 0;
    // An add-on page was made or asked for: it gets its tab and shows when the user asked for it.
    virtual void ShowMediaChannelPage(CMediaView* view) = 0;

    // The module's blink phase (toggled every second); icons of blinking add-ons hide while off.
    virtual bool BlinkPhase() = 0;
};
