// The Wi-Fi driver's BSSID list comes from the air: any bytes must parse without reading outside
// the buffer.
#include <cstddef>
#include <cstdint>

#include "connection/bssid_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<TWLANNetwork> networks = ParseBssidList(data, size);
    for (const TWLANNetwork& n : networks) {
        if (n.entry.ssid.empty() || n.entry.ssid.size() > 32 || n.quality < 1 || n.quality > 100) __builtin_trap();
    }
    return 0;
}
