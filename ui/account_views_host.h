#pragma once
// What the service-account form, the new-buddy form, the name picker and each of its lists ask of
// the rest of the program: the engine's calls, the stored services, search hits and privacy flags,
// the settings, the device and the module's screen changes. Each view and list names only what it
// uses; the program module implements them all (IAccountViewsHost); tests fake them.
#include <cstddef>

#include "platform/base/types.h"

class IGetPBContactsCallBack;

namespace ui {

// The name picker itself: the program's exit.
class INamesViewHost {
public:
    virtual ~INamesViewHost() = default;
    virtual void Exit(bool ask) = 0;
};

// The device contacts, for the lists that show them.
class IPhoneBookLoader {
public:
    virtual ~IPhoneBookLoader() = default;
    // Starts a load of the device contacts for `requester` (called once, on the loader's thread).
    [[nodiscard]] virtual bool LoadPhoneBook(IGetPBContactsCallBack* requester) = 0;
    // Returns once no load for any requester is under way.
    virtual void WaitForPhoneBook() = 0;
    // Ends the wait the load showed, and no other wait (GUI thread).
    virtual void EndPhoneBookWait() = 0;
};

// The SIP providers' list.
class ISipNamesHost {
public:
    virtual ~ISipNamesHost() = default;
    virtual bool GetServiceName(int serviceId, WString& name) = 0;
    virtual void ShowServiceDetails(int serviceId, const WString& title, int proxyStringId) = 0;
    virtual void ShowServicesList() = 0;
};

// The device phone book's list.
class IPhoneBookNamesHost {
public:
    virtual ~IPhoneBookNamesHost() = default;
    virtual void ShowNewContactView(const WString& number) = 0;
};

// The alternative user-IDs the account database offers.
class IAltRegistrationHost {
public:
    virtual ~IAltRegistrationHost() = default;
    virtual void SetUserId(const WString& userId) = 0;
    virtual void ShowFreeSignUp() = 0;
};

// The connection menu's list (its entries go to IConnectionMenu).
class IConnectionNamesHost {
public:
    virtual ~IConnectionNamesHost() = default;
    virtual void ShowBuddiesView() = 0;
};

// The UI languages.
class ILanguageListHost {
public:
    virtual ~ILanguageListHost() = default;
    virtual size_t GetLanguageCount() = 0;
    virtual bool GetLanguage(size_t n, WString& name, int& languageIndex) = 0;
    virtual int GetCurrentLanguage() = 0;
    // Writes the language the next start uses; the running program keeps its own.
    virtual void WriteUiLanguage(int languageIndex) = 0;
    // Starts the starter program with a command line; the program then exits without asking.
    [[nodiscard]] virtual bool RestartProgram() = 0;
    virtual void ShowBuddiesView() = 0;
    virtual void Exit(bool ask) = 0;
};

// The centre key's action.
class IJoystickListHost {
public:
    virtual ~IJoystickListHost() = default;
    virtual int GetJoystickAction() = 0;
    virtual void SetJoystickAction(int action) = 0;
    virtual void ShowBuddiesView() = 0;
};

// The privacy settings.
class IPrivacyListHost {
public:
    virtual ~IPrivacyListHost() = default;
    virtual bool GetPhoneNumberFlag() = 0;
    virtual void GetPrivacyFlags(bool flags[3]) = 0;
    virtual void SetPrivacyFlags(const bool flags[3]) = 0;
    virtual void SetPrivacyValue(int mask) = 0;
    virtual void ShowBuddiesView() = 0;
};

// The service-account form.
class IServiceDetailsHost {
public:
    virtual ~IServiceDetailsHost() = default;
    virtual void ChangeServiceState(int action, int serviceId, const WString& user, const WString& password) = 0;
    virtual void MarkServiceEnabled(int serviceId) = 0;
    virtual void ShowServicesList() = 0;
    virtual void Exit(bool ask) = 0;
};

// The new-buddy form: search, add, or invite by SMS.
class INewContactHost {
public:
    virtual ~INewContactHost() = default;
    virtual void SearchContact(const WString& text) = 0;
    virtual void AddContact(const WString& id) = 0;
    virtual void ClearSearchResults() = 0;
    // The id of the first search hit; false when there is none.
    virtual bool GetFirstSearchResult(WString& id) = 0;
    virtual int GetInvitationCount() = 0;
    // Sends the invitation to the number as given; on failure `error` holds the sender's text.
    [[nodiscard]] virtual bool SendInvitationSms(const WString& number, WString& error) = 0;
    virtual bool IsCellularAvailable() = 0;
    virtual void ShowBuddiesView() = 0;
    virtual void ShowPhoneBookNames() = 0;
    virtual void Exit(bool ask) = 0;
};

// All of the above, as the program module gives them.
class IAccountViewsHost : public INamesViewHost,
                          public IPhoneBookLoader,
                          public ISipNamesHost,
                          public IPhoneBookNamesHost,
                          public IAltRegistrationHost,
                          public IConnectionNamesHost,
                          public ILanguageListHost,
                          public IJoystickListHost,
                          public IPrivacyListHost,
                          public IServiceDetailsHost,
                          public INewContactHost {};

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
