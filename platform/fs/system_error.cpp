/*
 * Translates errno values into device error numbers with a single switch that keeps no state.
 * Several Linux errors may share one number, so the mapping cannot be reversed, and a value
 * without a case becomes kErrorGenFailure.
 */
#include "platform/fs/system_error.h"

#include <cerrno>

namespace plat::fs {

uint32_t ErrnoToSystemError(int err) {
    switch (err) {
    case 0: return kErrorSuccess;
    // Linux gives ENOENT for a missing parent folder as well, so that also comes out as file not
    // found.
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case EROFS: return kErrorWriteProtect;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EEXIST: return kErrorAlreadyExists;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EFAULT: return kErrorOutOfMemory;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case EFBIG: return kErrorFileTooLarge;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case EINVAL: return kErrorInvalidParameter;
    case EBADF: return kErrorInvalidHandle;
    case EXDEV: return kErrorNotSameDevice;
    case ELOOP: return kErrorCantResolveFilename;
    case EIO: return kErrorIoDevice;
    default: return kErrorGenFailure;
    }
}

}  // namespace plat::fs
