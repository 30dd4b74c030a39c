#pragma once
// Reads a whole device file of at most `maxBytes` bytes; false when it cannot be opened or read,
// is empty or is larger.
#include <cstdint>
#include <vector>

#include "platform/base/types.h"

namespace ui {

[[nodiscard]] bool ReadDeviceFile(WStringView path, uint64_t maxBytes, std::vector<uint8_t>& out);

}  // namespace ui
