#pragma once
// The ways a device's settings store (registry.db in the device root) fails, applied to a closed
// store and undone when the object goes, so that the root can be removed.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

namespace velmo::test {

enum class StoreFault {
    kTruncated,      // cut to half its size
    kGarbagePage,    // random bytes over its second page
    kGarbageHeader,  // random bytes over its header
    kNotADatabase,   // a text file in its place
    kFolderInPlace,  // a folder in its place
    kReadOnlyRoot,   // the device root cannot be changed
    kImmutableFile,  // the file cannot be changed (needs the right to set the immutable flag)
    kDiskFull,       // no file of the process can grow (a file-size limit of one byte)
};

inline const char* StoreFaultName(StoreFault fault) {
    switch (fault) {
    case StoreFault::kTruncated: return "truncated";
    case StoreFault::kGarbagePage: return "garbage page";
    case StoreFault::kGarbageHeader: return "garbage header";
    case StoreFault::kNotADatabase: return "not a database";
    case StoreFault::kFolderInPlace: return "folder in place";
    case StoreFault::kReadOnlyRoot: return "read-only root";
    case StoreFault::kImmutableFile: return "immutable file";
    case StoreFault::kDiskFull: return "disk full";
    }
    return "?";
}

// Whether the store can still be read with the fault in place.
inline bool StoreFaultKeepsData(StoreFault fault) {
    return fault == StoreFault::kReadOnlyRoot || fault == StoreFault::kImmutableFile || fault == StoreFault::kDiskFull;
}

// The bytes of a regular file; empty for anything else.
inline std::string ReadWholeFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Applies the fault to root/registry.db, which no connection may hold open (its log merged).
class StoreFaultScope {
public:
    StoreFaultScope(const std::string& root, StoreFault fault)
        : root_(root), file_(root + "/registry.db"), fault_(fault) {
        std::string bytes = ReadWholeFile(file_);
        const size_t page = bytes.size() >= 18 ? size_t((uint8_t(bytes[16]) << 8) | uint8_t(bytes[17])) : 4096;
        switch (fault) {
        case StoreFault::kTruncated: applied_ = ::truncate(file_.c_str(), off_t(bytes.size() / 2)) == 0; break;
        case StoreFault::kGarbagePage: applied_ = Overwrite(page, page); break;
        case StoreFault::kGarbageHeader: applied_ = Overwrite(0, 100); break;
        case StoreFault::kNotADatabase: {
            std::ofstream out(file_, std::ios::binary | std::ios::trunc);
            out << "These are not the settings you are looking for.\n";
            applied_ = bool(out);
            break;
        }
        case StoreFault::kFolderInPlace:
            applied_ = ::unlink(file_.c_str()) == 0 && ::mkdir(file_.c_str(), 0700) == 0;
            break;
        case StoreFault::kReadOnlyRoot:
            // The owner of a folder without write rights can still change it when privileged: the
            // immutable flag holds for everyone.
            applied_ = ::geteuid() == 0 ? SetImmutable(root_, true) : ::chmod(root_.c_str(), 0555) == 0;
            break;
        case StoreFault::kImmutableFile: applied_ = SetImmutable(file_, true); break;
        case StoreFault::kDiskFull:
            ::getrlimit(RLIMIT_FSIZE, &savedLimit_);
            savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
            {
                rlimit small = savedLimit_;
                small.rlim_cur = 1;
                applied_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
            }
            break;
        }
    }
    ~StoreFaultScope() {
        switch (fault_) {
        case StoreFault::kReadOnlyRoot:
            if (::geteuid() == 0)
                (void)SetImmutable(root_, false);
            else
                (void)::chmod(root_.c_str(), 0700);
            break;
        case StoreFault::kImmutableFile: (void)SetImmutable(file_, false); break;
        case StoreFault::kDiskFull:
            ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
            std::signal(SIGXFSZ, savedSignal_);
            break;
        default: break;
        }
    }
    StoreFaultScope(const StoreFaultScope&) = delete;
    StoreFaultScope& operator=(const StoreFaultScope&) = delete;

    // False when the fault could not be made here (the immutable flag needs privileges).
    bool Applied() const { return applied_; }

private:
    bool Overwrite(size_t at, size_t count) {
        int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        std::string garbage(count, '\0');
        uint32_t x = 0x9E3779B9u;
        for (char& c : garbage) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        const bool done = ::pwrite(fd, garbage.data(), count, off_t(at)) == ssize_t(count);
        ::close(fd);
        return done;
    }
    static bool SetImmutable(const std::string& path, bool on) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    std::string root_;
    std::string file_;
    StoreFault fault_;
    bool applied_ = false;
    rlimit savedLimit_{};
    void (*savedSignal_)(int) = SIG_DFL;
};

}  // namespace velmo::test
