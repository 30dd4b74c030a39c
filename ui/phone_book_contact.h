#pragma once
// One telephone number of one device contact, and the client of a phone-book load. The views ask
// for the phone book through these; the program's phone-book reader answers.
#include <cstdint>
#include <vector>

#include "platform/base/types.h"

struct PhoneBookContact {
    WString displayName;
    WString number;
    int32_t itemId = -1;
    int32_t field = 0;
};

// The client of one load; called once per load, on the loader's thread. It owns the records.
class IGetPBContactsCallBack {
public:
    virtual void OnPhoneBookContacts(const std::vector<PhoneBookContact*>& list) = 0;

protected:
    ~IGetPBContactsCallBack() = default;
};
