#pragma once
// What the settings report to the application module.
#include "platform/base/types.h"

class ISettingsCallback {
public:
    virtual ~ISettingsCallback() = default;
    // An invitation was found in the SMS inbox or arrived by SMS, and the user agreed to it.
    virtual void OnInvitationReceived(const WString& number, const WString& inviterId) = 0;
    virtual void OnBTHeadsetSettingChanged(bool enabled) = 0;
    virtual void OnEarpieceSettingChanged(bool enabled) = 0;
    virtual void OnContactsSupportChanged(bool enabled) = 0;
};

// Asks the user whether an invitation SMS may take effect: it names the phone number that becomes
// the account's and the user that is added as a contact. The module implements it with a yes/no
// question on the GUI thread; it is called on the thread that found the invitation (the GUI thread
// or the SMS store's notification thread). Without an approver no invitation takes effect.
class IInvitationApproval {
public:
    virtual ~IInvitationApproval() = default;
    virtual bool ConfirmInvitation(const WString& number, const WString& inviterId) = 0;
};
