/*
 * Linear search by id; the first match wins, and its span borrows the table's bytes.
 */
#include "resources/images.h"

namespace res {

std::span<const uint8_t> FindImageResource(uint32_t id) {
    for (size_t i = 0; i < kImageResourceCount; ++i)
        if (kImageResources[i].id == id) return {kImageResources[i].data, kImageResources[i].size};
    return {};
}

}  // namespace res
