#include "platform/net/socket_state.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace plat::net::detail {

namespace {

std::atomic<uint32_t> g_nextSerial{1};

std::mutex g_tableLock;
std::unordered_map<int, StateRef>& Table() {
    static auto* table = new std::unordered_map<int, StateRef>();
    return *table;
}

uint64_t KeyOf(const SocketState& state) {
    return (static_cast<uint64_t>(state.serial) << 32) | static_cast<uint32_t>(state.fd);
}

// The events the pump sets for one readiness, once the socket's lock is released: a thread it
// wakes that goes straight for the socket then does not find it still locked.
struct Due {
    EventRef completed;  // the pending receive's
    EventRef selected;
    void Set() const {
        if (completed) completed->Set();
        if (selected) selected->Set();
    }
};

void HandleReady(SocketState& state, uint32_t ready, Due& due);

// One epoll set and one thread for the process. It is never torn down: sockets may be used up to
// the end of the process, and the thread only ever sleeps in epoll_wait.
class Pump {
public:
    static Pump& Get() {
        static Pump* pump = new Pump();
        return *pump;
    }

    int EpollFd() const { return epoll_; }

private:
    Pump() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) { std::thread(&Pump::Run, this).detach(); }

    void Run() {
        epoll_event ready[32];
        for (;;) {
            int count = ::epoll_wait(epoll_, ready, 32, -1);
            if (count < 0) {
                if (errno == EINTR) continue;
                return;
            }
            for (int i = 0; i < count; ++i) {
                uint64_t key = ready[i].data.u64;
                StateRef state = FindSocket(static_cast<int>(key & 0xFFFFFFFFu));
                if (!state || state->serial != static_cast<uint32_t>(key >> 32)) continue;
                Due due;
                {
                    std::lock_guard<std::mutex> guard(state->lock);
                    state->armed = false;  // a one-shot interest is spent once it fires
                    if (!state->closed) HandleReady(*state, ready[i].events, due);
                }
                due.Set();
            }
        }
    }

    int epoll_;
};

void HandleReady(SocketState& state, uint32_t ready, Due& due) {
    bool reported = false;
    bool consumed = false;
    if (state.pending && !state.pending->complete) {
        consumed = true;
        if (TryCompletePending(state)) {
            due.completed = state.pending->event;
            reported = true;
        } else if ((ready & (EPOLLHUP | EPOLLERR)) == 0) {
            Arm(state);  // woken without a datagram: keep waiting
            return;
        }
    }
    if (state.selected) {
        bool fire = false;
        if ((state.events & kFdRead) && state.readEnabled && !consumed && (ready & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
            state.readEnabled = false;  // until the next receive
            fire = true;
        }
        if ((state.events & kFdClose) && !state.closeReported && (ready & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
            state.closeReported = true;
            fire = true;
        }
        if (fire) {
            due.selected = state.selected;
            reported = true;
        }
    }
    // Re-arm only after something was reported, so that a condition that stays up (an error, a
    // hang-up) cannot spin the pump.
    if (reported) Arm(state);
}

}  // namespace

SocketState::SocketState(int fd_, SocketKind kind_) : fd(fd_), kind(kind_), serial(g_nextSerial.fetch_add(1)) {}

SocketState::~SocketState() { ::close(fd); }

void AddSocket(const StateRef& state) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    Table()[state->fd] = state;
}

StateRef FindSocket(int fd) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    auto found = Table().find(fd);
    return found == Table().end() ? nullptr : found->second;
}

StateRef RemoveSocket(int fd) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    auto found = Table().find(fd);
    if (found == Table().end()) return nullptr;
    StateRef state = std::move(found->second);
    Table().erase(found);
    return state;
}

void Arm(SocketState& state) {
    if (state.closed) return;
    uint32_t interest = 0;
    if (state.pending && !state.pending->complete) interest |= EPOLLIN;
    if (state.selected) {
        if ((state.events & kFdRead) && state.readEnabled) interest |= EPOLLIN;
        if ((state.events & kFdClose) && !state.closeReported) interest |= EPOLLRDHUP;
    }
    if (interest == 0) {
        // A spent interest stays registered, silent until the next arm changes it: the usual
        // round of a receive (armed, fired, armed again) costs one call to epoll, not two.
        if (state.armed) Disarm(state);
        return;
    }
    epoll_event request{};
    request.events = interest | EPOLLONESHOT;
    request.data.u64 = KeyOf(state);
    int epoll = Pump::Get().EpollFd();
    if (state.registered && ::epoll_ctl(epoll, EPOLL_CTL_MOD, state.fd, &request) == 0) {
        state.armed = true;
    } else if (::epoll_ctl(epoll, EPOLL_CTL_ADD, state.fd, &request) == 0) {
        state.registered = true;
        state.armed = true;
    }
}

void Disarm(SocketState& state) {
    if (!state.registered) return;
    ::epoll_ctl(Pump::Get().EpollFd(), EPOLL_CTL_DEL, state.fd, nullptr);
    state.registered = false;
    state.armed = false;
}

bool TryCompletePending(SocketState& state) {
    PendingReceive& pending = *state.pending;
    sockaddr_in sender{};
    socklen_t senderLength = sizeof(sender);
    ssize_t n = ::recvfrom(state.fd, pending.buffer, static_cast<size_t>(pending.capacity), MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    pending.complete = true;
    if (n < 0) {
        pending.error = ErrorFromErrno(errno);
    } else if (n > pending.capacity) {
        pending.error = kErrMessageSize;  // the datagram did not fit; its head is in the buffer
        pending.bytes = static_cast<uint32_t>(pending.capacity);
    } else {
        pending.bytes = static_cast<uint32_t>(n);
    }
    if (n >= 0 && pending.from != nullptr) {
        *pending.from = SockAddrIn{};
        pending.from->family = sender.sin_family;
        pending.from->port = sender.sin_port;
        pending.from->addr = sender.sin_addr.s_addr;
        if (pending.fromLength != nullptr) *pending.fromLength = kSockAddrInLength;
    }
    if (state.selected && (state.events & kFdRead)) state.readEnabled = true;
    return true;
}

void AfterReceive(SocketState& state) {
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.selected && (state.events & kFdRead)) {
        state.readEnabled = true;
        Arm(state);
    }
}

}  // namespace plat::net::detail
