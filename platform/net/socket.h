#pragma once
// TCP and UDP sockets behind a small handle-based API with the semantics the system's socket code
// relies on:
// - errors are socket error codes (errors.h), left in the per-thread slot by every failing call;
// - event selection binds FD_READ and FD_CLOSE to an event. FD_READ is reported once per arrival
//   and again only after the next receive (or a new selection); FD_CLOSE once when the peer ends
//   the connection. A selected socket becomes non-blocking;
// - an overlapped receive-from either completes at once or stays pending and sets its event when a
//   datagram has been received into the caller's buffer;
// - closing a socket wakes everything waiting on it: its selected event is set, a pending
//   overlapped receive ends as aborted and sets its event, blocked calls on other threads return.
#include <cstdint>
#include <string>

#include "platform/base/event.h"
#include "platform/net/address.h"
#include "platform/net/errors.h"

namespace plat::net {

using Socket = int;
inline constexpr Socket kInvalidSocket = -1;
inline constexpr int kSocketError = -1;

enum class SocketKind { Stream, Datagram };

// A test seam, defined in test builds only (VELMO_TEST_SEAMS), that reaches every copy of this
// layer in a process, the engine library's included: while the file SendFaultFile(pid) holds a port number, the next
// send on a TCP socket whose peer has that port fails with kErrConnReset, nothing written, as a
// connection that broke under its writer would. The send that fails removes the file, so one send
// fails for each time a test writes it, whichever thread sends first.
std::string SendFaultFile(int pid);

// Send and receive flags.
inline constexpr int kMsgOob = 0x1;
inline constexpr int kMsgPeek = 0x2;
inline constexpr int kMsgDontRoute = 0x4;

// Network events for EventSelect.
inline constexpr long kFdRead = 0x01;
inline constexpr long kFdClose = 0x20;

// Start and end of socket use by a library; counted. Startup takes the wanted version
// (major, minor) and returns 0, or an error code for a version below 1.1.
[[nodiscard]] int Startup(uint8_t major, uint8_t minor);
// 0, or kErrNotInitialised when there was no matching Startup.
[[nodiscard]] int Cleanup();

// A new IPv4 socket (TCP for Stream, UDP for Datagram), or kInvalidSocket.
Socket OpenSocket(SocketKind kind, bool overlapped);
// Closes the socket and wakes its waiters (see above). False for an unknown socket.
[[nodiscard]] bool CloseSocket(Socket s);

[[nodiscard]] bool SetBroadcast(Socket s, bool on);
[[nodiscard]] bool SetNoDelay(Socket s, bool on);
// Bytes that a receive can take now (for UDP: the size of the next datagram).
[[nodiscard]] bool BytesReadable(Socket s, uint32_t& count);

[[nodiscard]] bool Bind(Socket s, const SockAddrIn* address, int length);
[[nodiscard]] bool Connect(Socket s, const SockAddrIn* address, int length);

// Counts or kSocketError. Receive returns 0 when the peer has closed.
[[nodiscard]] int Send(Socket s, const void* data, int length, int flags);
[[nodiscard]] int Receive(Socket s, void* buffer, int capacity, int flags);
[[nodiscard]] int SendTo(Socket s, const void* data, int length, int flags, const SockAddrIn* to, int toLength);
// Waits until the socket can take more bytes, has failed or was closed, for at most ms on the
// platform clock (kInfinite: no limit). False with kErrTimedOut when the time ran out; the next
// Send tells a failure apart.
[[nodiscard]] bool WaitWritable(Socket s, uint32_t ms);

// Binds events (kFdRead | kFdClose) to the event; 0 removes the binding. The event is set when
// one of them occurs; it is never reset here.
[[nodiscard]] bool EventSelect(Socket s, const EventRef& event, long events);

// The control block of one overlapped receive. Zero it (= {}) and put the event in before
// starting; it identifies the receive until its result has been collected.
struct Overlapped {
    EventRef event;
    uint64_t id = 0;
};

// Starts a receive of one datagram into buffer, with the sender written to *from and its length
// to *fromLength. The event is reset first. True when it completed at once (received holds the count, the event is
// set). False with kErrIoPending when it is pending: buffer, from and fromLength must then stay valid until the result
// is collected, the socket is closed or another receive is started on it (one receive per socket: a new one replaces
// one still pending). False with another code on failure.
[[nodiscard]] bool ReceiveFromOverlapped(Socket s, void* buffer, int capacity, SockAddrIn* from, int* fromLength,
                                         uint32_t& received, Overlapped& overlapped);
// Abandons the socket's pending receive, if any: once this returns, nothing more is written to its
// buffer, from or fromLength.
void CancelReceive(Socket s);
// The result of a pending receive, without waiting: true with the count once it has completed;
// false with kErrIoIncomplete while pending, or with the receive's own error.
[[nodiscard]] bool GetOverlappedResult(Socket s, const Overlapped& overlapped, uint32_t& count);

}  // namespace plat::net
