/*
 * Translates errno values and getaddrinfo results into this layer's socket codes, and keeps one
 * last code per thread. The two mapping functions only return a code; the caller stores it with
 * SetLastError. ErrorFromResolver hands over to ErrorFromErrno when the resolver reports a system
 * error.
 */
#include "platform/net/errors.h"

#include <cerrno>
#include <netdb.h>

namespace plat::net {

namespace {
// Starts at 0 in each thread, and a failure on one thread does not overwrite the code another is
// about to read.
thread_local int t_lastError = 0;
}  // namespace

int GetLastError() { return t_lastError; }
void SetLastError(int code) { t_lastError = code; }

// The mapping cannot be reversed: EBADF and ENOTSOCK share kErrNotSocket, and an unlisted value
// gives kErrInvalid just as EINVAL does.
int ErrorFromErrno(int err) {
    switch (err) {
    case 0: return 0;
    case EINTR: return kErrInterrupted;
    case EBADF: return kErrNotSocket;
    case EACCES:
    case EPERM: return kErrAccess;
    case EFAULT: return kErrFault;
    case EINVAL: return kErrInvalid;
    case EMFILE:
    case ENFILE: return kErrTooManyOpen;
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two values differ, since equal case labels in one switch are an
    // error.
    case EWOULDBLOCK:
#endif
    case EAGAIN: return kErrWouldBlock;
    case EINPROGRESS: return kErrInProgress;
    case EALREADY: return kErrAlready;
    case ENOTSOCK: return kErrNotSocket;
    case EDESTADDRREQ: return kErrDestAddrRequired;
    case EMSGSIZE: return kErrMessageSize;
    case EPROTOTYPE: return kErrProtoType;
    case ENOPROTOOPT: return kErrNoProtoOption;
    case EPROTONOSUPPORT: return kErrProtoNotSupported;
    case EOPNOTSUPP: return kErrOpNotSupported;
    case EAFNOSUPPORT: return kErrAfNotSupported;
    case EADDRINUSE: return kErrAddrInUse;
    case EADDRNOTAVAIL: return kErrAddrNotAvailable;
    case ENETDOWN: return kErrNetDown;
    case ENETUNREACH: return kErrNetUnreachable;
    case ENETRESET: return kErrNetReset;
    case ECONNABORTED: return kErrConnAborted;
    case EPIPE:
    case ECONNRESET: return kErrConnReset;
    case ENOMEM:
    case ENOBUFS: return kErrNoBuffers;
    case EISCONN: return kErrIsConnected;
    case ENOTCONN: return kErrNotConnected;
    case ESHUTDOWN: return kErrShutdown;
    case ETIMEDOUT: return kErrTimedOut;
    case ECONNREFUSED: return kErrConnRefused;
    case EHOSTDOWN: return kErrHostDown;
    case EHOSTUNREACH: return kErrHostUnreachable;
    default: return kErrInvalid;
    }
}

int ErrorFromResolver(int eaiResult, int err) {
    switch (eaiResult) {
    case 0: return 0;
    case EAI_NONAME: return kErrHostNotFound;
    case EAI_AGAIN: return kErrTryAgain;
    case EAI_FAIL: return kErrNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return kErrNoData;
    case EAI_MEMORY: return kErrNoBuffers;
    // err has to be the errno saved right after getaddrinfo: ETIMEDOUT, for example, gives
    // kErrTimedOut. A 0 must not reach ErrorFromErrno, which would turn the failure into success.
    case EAI_SYSTEM: return err != 0 ? ErrorFromErrno(err) : kErrNoRecovery;
    default: return kErrNoRecovery;
    }
}

}  // namespace plat::net
