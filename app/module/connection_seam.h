#pragma once
// What the module asks of the connection manager. The module works without one (the device is
// taken as connected); when a manager is plugged in, it reports through IInternetConnectionCallback.
#include "connection/connection_types.h"

namespace ui {
class CBaseView;
class IConnectionMenu;
}  // namespace ui

class IModuleConnectionManager {
public:
    virtual ~IModuleConnectionManager() = default;
    // Opens the adapter and starts the connection instance; false: the module runs without it.
    [[nodiscard]] virtual bool Start() = 0;
    // Brings the connection up (its result arrives through the callback).
    virtual void Connect() = 0;
    virtual void StopAutoroaming() = 0;
    virtual void StartAutoroaming() = 0;
    // Stops the reconnect timer, forgets its pending action and stops the connection instance.
    virtual void Stop() = 0;
    // The user cancelled a connection wait: plan again from the configured strategy (GUI thread).
    virtual void OnWaitCancelled() {}
    // At exit, before Stop: offers to switch off the Wi-Fi radio this program switched on and to
    // drop the WiMAX link it brought up (GUI thread).
    virtual void OfferDisconnects() {}

    // The connection screens, made once with the module's other views (GUI thread).
    [[nodiscard]] virtual bool CreateViews() { return true; }
    // The screens go (GUI thread, before the manager is deleted); nothing posted to them runs later.
    virtual void CloseViews() {}
    // The view is the connection choice or the WLAN search screen.
    virtual bool IsChoiceScreen(const ui::CBaseView*) const { return false; }
    // What the connection menu offers; null without screens.
    virtual ui::IConnectionMenu* ConnectionMenu() { return nullptr; }
    // Where the connection menu's choices go: the user's change of connection.
    virtual IChangeConnectionResult* ChangeResult() { return nullptr; }
    // The connection choice screen for target (message 0x40D, GUI thread).
    virtual void ShowChangeConnection(IChangeConnectionResult*) {}
    // The network-key screen for a network (message 0x511, GUI thread).
    virtual void PromptForText(const char*, IEnterNetworkKeyResult*) {}
};
