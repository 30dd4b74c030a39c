#pragma once
// What the service-account form, the new-buddy form and the name picker ask of the rest of the
// program: the engine's calls, the stored services, search hits and privacy flags, the settings,
// the device and the module's screen changes. The program module implements it; tests fake it.
#include <cstddef>

#include "platform/base/types.h"

class IGetPBContactsCallBack;

namespace ui {

class IAccountViewsHost {
public:
    virtual ~IAccountViewsHost() = default;

    // Engine.
    virtual void ChangeServiceState(int action, int serviceId, const WString& user, const WString& password) = 0;
    virtual void SearchContact(const WString& text) = 0;
    virtual void AddContact(const WString& id) = 0;
    virtual void SetPrivacyValue(int mask) = 0;

    // Stored data.
    virtual void MarkServiceEnabled(int serviceId) = 0;
    virtual bool GetServiceName(int serviceId, WString& name) = 0;
    virtual void ClearSearchResults() = 0;
    // The id of the first search hit; false when there is none.
    virtual bool GetFirstSearchResult(WString& id) = 0;
    virtual bool GetPhoneNumberFlag() = 0;
    virtual void GetPrivacyFlags(bool flags[3]) = 0;
    virtual void SetPrivacyFlags(const bool flags[3]) = 0;

    // Settings.
    virtual int GetInvitationCount() = 0;
    // Sends the invitation to the number as given; on failure `error` holds the sender's text.
    [[nodiscard]] virtual bool SendInvitationSms(const WString& number, WString& error) = 0;
    virtual int GetJoystickAction() = 0;
    virtual void SetJoystickAction(int action) = 0;
    virtual void SetUserId(const WString& userId) = 0;
    virtual size_t GetLanguageCount() = 0;
    virtual bool GetLanguage(size_t n, WString& name, int& languageIndex) = 0;
    virtual int GetCurrentLanguage() = 0;
    // Writes the language the next start uses; the running program keeps its own.
    virtual void WriteUiLanguage(int languageIndex) = 0;

    // Device.
    virtual bool IsCellularAvailable() = 0;
    // Starts a load of the device contacts for `requester` (called once, on the loader's thread).
    [[nodiscard]] virtual bool LoadPhoneBook(IGetPBContactsCallBack* requester) = 0;
    // Returns once no load for any requester is under way.
    virtual void WaitForPhoneBook() = 0;
    // Ends the wait the load showed, and no other wait (GUI thread).
    virtual void EndPhoneBookWait() = 0;
    // Starts the starter program with a command line; the program then exits without asking.
    [[nodiscard]] virtual bool RestartProgram() = 0;

    // Module screens.
    virtual void ShowBuddiesView() = 0;
    virtual void ShowServicesList() = 0;
    virtual void ShowServiceDetails(int serviceId, const WString& title, int proxyStringId) = 0;
    virtual void ShowNewContactView(const WString& number) = 0;
    virtual void ShowPhoneBookNames() = 0;
    virtual void ShowFreeSignUp() = 0;
    virtual void Exit(bool ask) = 0;
};

// The connection menu's side of the connection manager.
class IConnectionMenu {
public:
    virtual ~IConnectionMenu() = default;
    // Empty when the device has no Wi-Fi adapter.
    virtual WString WiFiDeviceName() = 0;
    [[nodiscard]] virtual bool SetWiFiPower(bool on) = 0;
    virtual void ShowConnectionChoice() = 0;
    virtual void ShowWLANSearch() = 0;
    virtual void ShowPriorityScreen() = 0;
    virtual void ShowGroupScreen() = 0;
};

}  // namespace ui
