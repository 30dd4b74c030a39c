#pragma once
// The answer of a credentials form: the add-on subscription form and the hotspot login.
#include "platform/base/types.h"

class ICredentialsCallback {
public:
    virtual void OnCredentials(const WString& userId, const WString& password) = 0;
    virtual void OnCancel() = 0;

protected:
    virtual ~ICredentialsCallback() = default;
};
