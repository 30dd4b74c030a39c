#pragma once
// What the list of alternative user-IDs (offered when the account database refuses a sign-up)
// asks of the program: take a user-ID and go back to the sign-up form. Nothing else of the
// account views is reached from that list, so the rest answers "nothing".
#include "ui/account_views_host.h"

class IAccountFormsHost;

class CRegistrationNamesHost : public ui::IAccountViewsHost {
public:
    explicit CRegistrationNamesHost(IAccountFormsHost& host) : host_(host) {}

    void SetUserId(const WString& userId) override;
    void ShowFreeSignUp() override;
    void Exit(bool ask) override;

    void ChangeServiceState(int, int, const WString&, const WString&) override {}
    void SearchContact(const WString&) override {}
    void AddContact(const WString&) override {}
    void SetPrivacyValue(int) override {}
    void MarkServiceEnabled(int) override {}
    bool GetServiceName(int, WString&) override { return false; }
    void ClearSearchResults() override {}
    bool GetFirstSearchResult(WString&) override { return false; }
    bool GetPhoneNumberFlag() override { return false; }
    void GetPrivacyFlags(bool flags[3]) override { flags[0] = flags[1] = flags[2] = false; }
    void SetPrivacyFlags(const bool[3]) override {}
    int GetInvitationCount() override { return 0; }
    bool SendInvitationSms(const WString&, WString&) override { return false; }
    int GetJoystickAction() override { return 0; }
    void SetJoystickAction(int) override {}
    size_t GetLanguageCount() override { return 0; }
    bool GetLanguage(size_t, WString&, int&) override { return false; }
    int GetCurrentLanguage() override { return 0; }
    void WriteUiLanguage(int) override {}
    bool IsCellularAvailable() override { return false; }
    bool LoadPhoneBook(IGetPBContactsCallBack*) override { return false; }
    void WaitForPhoneBook() override {}
    void EndPhoneBookWait() override {}
    bool RestartProgram() override { return false; }
    void ShowBuddiesView() override {}
    void ShowServicesList() override {}
    void ShowServiceDetails(int, const WString&, int) override {}
    void ShowNewContactView(const WString&) override {}
    void ShowPhoneBookNames() override {}

private:
    IAccountFormsHost& host_;
};
