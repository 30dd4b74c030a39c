#pragma once
// Skin image resources (PNG bytes by resource id), generated at build time from resources/skin/skin.txt.
#include <cstddef>
#include <cstdint>
#include <span>

namespace res {

struct ImageResource {
    uint32_t id;
    const unsigned char* data;
    size_t size;
};

extern const ImageResource kImageResources[];
extern const size_t kImageResourceCount;

// The encoded image of resource id `id`; empty when there is none.
std::span<const uint8_t> FindImageResource(uint32_t id);

}  // namespace res
