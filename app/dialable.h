#pragma once
// Whether a contact can be called as a telephone number, and the name to show for a call partner.
#include <cstdint>

#include "platform/base/types.h"

class CCommonStorage;
class CSettings;

// The store holds the service's record (Skype 2, SIP 7, ...) and it is enabled.
bool ServiceEnabled(CCommonStorage& storage, int32_t serviceId);
bool IsDialCharacter(WChar c);
// Every character is '+' or a digit; the empty text counts as a number.
bool IsPhoneNumberText(WStringView text);
// Kind 9 (the device's phone) always; Skype (2) and SIP (7) when the id is a number.
bool IsDialableContact(int32_t kind, WStringView id);
bool CanCallViaSkypeOut(CCommonStorage& storage, int32_t kind, bool online, WStringView id);
bool CanCallViaSip(CCommonStorage& storage, int32_t kind, bool online, WStringView id);
// A number shows the phone-book name that holds it (also the number before the user edited it);
// any other contact its buddy name; the id itself when nothing is found.
WString GetContactDisplayName(CCommonStorage& storage, const CSettings& settings, int32_t kind, WStringView id);
