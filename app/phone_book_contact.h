#pragma once
// One telephone number of one device contact.
#include <cstdint>

#include "platform/base/types.h"

struct PhoneBookContact {
    WString displayName;
    WString number;
    int32_t itemId = -1;
    int32_t field = 0;
};
