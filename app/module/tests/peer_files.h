#pragma once
// What the tests hand the peer program and read back from the device: texts as hex of their
// bytes, and a device file's bytes.
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fs/device_path.h"

namespace program_test {

inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string ReadDeviceFile(WStringView path) {
    std::ifstream in(plat::fs::ToRealPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace program_test
