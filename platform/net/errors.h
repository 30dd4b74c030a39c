#pragma once
// Socket error codes. The numbers are the ones the system's own code compares and reports, so
// they keep their values; every socket call of this layer leaves its code in a per-thread slot.
#include <cstdint>

namespace plat::net {

inline constexpr int kErrIoIncomplete = 996;      // overlapped receive still pending
inline constexpr int kErrIoPending = 997;         // overlapped receive started, not yet done
inline constexpr int kErrOperationAborted = 995;  // overlapped receive ended by a close
inline constexpr int kErrInterrupted = 10004;     // blocking call ended by a close
inline constexpr int kErrBadFile = 10009;
inline constexpr int kErrAccess = 10013;
inline constexpr int kErrFault = 10014;
inline constexpr int kErrInvalid = 10022;
inline constexpr int kErrTooManyOpen = 10024;
inline constexpr int kErrWouldBlock = 10035;
inline constexpr int kErrInProgress = 10036;
inline constexpr int kErrAlready = 10037;
inline constexpr int kErrNotSocket = 10038;
inline constexpr int kErrDestAddrRequired = 10039;
inline constexpr int kErrMessageSize = 10040;
inline constexpr int kErrProtoType = 10041;
inline constexpr int kErrNoProtoOption = 10042;
inline constexpr int kErrProtoNotSupported = 10043;
inline constexpr int kErrOpNotSupported = 10045;
inline constexpr int kErrAfNotSupported = 10047;
inline constexpr int kErrAddrInUse = 10048;
inline constexpr int kErrAddrNotAvailable = 10049;
inline constexpr int kErrNetDown = 10050;
inline constexpr int kErrNetUnreachable = 10051;
inline constexpr int kErrNetReset = 10052;
inline constexpr int kErrConnAborted = 10053;
inline constexpr int kErrConnReset = 10054;
inline constexpr int kErrNoBuffers = 10055;
inline constexpr int kErrIsConnected = 10056;
inline constexpr int kErrNotConnected = 10057;
inline constexpr int kErrShutdown = 10058;
inline constexpr int kErrTimedOut = 10060;
inline constexpr int kErrConnRefused = 10061;
inline constexpr int kErrHostDown = 10064;
inline constexpr int kErrHostUnreachable = 10065;
inline constexpr int kErrNotInitialised = 10093;
inline constexpr int kErrHostNotFound = 11001;
inline constexpr int kErrTryAgain = 11002;
inline constexpr int kErrNoRecovery = 11003;
inline constexpr int kErrNoData = 11004;

// The code left by the last socket call of this thread (0 after a success that sets none).
int GetLastError();
void SetLastError(int code);

// Maps a Linux errno value, or a getaddrinfo result, to a socket error code.
int ErrorFromErrno(int err);
int ErrorFromResolver(int eaiResult, int err);

}  // namespace plat::net
