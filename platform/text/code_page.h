#pragma once
// The device's "ANSI code page": Windows-1252. Characters it lacks become '?'.
#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace plat {

std::string Utf16ToAnsi(WStringView text);
WString AnsiToUtf16(std::string_view text);

}  // namespace plat
