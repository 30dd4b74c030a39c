#pragma once
// What the account set-up screen, the account forms and the list of alternative user-IDs ask of
// the program: the account's settings, registration and its wait, and the module's account
// screens. The module's account host implements it; tests fake it.
class CSettings;

class IAccountFormsHost {
public:
    virtual ~IAccountFormsHost() = default;

    // The user-ID, nickname, password and e-mail the forms show and fill in.
    virtual CSettings& Settings() = 0;
    // The language the screens were made in.
    virtual int LanguageIndex() = 0;
    // Registers, or signs in, with what the form put in the settings.
    virtual void Register(int kind) = 0;
    // The registration wait ran out with no answer from either account database.
    virtual void OnRegistrationWaitTimeout() = 0;
    virtual void ShowAccountSetup() = 0;
    // A form was left for the set-up screen: the account is published as not registered.
    virtual void PublishNotRegistered() = 0;
    virtual void ShowRegistrationForm(int form) = 0;
    virtual void Exit(bool confirm) = 0;
};
