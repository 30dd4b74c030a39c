/*
 * Wraps the platform's file calls so that callers see a few library result codes in place of
 * system error numbers. CFile holds one handle for step-by-step reading and writing, while the
 * free functions open, work and close within one call. Failed writes and tree deletions get extra
 * care: the first are undone where possible, the second go on and report the first error.
 */
#include "foundation/file.h"

#include <new>
#include <vector>

#include "platform/fs/device_path.h"
#include "platform/fs/system_error.h"

namespace fs = plat::fs;

// Several system errors share one result, so the exact cause is lost here. Any number not listed
// becomes LIB_FILE_ERROR.
LibResultCode Win32ErrorToResult(uint32_t error) {
    switch (error) {
    case 0: return LIB_OK;
    case 2:
    case 3:
    case 80:
    case 110:
    case 1006: return LIB_NOT_FOUND;
    case 5:
    case 19:
    case 32:
    case 183: return LIB_ACCESS_DENIED;
    case 4:
    case 8:
    case 14:
    case 112: return LIB_OUT_OF_RESOURCES;
    default: return LIB_FILE_ERROR;
    }
}

CFile::CFile() : handle_(fs::kInvalidHandle) {}

// Never creates a file. handle_ is overwritten, so a file that is already open has to be closed
// before the object is used for another.
LibResultCode CFile::Open(WStringView path, bool write) {
    return Win32ErrorToResult(
        fs::OpenFile(path, write ? fs::Access::ReadWrite : fs::Access::Read, fs::Disposition::OpenExisting, handle_));
}

// Keeps existing content and starts at offset 0, so a Write without a Seek overwrites the
// beginning. The handle is opened for writing only.
LibResultCode CFile::OpenOrCreate(WStringView path) {
    return Win32ErrorToResult(fs::OpenFile(path, fs::Access::Write, fs::Disposition::OpenAlways, handle_));
}

void CFile::Close() {
    // A second Close does nothing.
    if (!IsOpen()) return;
    fs::CloseFile(handle_);
    handle_ = fs::kInvalidHandle;
}

bool CFile::IsOpen() const { return handle_ != fs::kInvalidHandle; }

LibResultCode CFile::GetSize(uint32_t& size) {
    uint64_t full = 0;
    const uint32_t error = fs::GetFileSize(handle_, full);
    if (error != 0) return Win32ErrorToResult(error);
    // The largest size accepted is 4294967294. On any failure the caller's size is left as it was.
    if (full >= 0xFFFFFFFFu) return Win32ErrorToResult(fs::kErrorFileTooLarge);
    size = static_cast<uint32_t>(full);
    return LIB_OK;
}

LibResultCode CFile::Read(void* buffer, uint32_t count, uint32_t& read) {
    const uint32_t error = fs::ReadFile(handle_, buffer, count, read);
    // After an error the count is 0, so a caller never takes a partly filled buffer for data.
    if (error != 0) read = 0;
    return Win32ErrorToResult(error);
}

LibResultCode CFile::Write(const void* buffer, uint32_t count, uint32_t& written) {
    const uint32_t error = fs::WriteFile(handle_, buffer, count, written);
    if (error != 0) written = 0;
    return Win32ErrorToResult(error);
}

LibResultCode CFile::Seek(uint32_t offset) {
    return Win32ErrorToResult(fs::SeekFile(handle_, offset, fs::SeekFrom::Begin));
}

// Tests by opening for reading, so a file that exists but cannot be opened also gives false.
bool FileExists(WStringView path) {
    fs::Handle handle = fs::kInvalidHandle;
    if (fs::OpenFile(path, fs::Access::Read, fs::Disposition::OpenExisting, handle) != 0) return false;
    fs::CloseFile(handle);
    return true;
}

// A missing file is created empty; an existing one keeps its content.
bool EnsureFileExists(WStringView path) {
    fs::Handle handle = fs::kInvalidHandle;
    if (fs::OpenFile(path, fs::Access::Write, fs::Disposition::OpenAlways, handle) != 0) return false;
    fs::CloseFile(handle);
    return true;
}

LibResultCode MakeDirectory(WStringView path) {
    const uint32_t error = fs::CreateDirectory(path);
    if (error == fs::kErrorAlreadyExists) {
        uint32_t attributes = 0;
        // An existing folder counts as success. A plain file of the same name does not, and its
        // error is passed on.
        if (fs::GetAttributes(path, attributes) == 0 && (attributes & fs::kAttributeDirectory) != 0) return LIB_OK;
    }
    return Win32ErrorToResult(error);
}

std::unique_ptr<uint8_t[]> ReadWholeFile(WStringView path, uint32_t& size) {
    CFile file;
    if (file.Open(path, false) != LIB_OK) return nullptr;
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> data;
    uint32_t read = 0;
    if (file.GetSize(length) == LIB_OK) {
        // An empty file still gets one byte, so its result is non-null with size 0 and differs
        // from the null of a failure. Memory that cannot be had also gives null.
        data.reset(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
        if (data && file.Read(data.get(), length, read) != LIB_OK) data.reset();
    }
    file.Close();
    // The size is what was really read, and it is set only when data is returned.
    if (data) size = read;
    return data;
}

bool RemoveFile(WStringView path) { return fs::DeleteFile(path) == 0; }

LibResultCode ReplaceFile(WStringView source, WStringView target) {
    return Win32ErrorToResult(fs::MoveFileReplacing(source, target));
}

LibResultCode WriteToFile(WStringView path, const void* bytes, uint32_t size, bool append) {
    fs::Handle handle = fs::kInvalidHandle;
    // True when the file is this call's own to delete on failure: a new one, or one being
    // overwritten, whose old content is gone anyway.
    bool created = !append;
    uint64_t oldSize = 0;
    uint32_t error = 0;
    if (append) {
        // Knowing whether the file is new tells how to undo a failed append.
        error = fs::OpenFile(path, fs::Access::Write, fs::Disposition::CreateNew, handle);
        created = error == 0;
        if (error == fs::kErrorFileExists) {
            error = fs::OpenFile(path, fs::Access::Write, fs::Disposition::OpenExisting, handle);
        }
        if (error == 0 && !created) {
            // The old end is both where the new bytes go and the size to return to if the write
            // fails.
            error = fs::SeekFile(handle, 0, fs::SeekFrom::End, &oldSize);
            if (error != 0) {
                fs::CloseFile(handle);
                return Win32ErrorToResult(error);
            }
        }
    } else {
        error = fs::OpenFile(path, fs::Access::Write, fs::Disposition::CreateAlways, handle);
    }
    if (error != 0) return Win32ErrorToResult(error);

    uint32_t written = 0;
    error = fs::WriteFile(handle, bytes, size, written);
    LibResultCode result = LIB_OK;
    if (error != 0 || written != size) {
        // Once some bytes went out the result is LIB_FILE_ERROR, whatever the cause. With none
        // written the system error decides, or a general failure if the system named none.
        result = written > 0 ? LIB_FILE_ERROR : Win32ErrorToResult(error != 0 ? error : fs::kErrorGenFailure);
        // Best effort: the failure is reported either way.
        if (!created) (void)fs::SetFileSize(handle, oldSize);
    }
    // Closed before the deletion, since an open handle can keep the file from being removed.
    fs::CloseFile(handle);
    if (result != LIB_OK && created) (void)fs::DeleteFile(path);  // best effort, as above
    return result;
}

namespace {

// Deletes `folder` (ending with a separator) and what it holds; returns the first system error.
uint32_t DeleteTree(const WString& folder) {
    std::vector<fs::DirectoryEntry> entries;
    uint32_t firstError = fs::ListDirectory(folder, entries);
    // A folder that cannot be listed is left untouched.
    if (firstError != 0) return firstError;
    auto note = [&firstError](uint32_t error) {
        // Later errors do not replace the first. A child that cannot be deleted makes removing its
        // folder fail too, and the child's error is the useful one.
        if (firstError == 0) firstError = error;
    };
    for (const fs::DirectoryEntry& entry : entries) {
        const WString child = folder + entry.name;
        // Only a plain folder is entered; a link is removed itself, never followed.
        if (entry.attributes == fs::kAttributeDirectory) {
            note(DeleteTree(child + u'\\'));
        } else {
            note(fs::DeleteFile(child));
        }
    }
    // Last, because a folder must be empty to be removed.
    note(fs::RemoveDirectory(folder));
    return firstError;
}

}  // namespace

LibResultCode DeleteDirectoryTree(WStringView path) {
    WString folder(path);
    // DeleteTree joins names straight onto the folder, so "a" must become "a\" first. An empty
    // path becomes "\" and is caught by the root test below.
    if (folder.empty() || (folder.back() != u'\\' && folder.back() != u'/')) folder += u'\\';
    // The device root itself is never deleted (an empty or "\\" path names it).
    if (fs::ToRealPath(folder) == fs::DeviceRoot()) return LIB_ACCESS_DENIED;
    return Win32ErrorToResult(DeleteTree(folder));
}
