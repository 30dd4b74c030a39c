// A network scenario file of any text: it parses or names the line it stops at, without crashing
// and without building more networks than it has lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/device/network_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 16) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    plat::device::net::WorldConfig config;
    std::string error;
    if (!plat::device::net::ParseScenario(text, config, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    if (config.accessPoints.size() + config.cellularPoints.size() > lines) __builtin_trap();
    return 0;
}
