#pragma once
// Where the cross-process stand-ins of one device root live: "$VELMO_ROOT/run", readable by its
// owner only, one file per object, named after the object's name (UTF-8, characters other than
// letters, digits, '.', '_' and '-' written as %XX).
#include <string>

#include "platform/base/types.h"

namespace plat::shell::detail {

// The Linux path of an object of the run folder ("velmo™" + ".lock" -> ".../run/velmo%E2%84%A2.lock");
// empty when the name is empty or too long, or the folder cannot be made.
std::string RunPath(WStringView name, const char* suffix);

}  // namespace plat::shell::detail
