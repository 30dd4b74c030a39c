#pragma once
// Internal to platform/net: the state kept for every open socket and the epoll pump thread that
// reports readiness to event selections and pending overlapped receives.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/event.h"
#include "platform/net/socket.h"

namespace plat::net::detail {

struct PendingReceive {
    uint64_t id = 0;
    void* buffer = nullptr;
    int capacity = 0;
    SockAddrIn* from = nullptr;
    int* fromLength = nullptr;
    EventRef event;
    bool complete = false;
    uint32_t bytes = 0;
    int error = 0;
};

struct SocketState {
    SocketState(int fd, SocketKind kind);
    // The descriptor is closed only here, once no call is using it any more, so that a descriptor
    // number is never reused while a call on another thread still holds it.
    ~SocketState();
    SocketState(const SocketState&) = delete;
    SocketState& operator=(const SocketState&) = delete;

    const int fd;
    const SocketKind kind;
    const uint32_t serial;
    std::atomic<bool> closed{false};

    // Everything below is guarded by lock.
    std::mutex lock;
    bool registered = false;  // in the pump's epoll set
    bool armed = false;       // registered with an interest that has not fired yet (one-shot)
    EventRef selected;
    long events = 0;
    bool readEnabled = false;    // FD_READ may be reported
    bool closeReported = false;  // FD_CLOSE has been reported
    std::optional<PendingReceive> pending;
};

using StateRef = std::shared_ptr<SocketState>;

// The table of open sockets by handle.
void AddSocket(const StateRef& state);
StateRef FindSocket(int fd);
StateRef RemoveSocket(int fd);

// Registers with the pump what the socket waits for now (lock held); with nothing to wait for, an
// interest still armed is withdrawn.
void Arm(SocketState& state);
// Removes the socket from the pump (lock held).
void Disarm(SocketState& state);

// One non-blocking receive-from for the pending receive (lock held). True when the receive is
// complete (with data or an error; the caller sets its event), false when nothing was waiting.
[[nodiscard]] bool TryCompletePending(SocketState& state);
// Re-enables FD_READ after a receive (Winsock's rule) and re-arms.
void AfterReceive(SocketState& state);

}  // namespace plat::net::detail
