#pragma once
// The file handle CFile and the one-call file functions. Paths are device paths (backslashes).
// Every failure is returned as a LibResultCode, false or null; nothing is thrown.
#include <cstdint>
#include <memory>

#include "foundation/result.h"
#include "platform/base/types.h"
#include "platform/fs/files.h"

// Maps a system error number to a LibResultCode.
LibResultCode Win32ErrorToResult(uint32_t error);

// A file handle. The owner closes it: there is no closing destructor, so copies share the handle.
class CFile {
public:
    CFile();

    // Opens an existing file: for writing with read and write access, else read-only.
    [[nodiscard]] LibResultCode Open(WStringView path, bool write);
    // Opens for writing, creating the file when it is missing.
    [[nodiscard]] LibResultCode OpenOrCreate(WStringView path);
    void Close();
    bool IsOpen() const;

    // A file of 4 GiB or more cannot be sized and is a failure.
    [[nodiscard]] LibResultCode GetSize(uint32_t& size);
    [[nodiscard]] LibResultCode Read(void* buffer, uint32_t count, uint32_t& read);
    [[nodiscard]] LibResultCode Write(const void* buffer, uint32_t count, uint32_t& written);
    // Moves to `offset` from the beginning.
    [[nodiscard]] LibResultCode Seek(uint32_t offset);

private:
    plat::fs::Handle handle_;
};

// True when the file opens for reading (a folder does not).
[[nodiscard]] bool FileExists(WStringView path);
// Opens the file for writing, creating an empty one when it is missing.
[[nodiscard]] bool EnsureFileExists(WStringView path);
// Creates a folder; an existing folder is success, another kind of entry of that name is not.
[[nodiscard]] LibResultCode MakeDirectory(WStringView path);
// The whole file; null when it cannot be opened, sized or read.
std::unique_ptr<uint8_t[]> ReadWholeFile(WStringView path, uint32_t& size);
[[nodiscard]] bool RemoveFile(WStringView path);
// Renames `source` to `target` in one step, replacing an existing target; a failure leaves both as
// they were.
[[nodiscard]] LibResultCode ReplaceFile(WStringView source, WStringView target);
// Writes `bytes` to the file: a new content, or appended to the existing one. Nothing partly written
// is left: a failed or short append takes the file back to its old length (or removes a file it
// created), a failed or short replacement removes the file. A short write gives LIB_FILE_ERROR.
[[nodiscard]] LibResultCode WriteToFile(WStringView path, const void* bytes, uint32_t size, bool append);
// Deletes a folder (its path ends with a backslash) with its contents. Only plain folders are
// entered; links and other entries are deleted as files, so nothing outside the tree is touched.
// Goes on past failures and returns the first one.
[[nodiscard]] LibResultCode DeleteDirectoryTree(WStringView path);
