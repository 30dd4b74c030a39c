#include "platform/shell/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/shell/run_names.h"

namespace plat::shell {

// ---- NamedMutex: a lock file; every handle holds a shared lock on it ----

std::unique_ptr<NamedMutex> NamedMutex::Create(WStringView name, uint32_t* lastError) {
    uint32_t ignored = 0;
    uint32_t& error = lastError ? *lastError : ignored;
    const std::string path = detail::RunPath(name, ".lock");
    if (path.empty()) {
        error = kErrorInvalidHandle;
        return nullptr;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = kErrorAccessDenied;
        return nullptr;
    }
    // An exclusive lock is granted only when no other handle holds the file: then the mutex is
    // new. Either way the handle keeps a shared lock for as long as it lives.
    const bool isNew = flock(fd, LOCK_EX | LOCK_NB) == 0;
    int rc;
    do {
        rc = flock(fd, LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        error = kErrorAccessDenied;
        return nullptr;
    }
    error = isNew ? 0 : kErrorAlreadyExists;
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

NamedMutex::~NamedMutex() { close(fd_); }

// ---- WindowBeacon: a listening Unix socket in the run folder ----

namespace {

constexpr char kActivate[] = "activate\n";
constexpr int kRequestWaitMs = 1000;  // how long a connected peer may take to send its request

bool SocketAddress(WStringView className, sockaddr_un* address, std::string* path) {
    *path = detail::RunPath(className, ".window");
    if (path->empty() || path->size() >= sizeof address->sun_path) return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path->c_str(), path->size() + 1);
    return true;
}

// A connected socket to the beacon of the class, or -1 when none listens.
int Connect(WStringView className) {
    sockaddr_un address;
    std::string path;
    if (!SocketAddress(className, &address, &path)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

struct WindowBeacon::State {
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::string path;
    std::function<void()> onActivate;
    std::thread thread;

    // Reads one short request from a peer and acts on it.
    void Serve(int peer) const {
        char request[sizeof kActivate] = {};
        size_t got = 0;
        while (got < sizeof kActivate - 1) {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, kRequestWaitMs) <= 0) break;
            const ssize_t n = read(peer, request + got, sizeof kActivate - 1 - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got == sizeof kActivate - 1 && std::memcmp(request, kActivate, got) == 0 && onActivate) onActivate();
    }

    void Run() const {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (fds[0].revents & POLLIN) {
                const int peer = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer >= 0) {
                    Serve(peer);
                    close(peer);
                }
            }
        }
    }
};

WindowBeacon::WindowBeacon(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<WindowBeacon> WindowBeacon::Start(WStringView className, std::function<void()> onActivate) {
    auto state = std::make_unique<State>();
    sockaddr_un address;
    if (!SocketAddress(className, &address, &state->path)) return nullptr;
    state->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state->listenFd < 0) return nullptr;
    unlink(state->path.c_str());  // a beacon left by a program that ended
    if (bind(state->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(state->listenFd, 8) != 0 || pipe2(state->wake, O_CLOEXEC) != 0) {
        close(state->listenFd);
        return nullptr;
    }
    state->onActivate = std::move(onActivate);
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->Run(); });
    return std::unique_ptr<WindowBeacon>(new WindowBeacon(std::move(state)));
}

WindowBeacon::~WindowBeacon() {
    const char stop = 1;
    (void)!write(state_->wake[1], &stop, 1);
    state_->thread.join();
    unlink(state_->path.c_str());
    close(state_->listenFd);
    close(state_->wake[0]);
    close(state_->wake[1]);
}

bool FindProgramWindow(WStringView className) {
    const int fd = Connect(className);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool BringProgramWindowForward(WStringView className) {
    const int fd = Connect(className);
    if (fd < 0) return false;
    const bool sent = send(fd, kActivate, sizeof kActivate - 1, MSG_NOSIGNAL) == ssize_t(sizeof kActivate - 1);
    close(fd);
    return sent;
}

}  // namespace plat::shell
