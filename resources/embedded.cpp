/*
 * Linear search by exact, case-sensitive name; the returned view points into kEmbeddedFiles,
 * without a copy.
 */
#include "resources/embedded.h"

namespace res {

std::string_view FindEmbeddedFile(std::string_view name) {
    for (size_t i = 0; i < kEmbeddedFileCount; ++i)
        if (name == kEmbeddedFiles[i].name) return {kEmbeddedFiles[i].data, kEmbeddedFiles[i].size};
    return {};
}

}  // namespace res
