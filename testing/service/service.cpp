/*
 * Serves the account database, statistics and web pages over HTTP, the session protocol over TCP
 * and voice datagrams over UDP, on one thread with one poll loop. Bytes read go into a
 * connection's input, are cut into messages and handled there or by the features; answers gather
 * in its output until Flush sends them. Other threads change flags or post tasks under the lock,
 * wake the loop and, where the effect must be visible on return, wait for a full round. The loop
 * alone changes the connection list, under the lock, and reads it without.
 */
#include "testing/service/service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "testing/service/account_db.h"
#include "testing/service/bytes.h"
#include "testing/service/features.h"
#include "testing/service/framing.h"
#include "testing/service/service_crypto.h"

namespace velmo::service {

namespace {

// A handshake record is the type at 0, a number at 4, the user id field from 8 to 1031, and from
// 1032 the proof, challenge and counter: 8 + 1024 + 16 + 16 + 4 = 1068.
constexpr size_t kRecordSize = 1068;
constexpr size_t kUserIdField = 1024;
// The plain end of a sealed message: session id, sequence and length of 4 bytes each, a 1, and 19
// zero bytes.
constexpr size_t kTrailer = 32;

// Opens a non-blocking socket on the loopback address and returns -1 on failure. Port 0 lets the
// system choose, which is why Start asks LocalPort for the number. A datagram socket is bound but
// does not listen.
int Listen(int type, uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t LocalPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// One HTTP or session client. An fd of -1 marks it as closed; the object itself stays until the
// loop erases it at the next round.
struct Connection {
    int fd = -1;
    int id = 0;  // how the features name the session
    bool http = false;
    Bytes in;
    Bytes out;
    // Lets a last answer go out first: Flush closes the connection once the output is empty.
    bool closeAfterWrite = false;
    // Session state.
    enum Stage { Hello, AwaitFirstRecord, AwaitAnswer, Established, Ready } stage = Hello;
    std::string userId;
    std::string nick;
    // Kept whole, as the client sent it, because the proofs hash all 1024 bytes and not just the
    // id.
    uint8_t userField[kUserIdField];
    uint8_t passwordField[16];
    uint8_t serverChallenge[16];
    uint32_t sessionId = 0;
    uint32_t serverCounter = 0;
    // The last number used; SendEnvelope adds one before it writes the next.
    uint32_t sendSequence = 0;
    TripleKey key;
};

}  // namespace

// The state shared by the loop thread and the callers of Service. Connections are touched only by
// the loop while it runs, except that SignedIn reads them under the lock.
struct Service::Impl {
    Config config;
    std::thread thread;
    std::atomic<bool> running{false};
    int wakeFd = -1;
    int httpFd = -1;
    int sessionFd = -1;
    int udpFd = -1;
    // Kept so that a listener closed for a while can come back on the same number.
    uint16_t sessionPort = 0;
    std::vector<std::unique_ptr<Connection>> connections;
    // The seed is fixed, so the same order of handshakes gives the same ids, counters and
    // challenges in each run.
    std::mt19937 random{12345};

    mutable std::mutex lock;  // guards everything below and the account list
    Fault fault = Fault::None;
    bool acceptSessions = true;
    bool dropRequested = false;
    // Controls wait until the loop has acted on them: each asks for a round, the loop reports the
    // last round it finished.
    uint64_t roundsAsked = 0;
    // Written under the lock at the end of a round's control work, with the value roundsAsked had
    // when that round began.
    uint64_t roundsDone = 0;
    std::condition_variable roundDone;
    std::function<void()> passHook;  // set before the loop starts
    // At the start of the last round: no HTTP connection was open and none was taken the round before.
    bool httpQuiet = true;
    bool acceptedHttp = false;  // the loop's own
    std::map<std::string, std::vector<std::string>> messages;
    std::vector<std::string> statistics;
    std::vector<std::string> dbRequests;
    std::map<std::string, std::string> pages;  // by path
    std::vector<std::string> pageRequests;
    int sessionsAccepted = 0;
    int nextConnectionId = 1;
    std::vector<std::function<void()>> posted;          // tasks for the loop thread
    // Held by number and not by pointer, as the connection may be gone before the ping is
    // released.
    std::deque<std::pair<int, std::string>> heldPings;  // connection and account, loop thread only
    struct HeldHangup {
        int connection;
        std::string userId;
        Bytes message;  // as it came in
    };
    std::deque<HeldHangup> heldHangups;  // loop thread only
    std::unique_ptr<Hub> hub;
    std::unique_ptr<Features> features;

    // Adds one to the eventfd, which makes poll return. Several wakes before the loop reads it
    // count as one.
    void Wake() {
        uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof(one));
    }

    // Wakes the loop and returns once it has run a round that began after the call (at once when
    // the service is not running).
    void RunRound(std::unique_lock<std::mutex>& guard) {
        // The caller holds the lock, and the wait gives it up meanwhile. If the running round
        // began with 4, this call asks for 5 and the report of 4 does not end the wait; the next
        // round picks up 5.
        const uint64_t round = ++roundsAsked;
        if (!running) return;
        Wake();
        roundDone.wait(guard, [&] { return roundsDone >= round || !running; });
    }

    // Only queues the six bytes; the caller has to see that they are flushed.
    void AnswerPing(Connection& c) {
        Put8(c.out, 'J');
        Put8(c.out, 0);
        Put32(c.out, 0);
    }

    // Takes the lock itself, so calling it with the lock held would deadlock.
    Fault CurrentFault() {
        std::lock_guard<std::mutex> guard(lock);
        return fault;
    }

    void Loop();
    void AcceptOn(int listenFd, bool http);
    void Read(Connection& c);
    void Flush(Connection& c);
    void Close(Connection& c);
    void HandleHttp(Connection& c);
    void HandleSession(Connection& c);
    bool HandleMessage(Connection& c, const uint8_t* p, size_t n);
    void HandleFirstRecord(Connection& c, const uint8_t* record);
    void HandleAnswerRecord(Connection& c, const uint8_t* record);
    void SendRecord(Connection& c, uint8_t type, const std::function<void(uint8_t*)>& fill);
    void SendText(Connection& c, std::string_view text);
    void SendEnvelope(Connection& c, const Bytes& plain, uint8_t type = 'Z');
    // The pointer holds for the current round only: a connection that closes is erased at the next
    // one.
    Connection* FindReady(int id);
    Connection* FindReady(const std::string& userId);
    Digest Proof(const Connection& c, const uint8_t* challenge, uint32_t counter) const;
    void OnReady(Connection& c);
    void TellSeededBuddies(Connection& c);
    void Record(const Connection& c, std::string name);
    void BroadcastPresence(const Connection& about, std::string_view status);
    std::string PresenceLine(const Connection& about, std::string_view status) const;
    void HandleUdp();
};

namespace {

// The session server as the features see it.
class ServiceHub final : public Hub {
public:
    // Session lookups walk the connection list without the lock, so the methods that use them
    // belong on the loop thread.
    explicit ServiceHub(Service::Impl& s) : s_(s) {}
    void Send(int client, const Bytes& bytes) override;
    void SendSealed(int client, uint8_t type, const Bytes& plain) override;
    int Find(const std::string& userId) override;
    std::string UserOf(int client) override;
    void SendPresence(int client, const std::string& aboutUser, bool online) override;
    std::vector<std::pair<std::string, std::string>> Directory() override;
    void Drop(int client) override;
    void SendDatagram(const sockaddr_in& to, const Bytes& bytes) override;

private:
    Service::Impl& s_;
};

}  // namespace

Service::Service(Config config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
    // The hub comes before the features, which are built on a reference to it.
    impl_->hub = std::make_unique<ServiceHub>(*impl_);
    impl_->features = std::make_unique<Features>(*impl_->hub, [impl = impl_.get()](std::function<void()> task) {
        {
            std::lock_guard<std::mutex> guard(impl->lock);
            impl->posted.push_back(std::move(task));
        }
        // A task posted before Start finds no eventfd to write to, but it stays in the list and
        // the first round runs it.
        impl->Wake();
    });
}

Features& Service::GetFeatures() { return *impl_->features; }

// A thread that is still joinable when destroyed would end the program, so the loop is stopped
// first.
Service::~Service() { Stop(); }

bool Service::Start() {
    Impl& s = *impl_;
    s.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.httpFd = Listen(SOCK_STREAM, s.config.httpPort);
    s.sessionFd = Listen(SOCK_STREAM, s.config.sessionPort);
    // Stop also closes whichever sockets did open.
    if (s.httpFd < 0 || s.sessionFd < 0 || s.wakeFd < 0) {
        Stop();
        return false;
    }
    httpPort_ = LocalPort(s.httpFd);
    sessionPort_ = s.sessionPort = LocalPort(s.sessionFd);
    // Voice uses the same port number as the session server. If this bind fails the service still
    // starts, and the loop and SendDatagram pass over the missing socket.
    s.udpFd = Listen(SOCK_DGRAM, sessionPort_);
    // Set before the thread starts, since Loop tests it first and would return at once.
    s.running = true;
    s.thread = std::thread([&s] { s.Loop(); });
    return true;
}

void Service::Stop() {
    Impl& s = *impl_;
    // The exchange lets only one call join the thread; a second Stop finds the descriptors at -1
    // and no connections left.
    if (s.running.exchange(false)) {
        s.Wake();
        s.thread.join();
        // Taking the lock before the notice means that a caller in RunRound is either already
        // waiting or yet to test running, so none sleeps through it.
        std::lock_guard<std::mutex> guard(s.lock);
        s.roundDone.notify_all();
    }
    for (auto& c : s.connections) ::close(c->fd);
    s.connections.clear();
    for (int* fd : {&s.httpFd, &s.sessionFd, &s.udpFd, &s.wakeFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void Service::SetPassHook(std::function<void()> hook) { impl_->passHook = std::move(hook); }

std::string Service::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(httpPort_); }

// Does not wait for a round: the fault applies from the next time the loop asks for it.
void Service::SetFault(Fault fault) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->fault = fault;
}

void Service::SetAcceptSessions(bool accept) {
    std::unique_lock<std::mutex> guard(impl_->lock);
    impl_->acceptSessions = accept;
    // On return the listener has been closed, or opened again, because the loop does that before
    // it reports the round.
    impl_->RunRound(guard);
}

void Service::DropSessions() {
    std::unique_lock<std::mutex> guard(impl_->lock);
    impl_->dropRequested = true;
    impl_->RunRound(guard);
}

void Service::ResetSession(const std::string& userId) {
    Impl& s = *impl_;
    std::unique_lock<std::mutex> guard(s.lock);
    s.posted.push_back([&s, userId] {
        Connection* c = s.FindReady(userId);
        if (!c) return;
        // Lingering for zero seconds makes close send a reset instead of an orderly end, so the
        // client sees a connection error.
        const linger reset{1, 0};
        (void)::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        s.Close(*c);
    });
    s.RunRound(guard);
}

bool Service::ReleasePing(const std::string& userId) {
    Impl& s = *impl_;
    // Shared with the task, because RunRound can return without running it when the service stops;
    // the task may then outlive this call.
    auto released = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> guard(s.lock);
    // Posted under the same hold of the lock that counts the round, so a round that sees the
    // number also finds the task.
    s.posted.push_back([&s, userId, released] {
        // The oldest held ping of the user is taken. It leaves the queue even if its connection
        // has closed, and the result is then false.
        auto it = std::find_if(s.heldPings.begin(), s.heldPings.end(),
                               [&](const auto& held) { return held.second == userId; });
        if (it == s.heldPings.end()) return;
        const int id = it->first;
        s.heldPings.erase(it);
        for (auto& c : s.connections) {
            if (c->id != id || c->fd < 0) continue;
            s.AnswerPing(*c);
            s.Flush(*c);
            *released = true;
        }
    });
    s.RunRound(guard);
    return *released;
}

bool Service::ReleaseHangup(const std::string& userId) {
    Impl& s = *impl_;
    auto released = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> guard(s.lock);
    s.posted.push_back([&s, userId, released] {
        auto it = std::find_if(s.heldHangups.begin(), s.heldHangups.end(),
                               [&](const Impl::HeldHangup& held) { return held.userId == userId; });
        if (it == s.heldHangups.end()) return;
        // Copied out, because erasing the entry would end a reference to it.
        const Impl::HeldHangup held = *it;
        s.heldHangups.erase(it);
        // Goes to the features as if the message had just come in, under the number of the
        // connection that sent it.
        s.features->OnClearMessage(held.connection, held.message.data(), held.message.size());
        *released = true;
    });
    s.RunRound(guard);
    return *released;
}

bool Service::WaitHttpSettled() {
    std::unique_lock<std::mutex> guard(impl_->lock);
    // The first round may have begun before a connection came; the ones after it see it.
    impl_->RunRound(guard);
    // Each pass waits for one more round, which reports quiet only if the round before took no
    // HTTP connection and none is open now. After 1000 busy rounds it gives up.
    for (int round = 0; round < 1000; ++round) {
        impl_->RunRound(guard);
        if (impl_->httpQuiet) return true;
    }
    return false;
}

std::vector<std::string> Service::MessagesFrom(const std::string& userId) const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    auto it = impl_->messages.find(userId);
    return it == impl_->messages.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> Service::StatisticsQueries() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->statistics;
}

std::vector<std::string> Service::DatabaseRequests() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->dbRequests;
}

// The path is looked up without its query: a page set for "/pages/a" also answers "/pages/a?x=1".
void Service::SetPage(const std::string& path, const std::string& html) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->pages[path] = html;
}

std::vector<std::string> Service::PageRequests() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->pageRequests;
}

std::vector<std::string> Service::SignedIn() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    std::vector<std::string> ids;
    for (const auto& c : impl_->connections) {
        // The loop changes a stage to or from Ready under this lock, so the list is consistent.
        if (!c->http && c->stage == Connection::Ready) ids.push_back(c->userId);
    }
    return ids;
}

int Service::SessionsAccepted() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->sessionsAccepted;
}

std::vector<Account> Service::Accounts() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->config.accounts;
}

// ---- the loop

void Service::Impl::Loop() {
    // A round applies the controls, runs the tasks, reports itself done and only then polls and
    // serves, so a waiting caller is not held up by poll.
    while (running) {
        bool accepting;
        bool drop;
        uint64_t round;
        {
            std::lock_guard<std::mutex> guard(lock);
            accepting = acceptSessions;
            drop = dropRequested;
            dropRequested = false;
            // Read before the tasks are taken: a request that comes later has a higher number and
            // waits for the next round.
            round = roundsAsked;
        }
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Swapped out and run without the lock, because tasks take it themselves. What they
            // post runs in the next round.
            tasks.swap(posted);
        }
        for (auto& task : tasks) task();
        if (drop) {
            for (auto& c : connections) {
                // Close only marks the connection, so the list does not change under this loop.
                if (!c->http) Close(*c);
            }
        }
        // A stopped listener refuses connections; it comes back on the same port.
        if (!accepting && sessionFd >= 0) {
            ::close(sessionFd);
            sessionFd = -1;
        } else if (accepting && sessionFd < 0) {
            // If the port cannot be bound, sessionFd stays at -1 and the next round tries again.
            sessionFd = Listen(SOCK_STREAM, sessionPort);
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            // The one place where the running loop erases connections. Handlers close connections
            // while others walk the list, and their references and positions hold because nothing
            // is removed before this.
            std::erase_if(connections, [](const auto& c) { return c->fd < 0; });
            roundsDone = round;
            httpQuiet = !acceptedHttp &&
                        std::none_of(connections.begin(), connections.end(), [](const auto& c) { return c->http; });
        }
        acceptedHttp = false;
        roundDone.notify_all();
        if (passHook) passHook();

        std::vector<pollfd> fds;
        // Four fixed slots come first, so connection i is at i + 4. Poll skips a descriptor of -1
        // and reports no events for it.
        fds.push_back({wakeFd, POLLIN, 0});
        fds.push_back({httpFd, POLLIN, 0});
        fds.push_back({sessionFd, static_cast<short>(sessionFd >= 0 ? POLLIN : 0), 0});
        fds.push_back({udpFd, static_cast<short>(udpFd >= 0 ? POLLIN : 0), 0});
        for (auto& c : connections) {
            // Room to write is asked for only when output waits; otherwise poll would return at
            // once in each round.
            fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
        }
        // The timeout lets the loop look at its flags at least five times a second without a wake.
        // An interrupted poll just begins another round.
        if (::poll(fds.data(), fds.size(), 200) < 0) continue;
        if (fds[0].revents) {
            // Reading sets the eventfd back to zero; left unread, it would make each later poll
            // return immediately.
            uint64_t value;
            (void)!::read(wakeFd, &value, sizeof(value));
        }
        if (fds[1].revents & POLLIN) AcceptOn(httpFd, true);
        if (fds[2].revents & POLLIN) AcceptOn(sessionFd, false);
        if (fds[3].revents & POLLIN) HandleUdp();
        const size_t count = fds.size() - 4;
        // Connections accepted just above sit at the end of the list without a poll entry, so
        // count stops before them.
        for (size_t i = 0; i < count && i < connections.size(); ++i) {
            Connection& c = *connections[i];
            const short ev = fds[i + 4].revents;
            // A handler that ran earlier in this loop may have closed this connection, for example
            // when a presence line could not be sent.
            if (c.fd < 0 || ev == 0) continue;
            // Hang-ups and errors go to Read too, where recv reports them and the connection is
            // closed.
            if (ev & (POLLIN | POLLHUP | POLLERR)) Read(c);
            if (c.fd >= 0 && (ev & POLLOUT)) Flush(c);
        }
    }
}

void Service::Impl::AcceptOn(int listenFd, bool http) {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // Accepts until none is waiting, since one poll event can stand for several clients.
        if (fd < 0) return;
        acceptedHttp = acceptedHttp || http;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->http = http;
        c->id = nextConnectionId++;
        // Other threads read the list and the counter, so both change under the lock.
        std::lock_guard<std::mutex> guard(lock);
        if (!http) ++sessionsAccepted;
        connections.push_back(std::move(c));
    }
}

void Service::Impl::Read(Connection& c) {
    uint8_t buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            c.in.insert(c.in.end(), buffer, buffer + n);
            continue;
        }
        // Zero means that the peer has closed its side. Would-block and interrupted are no errors:
        // what came so far is handled, and poll reports the rest.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            Close(c);
            return;
        }
        break;
    }
    if (c.http) {
        HandleHttp(c);
    } else {
        HandleSession(c);
    }
    // Handlers mostly only queue their answers, which go out here unless the handler closed the
    // connection.
    if (c.fd >= 0) Flush(c);
}

void Service::Impl::Flush(Connection& c) {
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            // The socket is full: the rest stays queued, and the loop asks poll for POLLOUT and
            // calls again.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            Close(c);
            return;
        }
        c.out.erase(c.out.begin(), c.out.begin() + n);
    }
    if (c.closeAfterWrite) Close(c);
}

void Service::Impl::Close(Connection& c) {
    // Closing twice does nothing, which also ends the recursion when telling the others closes one
    // of them in turn.
    if (c.fd < 0) return;
    ::close(c.fd);
    c.fd = -1;
    if (!c.http && c.stage == Connection::Ready) {
        {
            std::lock_guard<std::mutex> guard(lock);  // readers of the signed-in list hold it
            // Done before the others hear of it, so that FindReady no longer returns this session
            // while the features handle the sign-out.
            c.stage = Connection::Hello;
        }
        BroadcastPresence(c, "OFFLINE");
        features->OnSignedOut(c.id);
    }
}

// ---- HTTP: account database, statistics and web pages

void Service::Impl::HandleHttp(Connection& c) {
    const std::string text(c.in.begin(), c.in.end());
    const size_t end = text.find("\r\n\r\n");
    // Waits for the blank line that ends the headers, and gives up on a client that sends more
    // than 65536 bytes without one.
    if (end == std::string::npos) {
        if (text.size() > 65536) Close(c);
        return;
    }
    const size_t sp1 = text.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? sp1 : text.find(' ', sp1 + 1);
    std::string body;
    std::string type = "text/xml";
    if (sp1 != std::string::npos && sp2 != std::string::npos) {
        // The target lies between the first two spaces: "GET /pages/a?x=1 HTTP/1.1" gives
        // "/pages/a?x=1". A line without two spaces gets an empty 200 answer and is not recorded.
        const std::string target = text.substr(sp1 + 1, sp2 - sp1 - 1);
        std::lock_guard<std::mutex> guard(lock);
        if (target.rfind("/pages/", 0) == 0) {
            pageRequests.push_back(target);
            const auto page = pages.find(target.substr(0, target.find('?')));
            body = page != pages.end() ? page->second : "<p>Thank you.</p>";
            type = "text/html";
        } else if (target.rfind("/tallyhub/template/", 0) == 0) {
            dbRequests.push_back(target);
            body = AnswerDatabase(target, config.accounts, config.registrationKey, sessionPort);
        } else {
            // Any other path counts as a statistics query and only what follows '?' is recorded;
            // without one, an empty string is.
            const size_t q = target.find('?');
            statistics.push_back(q == std::string::npos ? std::string() : target.substr(q + 1));
            body = "OK";
        }
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                               body;
    c.out.insert(c.out.end(), answer.begin(), answer.end());
    c.in.clear();
    // One answer a connection, as the "Connection: close" header tells the client.
    c.closeAfterWrite = true;
}

// ---- the session server

void Service::Impl::HandleSession(Connection& c) {
    const Fault f = CurrentFault();
    // The client's bytes are taken and dropped while the connection stays open, so it waits for an
    // answer that does not come.
    if (f == Fault::Silent) {
        c.in.clear();
        return;
    }
    size_t pos = 0;
    // Handles as many whole messages as have arrived. With one message of 10 bytes and 3 of the
    // next, pos ends at 10 and the 3 stay for the next read.
    while (c.fd >= 0 && pos < c.in.size()) {
        const uint8_t* p = c.in.data() + pos;
        const size_t avail = c.in.size() - pos;
        if (c.stage == Connection::Hello) {
            const size_t n = HelloLength(p, avail);
            if (n == kIncomplete) break;
            if (n == kUnknown || p[0] != 0x01 || f == Fault::CloseAfterHello) {
                Close(c);
                return;
            }
            c.stage = Connection::AwaitFirstRecord;
            pos += n;
            continue;
        }
        // A signed-in session may be in the middle of a file transfer, so the features are asked
        // first; the general rules apply only if they say it is no file message.
        size_t n =
            c.stage == Connection::Ready ? features->FileMessageLength(c.id, p, avail) : TransferRouter::kNotFile;
        if (n == TransferRouter::kNotFile) n = ClientMessageLength(p, avail);
        if (n == kIncomplete) break;
        // Without a known length the next message cannot be found, so the session ends, as it does
        // when HandleMessage refuses one.
        if (n == kUnknown || !HandleMessage(c, p, n)) {
            Close(c);
            return;
        }
        pos += n;
    }
    if (c.fd >= 0) c.in.erase(c.in.begin(), c.in.begin() + static_cast<long>(std::min(pos, c.in.size())));
}

// An MD5 over 1024 + 16 + 4 + 16 = 1060 bytes. With the client's challenge and counter it proves
// the server, with the server's own it is what the client must send back.
Digest Service::Impl::Proof(const Connection& c, const uint8_t* challenge, uint32_t counter) const {
    Bytes data(c.userField, c.userField + kUserIdField);
    PutBytes(data, challenge, 16);
    Put32(data, counter);
    PutBytes(data, c.passwordField, 16);
    return Md5(data);
}

void Service::Impl::SendRecord(Connection& c, uint8_t type, const std::function<void(uint8_t*)>& fill) {
    // Fields that fill leaves alone go out as zero. The server sends type 4 with its proof, 5 to
    // accept and 6 to refuse; the client sends 1 and 2.
    Bytes record(kRecordSize, 0);
    record[0] = type;
    fill(record.data());
    Put8(c.out, 'Z');
    Put8(c.out, 'H');
    Put16(c.out, static_cast<uint16_t>(kRecordSize));
    c.out.insert(c.out.end(), record.begin(), record.end());
}

void Service::Impl::HandleFirstRecord(Connection& c, const uint8_t* record) {
    const uint32_t idLength = Get32(record + 4);
    const Fault f = CurrentFault();
    const Account* account = nullptr;
    // The length bound keeps the id inside its field of the record.
    if (record[0] == 1 && idLength > 0 && idLength <= kUserIdField) {
        c.userId = AsText(record + 8, idLength);
        std::lock_guard<std::mutex> guard(lock);
        for (const Account& a : config.accounts) {
            // With two accounts of the same id the last one wins.
            if (a.userId == c.userId) account = &a;
        }
        if (account) {
            c.nick = account->nick.empty() ? account->userId : account->nick;
            std::memset(c.passwordField, 0, sizeof(c.passwordField));
            // Only the first 16 bytes of a password count, and a shorter one is filled up with
            // zeros.
            std::memcpy(c.passwordField, account->password.data(), std::min<size_t>(16, account->password.size()));
        }
    }
    // An unknown user and the refusal fault get the same answer, and the connection closes once it
    // is sent.
    if (!account || f == Fault::RefuseHandshake) {
        SendRecord(c, 6, [](uint8_t*) {});
        c.closeAfterWrite = true;
        return;
    }
    std::memcpy(c.userField, record + 8, kUserIdField);
    c.sessionId = random() & 0x7FFFFFFF;
    // Between 100 and 65635, so adding one later cannot overflow.
    c.serverCounter = 100 + (random() & 0xFFFF);
    for (uint8_t& b : c.serverChallenge) b = static_cast<uint8_t>(random());
    Digest proof = Proof(c, record + 1032, Get32(record + 1048));
    // Changing one byte is enough for the client's comparison to fail.
    if (f == Fault::WrongProof) proof[0] ^= 0xFF;
    SendRecord(c, 4, [&](uint8_t* r) {
        Set32(r + 4, c.sessionId);
        std::memcpy(r + 1032, proof.data(), 16);
        std::memcpy(r + 1048, c.serverChallenge, 16);
        Set32(r + 1064, c.serverCounter);
    });
    c.stage = Connection::AwaitAnswer;
}

void Service::Impl::HandleAnswerRecord(Connection& c, const uint8_t* record) {
    const Digest expected = Proof(c, c.serverChallenge, c.serverCounter);
    // The answer must be of type 2, name this session and prove the password against the server's
    // challenge and counter.
    if (record[0] != 2 || Get32(record + 4) != c.sessionId || std::memcmp(record + 1032, expected.data(), 16) != 0) {
        SendRecord(c, 6, [](uint8_t*) {});
        c.closeAfterWrite = true;
        return;
    }
    // Normally one more than the counter sent before; the fault repeats the old value, which the
    // client can tell is not new.
    const uint32_t next = CurrentFault() == Fault::StaleCounter ? c.serverCounter : c.serverCounter + 1;
    SendRecord(c, 5, [&](uint8_t* r) {
        Set32(r + 4, c.sessionId);
        Set32(r + 1032, next);
    });
    // Both sides key the session from the password field alone, read as text up to its first zero.
    char keyText[17] = {};
    // The 17th byte stays zero, so a password of 16 characters still ends.
    std::memcpy(keyText, c.passwordField, 16);
    c.key = TripleKey::Derive(keyText);
    // If this record carried 501, the first sealed message to the client carries 502.
    c.sendSequence = next;
    c.stage = Connection::Established;
}

// The length is a single byte, so a text may have at most 255; PresenceLine cuts its lines to
// that.
void Service::Impl::SendText(Connection& c, std::string_view text) {
    Put8(c.out, 'T');
    Put8(c.out, static_cast<uint8_t>(text.size()));
    PutText(c.out, text);
}

void Service::Impl::SendEnvelope(Connection& c, const Bytes& plain, uint8_t type) {
    Bytes cipher = plain;
    c.key.Encrypt(cipher);
    Bytes body = cipher;
    Put32(body, c.sessionId);
    Put32(body, ++c.sendSequence);
    // The length before encryption, from which the receiver knows where the text ends, as
    // HandleMessage does with the client's messages.
    Put32(body, static_cast<uint32_t>(plain.size()));
    Put8(body, 1);
    // With the 13 bytes just added this makes the 32 of kTrailer.
    body.resize(body.size() + 19, 0);
    Put8(c.out, type);
    // Gives the two message names "mT" and "ZS" that HandleMessage also accepts from the client.
    Put8(c.out, type == 'm' ? 'T' : 'S');
    Put16(c.out, static_cast<uint16_t>(body.size()));
    c.out.insert(c.out.end(), body.begin(), body.end());
}

void Service::Impl::Record(const Connection& c, std::string name) {
    std::lock_guard<std::mutex> guard(lock);
    messages[c.userId].push_back(std::move(name));
}

std::string Service::Impl::PresenceLine(const Connection& about, std::string_view status) const {
    std::string line = "US";
    line += '\x01';
    // For user anna with the nick Ann, what follows the \x01 is "anna ONLINE WIFI Ann".
    line += about.userId + " " + std::string(status) + " WIFI " + about.nick;
    if (line.size() > 255) line.resize(255);
    return line;
}

void Service::Impl::BroadcastPresence(const Connection& about, std::string_view status) {
    for (auto& other : connections) {
        if (other.get() == &about || other->http || other->fd < 0 || other->stage != Connection::Ready ||
            !features->SharesPresence(about.userId, other->userId))
            continue;
        SendText(*other, PresenceLine(about, status));
        // Flushed here because the loop is busy with another connection. A failed send closes this
        // one, which only marks it, so the walk goes on.
        Flush(*other);
    }
}

void Service::Impl::OnReady(Connection& c) {
    {
        std::lock_guard<std::mutex> guard(lock);  // readers of the signed-in list hold it
        c.stage = Connection::Ready;
    }
    if (CurrentFault() == Fault::Garbage) {
        // The session counts as ready, but nobody is told and the features do not hear of the
        // sign-in.
        PutText(c.out, "\xEE\xEE garbage");
        return;
    }
    // The new session first hears "SD" and who is online; only then do the others and the features
    // hear of it.
    SendText(c, "SD");
    for (auto& other : connections) {
        if (other.get() != &c && !other->http && other->fd >= 0 && other->stage == Connection::Ready &&
            features->SharesPresence(other->userId, c.userId))
            SendText(c, PresenceLine(*other, "ONLINE"));
    }
    TellSeededBuddies(c);
    BroadcastPresence(c, "ONLINE");
    features->OnSignedIn(c.id);
}

void Service::Impl::TellSeededBuddies(Connection& c) {
    std::map<std::string, std::string> nicks;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const Account& a : config.accounts) nicks[a.userId] = a.nick.empty() ? a.userId : a.nick;
    }
    for (const auto& [first, second] : config.buddies) {
        // A pair works in both directions, so the buddy is the other half. When the user is in
        // neither half the next line skips the pair, as it does a pair of the user with itself.
        const std::string& buddy = first == c.userId ? second : first;
        if ((first != c.userId && second != c.userId) || buddy == c.userId) continue;
        const Connection* online = FindReady(buddy);
        if (online && features->SharesPresence(buddy, c.userId)) continue;  // told above
        // A stand-alone object that only carries the id and nick PresenceLine needs; it has no
        // socket and is not in the list.
        Connection about;
        about.userId = buddy;
        about.nick = nicks.count(buddy) ? nicks[buddy] : buddy;
        SendText(c, PresenceLine(about, online ? "ONLINE" : "OFFLINE"));
    }
}

// Returning false makes HandleSession close the connection, so it is kept for messages that break
// the protocol.
bool Service::Impl::HandleMessage(Connection& c, const uint8_t* p, size_t n) {
    const std::string name = MessageName(p);
    if (name == "ZH") {
        if (n != 4 + kRecordSize) return false;
        if (c.stage == Connection::AwaitFirstRecord) {
            HandleFirstRecord(c, p + 4);
        } else if (c.stage == Connection::AwaitAnswer) {
            HandleAnswerRecord(c, p + 4);
        } else {
            return false;
        }
        return true;
    }
    // Relies on the order of the Stage values: the ones before Established belong to the
    // handshake.
    if (c.stage < Connection::Established) return false;  // nothing else before the handshake
    if (c.stage == Connection::Established) {
        if (name == "S") OnReady(c);
        return true;  // "cW" and the like before 'S' are accepted silently
    }
    std::string recorded = name;
    if (name == "ZS" || name == "mT") {
        // The least is 4 bytes of header, one cipher block of 8 and the trailer: 44.
        if (n < 4 + kTrailer + 8) return false;
        const uint8_t* trailer = p + n - kTrailer;
        Bytes plain(p + 4, p + n - kTrailer);
        if (plain.size() % 8 != 0) return false;
        c.key.Decrypt(plain);
        const uint32_t length = Get32(trailer + 8);
        // The length comes from the client, so it must lie within the decrypted bytes before they
        // are cut to it.
        if (length == 0 || length > plain.size()) return false;
        plain.resize(length);
        // The record shows the kind of the sealed content: one character after "ZS:", up to two
        // after "mT:".
        recorded += ":" + AsText(plain.data(), name == "mT" ? std::min<size_t>(2, plain.size()) : 1);
        features->OnSealedMessage(c.id, name == "mT", plain);
    } else if (name == "J") {
        if (CurrentFault() == Fault::HoldPings) {
            heldPings.emplace_back(c.id, c.userId);
        } else {
            AnswerPing(c);
        }
    } else if (name == "W") {
        if (CurrentFault() != Fault::DropKeepAlive) SendText(c, "WDR");
    } else if (name == "H" && CurrentFault() == Fault::HoldHangups) {
        // The bytes are copied because p points into the input buffer, which is cut after this
        // call.
        heldHangups.push_back({c.id, c.userId, Bytes(p, p + n)});
    } else {
        features->OnClearMessage(c.id, p, n);
    }
    // Written after the message was handled, so whoever finds it in the list knows that its
    // effects are in place. Held messages are recorded as well.
    Record(c, recorded);
    return true;
}

void Service::Impl::HandleUdp() {
    uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    ssize_t n;
    // Reads until no datagram is waiting. An empty one gives 0 and must not end the loop, hence
    // the test for >= 0.
    while ((n = ::recvfrom(udpFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len)) >= 0) {
        features->OnDatagram(from, buffer, static_cast<size_t>(n));
        // The call overwrites len with the size of the address it stored, so it is set again for
        // the next.
        len = sizeof(from);
    }
}

// ---- the hub of the features

Connection* Service::Impl::FindReady(int id) {
    for (auto& c : connections) {
        // An HTTP connection never reaches Ready, so it needs no test of its own here.
        if (c->id == id && c->fd >= 0 && c->stage == Connection::Ready) return c.get();
    }
    return nullptr;
}

Connection* Service::Impl::FindReady(const std::string& userId) {
    for (auto& c : connections) {
        // If a user is signed in twice, the older connection is found, as the list keeps the order
        // of arrival.
        if (!c->http && c->fd >= 0 && c->stage == Connection::Ready && c->userId == userId) return c.get();
    }
    return nullptr;
}

void ServiceHub::Send(int client, const Bytes& bytes) {
    // Bytes for a client that is not signed in are dropped without notice.
    if (Connection* c = s_.FindReady(client)) {
        c->out.insert(c->out.end(), bytes.begin(), bytes.end());
        s_.Flush(*c);
    }
}

void ServiceHub::SendSealed(int client, uint8_t type, const Bytes& plain) {
    if (Connection* c = s_.FindReady(client)) {
        s_.SendEnvelope(*c, plain, type);
        s_.Flush(*c);
    }
}

int ServiceHub::Find(const std::string& userId) {
    Connection* c = s_.FindReady(userId);
    // Connection numbers start at 1, so -1 cannot be taken for one.
    return c ? c->id : -1;
}

std::string ServiceHub::UserOf(int client) {
    Connection* c = s_.FindReady(client);
    return c ? c->userId : std::string();
}

void ServiceHub::SendPresence(int client, const std::string& aboutUser, bool online) {
    Connection* to = s_.FindReady(client);
    if (!to) return;
    Connection about;
    about.userId = aboutUser;
    // The id stands in for a missing nick, and a user without an account can still be announced.
    about.nick = aboutUser;
    {
        std::lock_guard<std::mutex> guard(s_.lock);
        for (const Account& a : s_.config.accounts) {
            if (a.userId == aboutUser && !a.nick.empty()) about.nick = a.nick;
        }
    }
    s_.SendText(*to, s_.PresenceLine(about, online ? "ONLINE" : "OFFLINE"));
    s_.Flush(*to);
}

std::vector<std::pair<std::string, std::string>> ServiceHub::Directory() {
    std::lock_guard<std::mutex> guard(s_.lock);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const Account& a : s_.config.accounts) entries.push_back({a.userId, a.nick.empty() ? a.userId : a.nick});
    return entries;
}

void ServiceHub::SendDatagram(const sockaddr_in& to, const Bytes& bytes) {
    // Sent from the socket that clients write to, so an answer comes from the address they know.
    // The result is ignored, since a datagram may be lost anyway.
    if (s_.udpFd >= 0)
        ::sendto(s_.udpFd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

void ServiceHub::Drop(int client) {
    // Close tells the features of the sign-out before this returns, so a caller among them must be
    // ready for OnSignedOut during the call.
    if (Connection* c = s_.FindReady(client)) s_.Close(*c);
}

}  // namespace velmo::service
