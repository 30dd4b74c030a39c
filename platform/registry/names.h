#pragma once
// Registry names: case folding and subkey paths.
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace plat::reg::detail {

// The form in which names are compared: upper case for the Latin, Greek and Cyrillic letters.
WString FoldName(WStringView name);
// Splits "\A\B\C" or "A\B" into its names; empty elements (a leading or doubled '\') are dropped.
std::vector<WString> SplitPath(WStringView path);

}  // namespace plat::reg::detail
