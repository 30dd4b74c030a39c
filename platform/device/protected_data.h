#pragma once
// The device's protected data store: small secrets (such as hotspot passwords) kept apart from the
// registry, readable only by the device's own user and enciphered with a key of the device's own, so
// that the files alone do not give them away. Each secret has a name of letters, digits, '-', '_'
// and '.' (not first).
#include <string>
#include <string_view>

namespace plat::device {

// Stores (replaces) the secret; false when the name is not allowed or it cannot be written.
[[nodiscard]] bool ProtectData(std::string_view name, std::string_view secret);
// Reads the secret; false when there is none.
[[nodiscard]] bool ReadProtectedData(std::string_view name, std::string& secret);
// Removes the secret; a missing one is no error.
[[nodiscard]] bool DeleteProtectedData(std::string_view name);

}  // namespace plat::device
