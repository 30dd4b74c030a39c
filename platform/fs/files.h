#pragma once
// File and folder operations on device paths (see device_path.h). Every call returns 0 or a
// system error number (system_error.h). Sharing modes are not emulated.
#include <cstdint>
#include <vector>

#include "platform/base/types.h"

namespace plat::fs {

using Handle = int;
inline constexpr Handle kInvalidHandle = -1;

// File attribute bits as the device reports them.
inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x80;
inline constexpr uint32_t kAttributeReparsePoint = 0x400;  // a symbolic link, never followed

enum class Access { Read, Write, ReadWrite };
enum class Disposition {
    OpenExisting,  // fails when missing
    OpenAlways,    // creates when missing
    CreateAlways,  // creates, or truncates an existing file
    CreateNew,     // fails with kErrorFileExists when the file exists
};
enum class SeekFrom { Begin, Current, End };

// Opens a file; a folder is refused with kErrorAccessDenied.
[[nodiscard]] uint32_t OpenFile(WStringView path, Access access, Disposition disposition, Handle& handle);
uint32_t CloseFile(Handle handle);
// Reads until `count` bytes or the end of the file.
[[nodiscard]] uint32_t ReadFile(Handle handle, void* buffer, uint32_t count, uint32_t& read);
// Writes until all `count` bytes are stored; on an error, `written` tells how many were.
[[nodiscard]] uint32_t WriteFile(Handle handle, const void* buffer, uint32_t count, uint32_t& written);
[[nodiscard]] uint32_t SeekFile(Handle handle, int64_t offset, SeekFrom from, uint64_t* position = nullptr);
[[nodiscard]] uint32_t GetFileSize(Handle handle, uint64_t& size);
[[nodiscard]] uint32_t SetFileSize(Handle handle, uint64_t size);

// kErrorAlreadyExists when the name is taken, whatever it names.
[[nodiscard]] uint32_t CreateDirectory(WStringView path);
// Removes a file or a link (never the link's target); a folder is refused.
[[nodiscard]] uint32_t DeleteFile(WStringView path);
// Removes an empty folder; a link is refused with kErrorDirectory.
[[nodiscard]] uint32_t RemoveDirectory(WStringView path);
// Renames `from` to `to`, replacing an existing file `to` in one step.
[[nodiscard]] uint32_t MoveFileReplacing(WStringView from, WStringView to);
// The attributes of the name itself (a link is reported as a link, not as its target).
[[nodiscard]] uint32_t GetAttributes(WStringView path, uint32_t& attributes);

struct DirectoryEntry {
    WString name;
    uint32_t attributes = 0;
};
// The entries of a folder, without "." and "..", attributes as GetAttributes gives them.
// The folder itself is never reached through a link (kErrorCantResolveFilename).
[[nodiscard]] uint32_t ListDirectory(WStringView path, std::vector<DirectoryEntry>& entries);

}  // namespace plat::fs
