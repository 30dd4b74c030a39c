#pragma once
// What the buddy list asks of the rest of the program: the store, the settings its menu turns on
// and off, the skin and layout, the add-on runtime, calls, chats and files to a buddy, removing a
// buddy, and the module's screens and tabs. The module's contacts host implements it; tests fake it.
#include <functional>

#include "platform/base/types.h"
#include "platform/ui/types.h"

class CCommonStorage;
class CSettings;
class CModuleAddOns;
class ITabNavigation;
namespace ui {
class CResourceManager;
class CLayoutMetrics;
}  // namespace ui

class IContactsViewHost {
public:
    virtual ~IContactsViewHost() = default;

    // Data and looks.
    virtual CCommonStorage* Storage() = 0;
    virtual CSettings& Settings() = 0;
    virtual const ui::CResourceManager& Skin() = 0;
    virtual const ui::CLayoutMetrics& Metrics() = 0;
    virtual bool IsOnline() = 0;
    virtual bool HasConnectionManager() = 0;
    // The add-on runtime; null before it starts.
    virtual CModuleAddOns* AddOns() = 0;
    // The engine can name no Bluetooth output now (false without an engine).
    virtual bool BluetoothOutputMissing() = 0;

    // Calls, chats and files.
    virtual void OpenChat(int kind, const WString& id) = 0;
    [[nodiscard]] virtual bool PlaceCall(int kind, const WString& id, bool quiet) = 0;
    virtual void CallCellular(int kind, const WString& id) = 0;
    virtual void CallThroughGateway(int gatewayKind, int kind, const WString& id) = 0;
    [[nodiscard]] virtual bool SendFile(const WString& peer, int kind, int fileKind) = 0;

    // A buddy the user removed: the engine drops it, its history goes, a later offline notice for
    // it does not bring it back.
    virtual void RemoveContact(int kind, const WString& id) = 0;
    // The add-on's page was asked for: the module waits for the server's answer.
    virtual void StartServerWait(int addOnId) = 0;

    // Module screens, tabs and keys.
    virtual void ShowPhoneBookNames() = 0;
    // The name picker with the privacy flags, the joystick actions or the languages.
    virtual void ShowPrivacySettings() = 0;
    virtual void ShowJoystickSettings() = 0;
    virtual void ShowLanguages() = 0;
    virtual void RequestConnectionChoice() = 0;
    virtual void ShowConnectionMenu() = 0;
    virtual ITabNavigation& TabNavigation() = 0;
    // The tab bar's Go To menu; null without a tab bar.
    virtual wnd::HMENU GoToMenu() = 0;
    virtual void OnTabCommand(wnd::UINT id) = 0;
    // The Talk key on a list: a press calls the selected row, a long press what the module says.
    virtual void OnListTalkKey(wnd::LPARAM lParam, const std::function<void()>& callSelected) = 0;
    virtual void OnEndKeyReleased() = 0;
    virtual void SignOut() = 0;
    virtual void Exit(bool confirm) = 0;
};
