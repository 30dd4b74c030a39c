#pragma once
// What the list of alternative user-IDs (offered when the account database refuses a sign-up)
// asks of the program: take a user-ID and go back to the sign-up form, or exit.
#include "ui/account_views_host.h"

class IAccountFormsHost;

class CRegistrationNamesHost : public ui::INamesViewHost, public ui::IAltRegistrationHost {
public:
    explicit CRegistrationNamesHost(IAccountFormsHost& host) : host_(host) {}

    void SetUserId(const WString& userId) override;
    void ShowFreeSignUp() override;
    void Exit(bool ask) override;

private:
    IAccountFormsHost& host_;
};
