#pragma once
// The device's system error numbers, as the file functions report them, and their Linux sources.
#include <cstdint>

namespace plat::fs {

enum SystemError : uint32_t {
    kErrorSuccess = 0,
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorOutOfMemory = 14,
    kErrorNotSameDevice = 17,
    kErrorWriteProtect = 19,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
    kErrorFileTooLarge = 223,
    kErrorDirectory = 267,  // the name is not a directory
    kErrorIoDevice = 1117,
    kErrorCantResolveFilename = 1921,  // a link where none is followed
};

// Maps a Linux errno value to the system error number the device would give.
uint32_t ErrnoToSystemError(int err);

}  // namespace plat::fs
