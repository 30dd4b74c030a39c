#pragma once
// Basic types shared by every layer.
#include <cstdint>
#include <string>
#include <string_view>

// Wide text is UTF-16 throughout the system.
using WChar = char16_t;
using WString = std::u16string;
using WStringView = std::u16string_view;

namespace plat {
// A wait without a time limit.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
}  // namespace plat
