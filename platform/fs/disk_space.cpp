/*
 * Maps the device path, cuts off its last name and asks statvfs about the folder that remains;
 * `available` is written only on success.
 */
#include "platform/fs/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/fs/device_path.h"
#include "platform/fs/system_error.h"

namespace plat::fs {

uint32_t GetFreeSpace(WStringView path, uint64_t& available) {
    std::string folder = ToRealPath(path);
    const size_t cut = folder.find_last_of('/');
    if (cut != std::string::npos && cut > 0) folder.resize(cut);
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return ErrnoToSystemError(errno);
    // The block count is widened first so that the product is computed in 64 bits.
    available = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return kErrorSuccess;
}

}  // namespace plat::fs
