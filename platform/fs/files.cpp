/*
 * Carries out file and folder operations with POSIX calls and reports their failures as device
 * error numbers. Functions that take a path send it through ToRealPath first; those that take a
 * handle use it directly as a Linux descriptor, which the caller owns from OpenFile until
 * CloseFile. Failures go through LastError, which reads errno and so must run before another call
 * can change it. Where Linux and the device differ, mainly for folders and links, the type is
 * checked explicitly.
 */
#include "platform/fs/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/device_path.h"
#include "platform/fs/system_error.h"
#include "platform/text/utf.h"

namespace plat::fs {

namespace {

uint32_t LastError() { return ErrnoToSystemError(errno); }

// A link gets its own bit alone. The normal bit stands only when no other applies: a writable file
// gives 0x80, a folder without the owner's write bit 0x10 | 0x01 = 0x11.
uint32_t AttributesOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return kAttributeReparsePoint;
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= kAttributeDirectory;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
    return attributes == 0 ? kAttributeNormal : attributes;
}

}  // namespace

uint32_t OpenFile(WStringView path, Access access, Disposition disposition, Handle& handle) {
    // Set before anything can fail, so the caller never keeps an old handle after an error.
    handle = kInvalidHandle;
    int flags = O_CLOEXEC;
    switch (access) {
    case Access::Read: flags |= O_RDONLY; break;
    case Access::Write: flags |= O_WRONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
    }
    switch (disposition) {
    case Disposition::OpenExisting: break;
    case Disposition::OpenAlways: flags |= O_CREAT; break;
    case Disposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Disposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
    }
    const std::string real = ToRealPath(path);
    int fd;
    do {
        fd = ::open(real.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // The general mapping turns EEXIST into kErrorAlreadyExists, which suits folders; creating
        // a new file has its own number.
        if (errno == EEXIST && disposition == Disposition::CreateNew) return kErrorFileExists;
        return LastError();
    }
    struct stat st {};
    // Linux lets a folder be opened for reading, so the type is checked on the open descriptor.
    // Anything that is not a regular file is refused too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kErrorAccessDenied;
    }
    handle = fd;
    return kErrorSuccess;
}

uint32_t CloseFile(Handle handle) {
    if (handle < 0) return kErrorInvalidHandle;
    return ::close(handle) == 0 ? kErrorSuccess : LastError();
}

uint32_t ReadFile(Handle handle, void* buffer, uint32_t count, uint32_t& read) {
    read = 0;
    auto* dst = static_cast<char*>(buffer);
    while (read < count) {
        // One read may return less than asked, so the loop continues after the bytes already
        // stored.
        const ssize_t n = ::read(handle, dst + read, count - read);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        // The end of the file is a success; `read` below `count` is the caller's only sign of it.
        if (n == 0) break;
        read += static_cast<uint32_t>(n);
    }
    return kErrorSuccess;
}

uint32_t WriteFile(Handle handle, const void* buffer, uint32_t count, uint32_t& written) {
    written = 0;
    const auto* src = static_cast<const char*>(buffer);
    while (written < count) {
        const ssize_t n = ::write(handle, src + written, count - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        // Without this exit, a write that stores nothing would repeat forever.
        if (n == 0) return kErrorDiskFull;
        written += static_cast<uint32_t>(n);
    }
    return kErrorSuccess;
}

uint32_t SeekFile(Handle handle, int64_t offset, SeekFrom from, uint64_t* position) {
    const int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(handle, static_cast<off_t>(offset), whence);
    if (at < 0) return LastError();
    if (position != nullptr) *position = static_cast<uint64_t>(at);
    return kErrorSuccess;
}

uint32_t GetFileSize(Handle handle, uint64_t& size) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return LastError();
    size = static_cast<uint64_t>(st.st_size);
    return kErrorSuccess;
}

uint32_t SetFileSize(Handle handle, uint64_t size) {
    int result;
    do {
        result = ::ftruncate(handle, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? kErrorSuccess : LastError();
}

uint32_t CreateDirectory(WStringView path) {
    return ::mkdir(ToRealPath(path).c_str(), 0777) == 0 ? kErrorSuccess : LastError();
}

uint32_t DeleteFile(WStringView path) {
    const std::string real = ToRealPath(path);
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0) return LastError();
    // lstat describes the name itself, so a link to a folder passes this test and is unlinked.
    if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
    return ::unlink(real.c_str()) == 0 ? kErrorSuccess : LastError();
}

uint32_t RemoveDirectory(WStringView path) {
    const std::string real = ToRealPath(path);
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0) return LastError();
    if (!S_ISDIR(st.st_mode)) return kErrorDirectory;
    return ::rmdir(real.c_str()) == 0 ? kErrorSuccess : LastError();
}

uint32_t MoveFileReplacing(WStringView from, WStringView to) {
    // Between two file systems rename fails with EXDEV, reported as kErrorNotSameDevice; nothing
    // is copied instead.
    return ::rename(ToRealPath(from).c_str(), ToRealPath(to).c_str()) == 0 ? kErrorSuccess : LastError();
}

uint32_t GetAttributes(WStringView path, uint32_t& attributes) {
    struct stat st {};
    if (::lstat(ToRealPath(path).c_str(), &st) != 0) return LastError();
    attributes = AttributesOf(st);
    return kErrorSuccess;
}

uint32_t ListDirectory(WStringView path, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    const std::string real = ToRealPath(path);
    const int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved before lstat, which may overwrite errno. The second look tells a link, which
        // O_NOFOLLOW refuses, from other failures.
        const uint32_t error = LastError();
        struct stat st {};
        if (::lstat(real.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return kErrorCantResolveFilename;
        return error;
    }
    // On success the stream owns the descriptor and closedir closes it; on failure it must be
    // closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const uint32_t error = LastError();
        ::close(fd);
        return error;
    }
    uint32_t result = kErrorSuccess;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart. Entries gathered before an error stay in the list.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            result = errno == 0 ? kErrorSuccess : LastError();
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Looked up relative to the open folder, so renaming that folder during the listing does
        // no harm.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        entries.push_back({Utf8ToUtf16(name), AttributesOf(st)});
    }
    ::closedir(dir);
    return result;
}

}  // namespace plat::fs
