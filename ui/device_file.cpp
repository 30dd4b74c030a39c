/*
 * Loads one file into a byte vector in a single read, with the size checked before any memory is
 * taken.
 */
#include "ui/device_file.h"

#include "platform/fs/files.h"

namespace ui {

bool ReadDeviceFile(WStringView path, uint64_t maxBytes, std::vector<uint8_t>& out) {
    namespace fs = plat::fs;
    fs::Handle file = fs::kInvalidHandle;
    if (fs::OpenFile(path, fs::Access::Read, fs::Disposition::OpenExisting, file) != 0) return false;
    uint64_t length = 0;
    uint32_t read = 0;
    // The chain stops at the first failure, but a failed or short read leaves `out` already
    // resized.
    const bool ok = fs::GetFileSize(file, length) == 0 && length > 0 && length <= maxBytes &&
                    (out.resize(length), fs::ReadFile(file, out.data(), uint32_t(length), read) == 0) && read == length;
    fs::CloseFile(file);
    return ok;
}

}  // namespace ui
