#pragma once
// UTF-16 <-> UTF-8 conversion. Unpaired surrogates and invalid UTF-8 sequences become U+FFFD.
#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace plat {

std::string Utf16ToUtf8(WStringView text);
WString Utf8ToUtf16(std::string_view text);

}  // namespace plat
