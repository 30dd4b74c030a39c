#pragma once
// The loopback service: the account database and statistics host (HTTP) and the session server
// (TCP and UDP on one port) on 127.0.0.1, for tests and the demo. It is written from the server's
// side and shares no protocol code with the client.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo::service {

class Features;

struct Account {
    std::string userId;
    std::string password;
    std::string nick;
};

struct Config {
    uint16_t httpPort = 0;     // account database and statistics; 0 picks a free port
    uint16_t sessionPort = 0;  // session server, TCP and UDP; 0 picks a free port
    std::vector<Account> accounts;
    // Pairs of accounts that are each other's buddies from the start: at sign-in an account hears
    // of each of its buddies, online or offline, besides the presence it gets anyway.
    std::vector<std::pair<std::string, std::string>> buddies;
    // The account database's registration key: the same value as the client's setting.
    std::string registrationKey = "Vq7Lm2Xc9Rt4Kp1";
};

// Faults the service produces on request, for the client's failure paths.
enum class Fault {
    None,
    Silent,           // accept sessions, never answer
    CloseAfterHello,  // close each session once its hello arrived
    RefuseHandshake,  // answer the first handshake record with a refusal
    WrongProof,       // answer with a server proof that does not match
    StaleCounter,     // final handshake record with a counter that does not grow
    DropKeepAlive,    // never answer 'W'
    Garbage,          // answer "SD" with an unknown message
    HoldPings,        // answer 'J' only when ReleasePing asks
    HoldHangups,      // act on a hang-up ('H') only when ReleaseHangup asks: its call goes on
};

class Service {
public:
    explicit Service(Config config);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds both ports on 127.0.0.1 and starts serving on a thread of its own.
    bool Start();
    void Stop();

    uint16_t HttpPort() const { return httpPort_; }
    uint16_t SessionPort() const { return sessionPort_; }
    // Base URL of the account database and of the statistics host.
    std::string BaseUrl() const;

    void SetFault(Fault fault);
    // Stops or resumes taking session connections (connects are refused while stopped). Returns
    // once the listener is closed or open again.
    void SetAcceptSessions(bool accept);
    // Closes every open session; returns once they are closed.
    void DropSessions();
    // Resets the account's session (the connection closed at once, with a reset rather than an
    // orderly end); returns once it is closed.
    void ResetSession(const std::string& userId);
    // Answers the account's oldest ping held by Fault::HoldPings; returns once it is sent (false
    // when none was held).
    bool ReleasePing(const std::string& userId);
    // Acts on the account's oldest hang-up held by Fault::HoldHangups, ending its call for both
    // sides; returns once that is sent (false when none was held).
    bool ReleaseHangup(const std::string& userId);
    // Returns once every HTTP request that reached the service has been read, recorded and
    // answered (false if HTTP connections kept coming).
    bool WaitHttpSettled();
    // Called on the service's thread after each pass over what came in, for a test that waits on
    // what the service has seen. Set it before Start.
    void SetPassHook(std::function<void()> hook);

    // What each account sent after its session became ready, by message name ("Q", "cD", "ZS:s" ...).
    std::vector<std::string> MessagesFrom(const std::string& userId) const;
    // Query texts that reached the statistics endpoint, in arrival order.
    std::vector<std::string> StatisticsQueries() const;
    // Paths of account-database requests, in arrival order.
    std::vector<std::string> DatabaseRequests() const;
    // A web page served at path (which begins with "/pages/"); other such paths get a short
    // thank-you page.
    void SetPage(const std::string& path, const std::string& html);
    // Paths and queries of requests for pages, in arrival order.
    std::vector<std::string> PageRequests() const;
    std::vector<std::string> SignedIn() const;
    int SessionsAccepted() const;
    std::vector<Account> Accounts() const;

    // Contacts, chat, add-ons and the rest between signed-in accounts, and what the service sends
    // on request.
    Features& GetFeatures();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    uint16_t httpPort_ = 0;
    uint16_t sessionPort_ = 0;
};

}  // namespace velmo::service
