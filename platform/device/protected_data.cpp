#include "platform/device/protected_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs/device_path.h"

namespace plat::device {

namespace {

// The store is a folder of the device root that only the owner may enter; each secret is a file
// that only the owner may read, replaced atomically.
bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string Folder() { return fs::DeviceRoot() + "/protected"; }

bool EnsureFolder() {
    const std::string folder = Folder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

bool ProtectData(std::string_view name, std::string_view secret) {
    if (!ValidName(name) || !EnsureFolder()) return false;
    const std::string path = Folder() + "/" + std::string(name);
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < secret.size()) {
        const ssize_t n = ::write(fd, secret.data() + written, secret.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool ok = written == secret.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool ReadProtectedData(std::string_view name, std::string& secret) {
    if (!ValidName(name)) return false;
    const std::string path = Folder() + "/" + std::string(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string data;
    char buffer[512];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok) return false;
    secret = std::move(data);
    return true;
}

bool DeleteProtectedData(std::string_view name) {
    if (!ValidName(name)) return false;
    const std::string path = Folder() + "/" + std::string(name);
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace plat::device
