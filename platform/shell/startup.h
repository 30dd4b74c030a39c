#pragma once
// The programs the device starts when it boots (the start-up folder of the phone).
//
// Each is one REG_MULTI_SZ value of HKLM "\Init\StartUp": its argument vector, the program's
// absolute path first. Booting starts them in the order they were registered, each only when its
// program passes IsTrustedProgramFile (process.h).
#include <vector>

#include "platform/base/types.h"

namespace plat::shell {

inline constexpr WStringView kStartupKey = u"\\Init\\StartUp";

// Registers (or replaces) the start-up entry `name`. Registry result code.
[[nodiscard]] long RegisterStartupProgram(WStringView name, const std::vector<WString>& argv);
[[nodiscard]] long RemoveStartupProgram(WStringView name);
// Starts every registered program; returns how many were started.
int RunStartupPrograms();

}  // namespace plat::shell
