/*
 * Runs a loopback TCP listener with one thread that accepts and one thread per connection. Each
 * connection thread reads at most 26 bytes, records them, then answers as the mode of that moment
 * says. lock_ guards the mode, the recorded probes, the open sockets and the list of connection
 * threads. Stop wakes the blocked threads by shutting their sockets down, then joins the accept
 * thread before the others.
 */
#include "testing/service/broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace velmo::service {
namespace {

bool SendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole process by default.
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the peer closes or the socket is shut down.
void DrainUntilClosed(int fd) {
    char buffer[64];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

}  // namespace

Broker::~Broker() { Stop(); }

bool Broker::Start(uint16_t port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // getsockname has refilled the address, so after Start(0) this is the port the system picked.
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread(&Broker::AcceptLoop, this);
    return true;
}

void Broker::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (listenFd_ < 0) return;
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        // Only shut down, not closed: the connection's thread still uses the descriptor and closes
        // it itself.
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without lock_, which the accept thread takes after every accept. Once it has ended no
    // connection thread can be added, so the swap below gets them all.
    acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
    ::close(listenFd_);
    listenFd_ = -1;
}

void Broker::SetMode(Mode mode) {
    std::lock_guard<std::mutex> guard(lock_);
    mode_ = mode;
}

std::vector<std::string> Broker::Probes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return probes_;
}

void Broker::AcceptLoop() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> guard(lock_);
        // A connection that gets the lock after Stop had it is missing from the sockets Stop shut
        // down, so it is closed here.
        if (fd < 0 || stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        fds_.push_back(fd);
        threads_.emplace_back(&Broker::Serve, this, fd);
    }
}

void Broker::Serve(int fd) {
    std::string probe;
    char buffer[32];
    while (probe.size() < 26) {
        pollfd p{fd, POLLIN, 0};
        // The five seconds apply to each wait, not to the whole probe. A timeout leaves a short
        // probe, which is still recorded and counts as a wrong one.
        if (::poll(&p, 1, 5000) <= 0) break;
        ssize_t n = ::recv(fd, buffer, std::min<size_t>(sizeof buffer, 26 - probe.size()), 0);
        if (n <= 0) break;
        probe.append(buffer, static_cast<size_t>(n));
    }
    Mode mode;
    {
        std::lock_guard<std::mutex> guard(lock_);
        probes_.push_back(probe);
        mode = mode_;
    }
    const std::string word = probe == kBrokerProbe ? kBrokerAccept : kBrokerRefuse;
    switch (mode) {
    case Mode::Answer: SendAll(fd, word); break;
    case Mode::Embedded: SendAll(fd, "hello " + word + " bye"); break;
    case Mode::NoWord: SendAll(fd, "HELLO"); break;
    case Mode::Split:
        SendAll(fd, word.substr(0, 2));
        DrainUntilClosed(fd);
        SendAll(fd, word.substr(2));
        break;
    case Mode::Close: break;
    case Mode::Silent: DrainUntilClosed(fd); break;
    }
    // Removal and close happen under one lock; otherwise Stop could shut down a descriptor number
    // already reused for something else.
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] == fd) {
            fds_.erase(fds_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    ::close(fd);
}

}  // namespace velmo::service
