/*
 * Puts a handle-based socket API on top of POSIX calls. A handle is the descriptor number itself:
 * OpenSocket enters it in a shared table, and the calls that take a handle look it up there and
 * hold a reference to its state while they run, so a close on another thread cannot free the
 * descriptor under them. Plain sends and receives go straight to the system. Event selections and
 * overlapped receives instead change the state under its lock and arm the epoll thread, which
 * later sets the events.
 */
#include "platform/net/socket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/base/clock.h"
#include "platform/net/socket_state.h"

namespace plat::net {

using detail::FindSocket;
using detail::SocketState;
using detail::StateRef;

namespace {

std::atomic<int> g_startups{0};
// Starts at 1 because a zeroed Overlapped has id 0, which then matches no receive that was
// started.
std::atomic<uint64_t> g_nextReceiveId{1};

bool Fail(int code) {
    SetLastError(code);
    return false;
}

// Counterpart of Fail for calls that return a byte count, where 0 is a valid result and failure is
// kSocketError.
int FailCount(int code) {
    SetLastError(code);
    return kSocketError;
}

// The error that the test seam (see kSendFaultVariable) gives a send on the socket, or 0.
int SendFault(const SocketState& state) {
    if (state.kind != SocketKind::Stream) return 0;
    // The value has the form "port path". With "8080 /tmp/f", strtoul stops at the space, 8080 is
    // compared with the peer's port and "/tmp/f" is the file to remove. A value of another form
    // gives no fault.
    const char* fault = std::getenv(kSendFaultVariable);
    if (fault == nullptr || *fault == '\0') return 0;
    char* end = nullptr;
    const unsigned long port = std::strtoul(fault, &end, 10);
    if (end == fault || *end != ' ') return 0;
    sockaddr_in peer{};
    socklen_t size = sizeof(peer);
    if (::getpeername(state.fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || ntohs(peer.sin_port) != port)
        return 0;
    // Whoever removes the file takes the fault.
    return ::unlink(end + 1) == 0 ? kErrConnReset : 0;
}

// The error of a call that failed with errno err; a call cut short by a close reports that.
int ErrorOf(const SocketState& state, int err) { return state.closed ? kErrInterrupted : ErrorFromErrno(err); }

// Translates flag by flag; bits other than these three are dropped and never reach the system
// call.
int OsFlags(int flags) {
    int os = 0;
    if (flags & kMsgOob) os |= MSG_OOB;
    if (flags & kMsgPeek) os |= MSG_PEEK;
    if (flags & kMsgDontRoute) os |= MSG_DONTROUTE;
    return os;
}

// Port and address are copied without swapping bytes, so a SockAddrIn must already hold both in
// network order.
sockaddr_in ToOs(const SockAddrIn& address) {
    sockaddr_in os{};
    os.sin_family = address.family;
    os.sin_port = address.port;
    os.sin_addr.s_addr = address.addr;
    return os;
}

// Shared by the setters of on/off options, which the system takes as an int of 0 or 1.
bool SetIntOption(Socket s, int level, int name, int value) {
    StateRef state = FindSocket(s);
    if (!state) return Fail(kErrNotSocket);
    if (::setsockopt(state->fd, level, name, &value, sizeof(value)) != 0) {
        return Fail(ErrorFromErrno(errno));
    }
    return true;
}

// Waits for a connect that a signal interrupted and gives its outcome as an errno value.
int FinishInterruptedConnect(int fd) {
    // The connect goes on in the kernel after the signal, and calling connect again would not give
    // its result. The socket turns writable when the attempt ends, whether it succeeded or failed.
    pollfd entry{fd, POLLOUT, 0};
    while (::poll(&entry, 1, -1) < 0) {
        if (errno != EINTR) return errno;
    }
    int err = 0;
    socklen_t length = sizeof(err);
    // SO_ERROR tells the two outcomes apart: 0 means connected, otherwise it is the errno value of
    // the failed attempt.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
    return err;
}

}  // namespace

int Startup(uint8_t major, uint8_t minor) {
    // Versions 0.9 and 1.0 are refused, 1.1 and 2.0 pass. A refusal does not count as a start, so
    // it needs no Cleanup.
    if (major < 1 || (major == 1 && minor < 1)) return kErrInvalid;
    g_startups.fetch_add(1);
    return 0;
}

int Cleanup() {
    int count = g_startups.load();
    // The exchange succeeds only if no other thread changed the count meanwhile; on failure count
    // is reloaded and tested again. The total therefore never drops below zero: after one Startup,
    // the first Cleanup takes it from 1 to 0 and a second one fails.
    while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) {
        SetLastError(kErrNotInitialised);
        return kErrNotInitialised;
    }
    return 0;
}

Socket OpenSocket(SocketKind kind, bool /*overlapped: every socket here can receive overlapped*/) {
    int fd = kind == SocketKind::Stream ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)
                                        : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return kInvalidSocket;
    }
    // From here the state owns the descriptor and its destructor closes it.
    detail::AddSocket(std::make_shared<SocketState>(fd, kind));
    return fd;
}

bool CloseSocket(Socket s) {
    // Leaving the table comes first: from then on a second close or a new call on this handle
    // fails with kErrNotSocket, while calls that already hold the state finish on it.
    StateRef state = detail::RemoveSocket(s);
    if (!state) return Fail(kErrNotSocket);
    {
        std::lock_guard<std::mutex> guard(state->lock);
        // Set before the shutdown below, so that calls woken by it find the flag and report an
        // interruption rather than a plain error or an end of stream.
        state->closed = true;
        detail::Disarm(*state);
        // A receive that has already completed keeps its result; only one still waiting is
        // aborted.
        if (state->pending && !state->pending->complete) {
            state->pending->complete = true;
            state->pending->error = kErrOperationAborted;
            if (state->pending->event) state->pending->event->Set();
        }
        // A thread waiting on the selected event is woken, as the socket's owners rely on.
        if (state->selected) state->selected->Set();
    }
    // Ends blocked calls on other threads; the descriptor itself is closed when the last of them
    // has returned (SocketState's destructor).
    ::shutdown(state->fd, SHUT_RDWR);
    return true;
}

bool SetBroadcast(Socket s, bool on) { return SetIntOption(s, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }

bool SetNoDelay(Socket s, bool on) { return SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

bool BytesReadable(Socket s, uint32_t& count) {
    StateRef state = FindSocket(s);
    if (!state) return Fail(kErrNotSocket);
    int available = 0;
    if (::ioctl(state->fd, FIONREAD, &available) != 0) return Fail(ErrorFromErrno(errno));
    count = static_cast<uint32_t>(available < 0 ? 0 : available);
    return true;
}

bool Bind(Socket s, const SockAddrIn* address, int length) {
    StateRef state = FindSocket(s);
    if (!state) return Fail(kErrNotSocket);
    // A longer length is accepted, but only the fields of SockAddrIn are read.
    if (address == nullptr || length < kSockAddrInLength) return Fail(kErrFault);
    sockaddr_in os = ToOs(*address);
    if (::bind(state->fd, reinterpret_cast<sockaddr*>(&os), sizeof(os)) != 0) {
        return Fail(ErrorFromErrno(errno));
    }
    return true;
}

bool Connect(Socket s, const SockAddrIn* address, int length) {
    StateRef state = FindSocket(s);
    if (!state) return Fail(kErrNotSocket);
    if (address == nullptr || length < kSockAddrInLength) return Fail(kErrFault);
    sockaddr_in os = ToOs(*address);
    if (::connect(state->fd, reinterpret_cast<sockaddr*>(&os), sizeof(os)) == 0) return true;
    int err = errno;
    if (err == EINTR) {
        err = FinishInterruptedConnect(state->fd);
        // A close can also end the wait with no socket error. That must not pass for a connection,
        // so it falls through to ErrorOf, which gives kErrInterrupted.
        if (err == 0 && !state->closed) return true;
    }
    // A selected socket is non-blocking: its connect goes on in the background.
    if (err == EINPROGRESS) return Fail(kErrWouldBlock);
    return Fail(ErrorOf(*state, err));
}

int Send(Socket s, const void* data, int length, int flags) {
    StateRef state = FindSocket(s);
    if (!state) return FailCount(kErrNotSocket);
    if (length < 0 || (data == nullptr && length > 0)) return FailCount(kErrFault);
    if (const int fault = SendFault(*state)) return FailCount(fault);
    // MSG_NOSIGNAL turns a write to a broken connection into an error; without it SIGPIPE would by
    // default end the process. The count may be below length on a non-blocking socket, and the
    // caller then has to send the rest.
    ssize_t n = ::send(state->fd, data, static_cast<size_t>(length), OsFlags(flags) | MSG_NOSIGNAL);
    if (n < 0) return FailCount(ErrorOf(*state, errno));
    return static_cast<int>(n);
}

bool WaitWritable(Socket s, uint32_t ms) {
    StateRef state = FindSocket(s);
    if (!state) return Fail(kErrNotSocket);
    // The platform clock may run apart from real time (tests scale or stop it): each poll lasts
    // at most a slice, then the clock is looked at again.
    constexpr uint64_t kSliceMs = 50;
    // An infinite wait gets the largest deadline instead of a sum, so the loop needs no separate
    // case for it.
    const uint64_t deadline = ms == kInfinite ? UINT64_MAX : NowMs() + ms;
    for (;;) {
        if (state->closed) return true;
        const uint64_t now = NowMs();
        if (now >= deadline) return Fail(kErrTimedOut);
        // With 20 ms left the poll lasts 20 ms, with 300 ms left it lasts 50. On a manual clock
        // the time left says nothing about real time, so the full slice is used.
        const uint64_t slice = IsManualClock() ? kSliceMs : std::min(deadline - now, kSliceMs);
        OutsideWait wait(deadline);
        pollfd p{state->fd, POLLOUT, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(slice));
        // An error or hang-up also makes poll return above 0, which is why a failed socket ends
        // the wait with true.
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return Fail(ErrorFromErrno(errno));
    }
}

int Receive(Socket s, void* buffer, int capacity, int flags) {
    StateRef state = FindSocket(s);
    if (!state) return FailCount(kErrNotSocket);
    if (capacity < 0 || (buffer == nullptr && capacity > 0)) return FailCount(kErrFault);
    int osFlags = OsFlags(flags);
    // With this flag recv returns the datagram's full length even if it was cut. It is limited to
    // datagrams because on TCP it would discard the data.
    if (state->kind == SocketKind::Datagram) osFlags |= MSG_TRUNC;  // report datagrams cut short
    ssize_t n = ::recv(state->fd, buffer, static_cast<size_t>(capacity), osFlags);
    // Saved at once, since the locking and epoll calls in AfterReceive may overwrite errno.
    int err = errno;
    detail::AfterReceive(*state);
    if (n < 0) return FailCount(ErrorOf(*state, err));
    // The shutdown in CloseSocket makes a blocked recv return 0, which would otherwise look like
    // the peer ending the connection.
    if (n == 0 && state->closed) return FailCount(kErrInterrupted);
    // A 300-byte datagram read into 100 bytes gives n = 300 and fails here, with its first 100
    // bytes in the buffer and the rest lost unless it was only peeked at.
    if (state->kind == SocketKind::Datagram && n > capacity) return FailCount(kErrMessageSize);
    return static_cast<int>(n);
}

int SendTo(Socket s, const void* data, int length, int flags, const SockAddrIn* to, int toLength) {
    StateRef state = FindSocket(s);
    if (!state) return FailCount(kErrNotSocket);
    if (length < 0 || (data == nullptr && length > 0)) return FailCount(kErrFault);
    if (to != nullptr && toLength < kSockAddrInLength) return FailCount(kErrFault);
    sockaddr_in os{};
    // Without a destination the datagram goes to the address the socket was connected to.
    if (to != nullptr) os = ToOs(*to);
    ssize_t n = ::sendto(state->fd, data, static_cast<size_t>(length), OsFlags(flags) | MSG_NOSIGNAL,
                         to != nullptr ? reinterpret_cast<sockaddr*>(&os) : nullptr, to != nullptr ? sizeof(os) : 0);
    if (n < 0) return FailCount(ErrorOf(*state, errno));
    return static_cast<int>(n);
}

bool EventSelect(Socket s, const EventRef& event, long events) {
    StateRef state = FindSocket(s);
    if (!state) return Fail(kErrNotSocket);
    if (events != 0 && !event) return Fail(kErrInvalid);
    int mode = ::fcntl(state->fd, F_GETFL);
    // Happens for events == 0 as well, so removing a selection leaves the socket non-blocking.
    if (mode < 0 || ::fcntl(state->fd, F_SETFL, mode | O_NONBLOCK) != 0) {
        return Fail(ErrorFromErrno(errno));
    }
    std::lock_guard<std::mutex> guard(state->lock);
    state->selected = events != 0 ? event : nullptr;
    state->events = events;
    // A new selection starts afresh: data already waiting, or a hang-up reported under the
    // previous selection, is reported again once armed.
    state->readEnabled = true;
    state->closeReported = false;
    detail::Arm(*state);
    return true;
}

bool ReceiveFromOverlapped(Socket s, void* buffer, int capacity, SockAddrIn* from, int* fromLength, uint32_t& received,
                           Overlapped& overlapped) {
    StateRef state = FindSocket(s);
    if (!state) return Fail(kErrNotSocket);
    if (capacity < 0 || (buffer == nullptr && capacity > 0)) return Fail(kErrFault);
    if (from != nullptr && (fromLength == nullptr || *fromLength < kSockAddrInLength)) {
        return Fail(kErrFault);
    }
    // Held to the end, so the epoll thread cannot complete the receive between the attempt below
    // and the arming.
    std::lock_guard<std::mutex> guard(state->lock);
    // One receive per socket: a new one replaces a receive that is still pending, whose buffer is
    // then no longer written (an owner whose wait timed out simply starts again).
    // Starting a receive clears its event, so a completion left over from an earlier receive
    // cannot be taken for this one.
    if (overlapped.event) overlapped.event->Reset();
    overlapped.id = g_nextReceiveId.fetch_add(1);
    detail::PendingReceive pending;
    pending.id = overlapped.id;
    pending.buffer = buffer;
    pending.capacity = capacity;
    pending.from = from;
    pending.fromLength = fromLength;
    pending.event = overlapped.event;
    state->pending = pending;
    // Tries at once, so a datagram already queued is delivered without a round through the epoll
    // thread.
    if (!detail::TryCompletePending(*state)) {
        detail::Arm(*state);
        return Fail(kErrIoPending);
    }
    if (state->pending->event) state->pending->event->Set();
    detail::Arm(*state);  // FD_READ may be due again after this receive
    if (state->pending->error != 0) {
        int error = state->pending->error;
        // An error returned directly is not kept, so GetOverlappedResult then answers kErrInvalid
        // for this id. A success stays stored and can still be collected there.
        state->pending.reset();
        return Fail(error);
    }
    received = state->pending->bytes;
    return true;
}

void CancelReceive(Socket s) {
    StateRef state = FindSocket(s);
    if (!state) return;
    std::lock_guard<std::mutex> guard(state->lock);
    // The epoll thread writes to the buffer only under this lock and only for a stored receive.
    // The event is not set, and an interest still armed may fire once and find nothing to
    // complete.
    state->pending.reset();
}

bool GetOverlappedResult(Socket s, const Overlapped& overlapped, uint32_t& count) {
    StateRef state = FindSocket(s);
    if (!state) return Fail(kErrNotSocket);
    std::lock_guard<std::mutex> guard(state->lock);
    // The id check keeps a control block whose receive was replaced from collecting the result of
    // the newer one.
    if (!state->pending || state->pending->id != overlapped.id) return Fail(kErrInvalid);
    if (!state->pending->complete) return Fail(kErrIoIncomplete);
    count = state->pending->bytes;
    // The count is filled in before the error is reported: a datagram that was too long gives
    // kErrMessageSize together with the number of bytes stored. The result is not removed, so
    // asking again gives the same answer.
    if (state->pending->error != 0) return Fail(state->pending->error);
    return true;
}

}  // namespace plat::net
