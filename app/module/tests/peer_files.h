#pragma once
// A device file's bytes, as the tests read back what the program stored.
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fs/device_path.h"

namespace program_test {

inline std::string ReadDeviceFile(WStringView path) {
    std::ifstream in(plat::fs::ToRealPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace program_test
