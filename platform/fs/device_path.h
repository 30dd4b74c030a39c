#pragma once
// The device root and the mapping of device paths onto it.
//
// Everything the device keeps lives in one Linux folder, the device root: $VELMO_ROOT, or
// ~/.local/share/velmo when that is not set. Every device path names a place below it:
//   - '\' and '/' both separate names, and a leading separator is optional: the device has no
//     current folder, so every path starts at the root.
//     "\Windows\x" -> "$VELMO_ROOT/Windows/x"; "Foo\bar\" -> "$VELMO_ROOT/Foo/bar".
//   - The install folder is the device folder "\Program Files\Velmo\".
//   - "." is dropped and ".." goes up one name, never above the root; a path never leaves the root.
//   - Names are matched without regard to ASCII case, as on the device: when a name does not exist
//     as written but one that differs only in case does, that one is used.
//   - Text after a zero character is ignored, as the device's file calls take zero-ended names.
#include <string>

#include "platform/base/types.h"

namespace plat::fs {

// The device root as a Linux path without a trailing '/'; created when missing.
std::string DeviceRoot();

// The install folder as a device path, ending with a backslash.
WString InstallFolder();

// The Linux path (UTF-8) for a device path.
std::string ToRealPath(WStringView devicePath);

}  // namespace plat::fs
