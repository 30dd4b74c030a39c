#pragma once
// The free space of the volume that holds a device path.
#include <cstdint>

#include "platform/base/types.h"

namespace plat::fs {

// The bytes free to the caller on the volume of the folder that holds `path` (the file itself need
// not exist). 0 or a system error number.
[[nodiscard]] uint32_t GetFreeSpace(WStringView path, uint64_t& available);

}  // namespace plat::fs
