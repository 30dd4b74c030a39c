#pragma once
// The voice of calls, from the server's side: the UDP relay (a client's hello "P" is answered
// with 'E' and its 'A' datagrams go to the peer), voice inside the TCP session after "MT", mixed
// paths (one side on the relay, the other on TCP), each side's public direct address ('V' 'P',
// learnt from the source of its "PT") sent to the other once both are known, and the direct-path
// results ('V' 'D') passed on to the peer. Hellos carry no name: each is given to the oldest call side still waiting
// for its relay, and a hello that comes before its side's dial was read waits for it. Loop thread only, except the
// recorded audio.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/service/bytes.h"

namespace velmo::service {

class Hub;

class MediaRelay {
public:
    using SendDatagram = std::function<void(const sockaddr_in&, const Bytes&)>;
    using PeerOf = std::function<int(int client)>;

    using Post = std::function<void(std::function<void()>)>;

    MediaRelay(Hub& hub, SendDatagram sendDatagram, PeerOf peerOf)
        : hub_(hub), sendDatagram_(std::move(sendDatagram)), peerOf_(std::move(peerOf)) {}
    // How work of other threads reaches the loop.
    void SetPost(Post post) { post_ = std::move(post); }

    // A call side that will say hello on its relay socket (after its dial or its set-up).
    void ExpectHello(int client);
    void OnDatagram(const sockaddr_in& from, const uint8_t* p, size_t n);
    // A call side that will send "PT" from its direct socket (its call carries an own address).
    void ExpectDirectStart(int client);
    // "MU" or "MT" on the session.
    void OnMediaPath(int client, bool relay);
    // An 'A' record inside the session.
    void OnSessionAudio(int client, const uint8_t* p, size_t n);
    // 'V' 'D' type: passed on to the peer.
    void OnDirectResult(int client, uint8_t type);
    void OnCallEnded(int client);
    // Any thread. While false, hellos get no 'E' (the relay seems down).
    void SetAnswering(bool answer) { answering_ = answer; }
    // Any thread (fault injection): the callee is told this port on 127.0.0.1 as the caller's own
    // direct address, as when the caller sits behind an address translator; 0 passes the real one.
    void HideOwnAddressBehind(uint16_t port) { hiddenOwnPort_ = port; }
    // The caller's own direct address (IPv4 and port, as its dial sent them) as the callee is told it.
    Bytes OwnAddressForCallee(const Bytes& sent) const;

    // A datagram to the client's relay endpoint, as the relay (fault injection).
    void SendToRelay(int client, const Bytes& bytes);
    // Any thread: the same, for a user, carried out on the loop.
    void SendToRelayOf(const std::string& user, Bytes bytes);

    // Any thread: every 'A' record a user sent, by either path, in arrival order; and every one
    // passed on to a user.
    std::vector<Bytes> AudioFrom(const std::string& user);
    std::vector<Bytes> AudioTo(const std::string& user);
    // Any thread: the user's last media path, 'U' relay or 'T' session; 0 before any.
    char PathOf(const std::string& user);

private:
    struct Side {
        bool hasRelay = false;
        sockaddr_in relay{};
        bool onRelay = false;  // "MU": voice to this side goes by its relay endpoint
        bool hasPublic = false;
        sockaddr_in publicAddress{};  // where its "PT" came from
    };
    using Pending = std::deque<std::pair<sockaddr_in, std::chrono::steady_clock::time_point>>;
    // Gives a datagram that names no one to the oldest side waiting for it, or keeps it a second
    // for a side whose dial has not been read yet.
    static bool Claim(std::deque<int>& waiting, Pending& unclaimed, const sockaddr_in& from, int& client);
    static bool TakeUnclaimed(Pending& unclaimed, sockaddr_in& from);
    void Assign(int client, const sockaddr_in& from);
    void AssignPublic(int client, const sockaddr_in& from);
    void Forward(int client, const uint8_t* p, size_t n);
    void Keep(std::map<std::string, std::vector<Bytes>>& kept, int client, const uint8_t* p, size_t n);

    Hub& hub_;
    SendDatagram sendDatagram_;
    PeerOf peerOf_;
    Post post_;
    std::atomic<bool> answering_{true};
    std::deque<int> waiting_;        // call sides expecting their hello
    Pending unclaimed_;              // hellos that came first
    std::deque<int> waitingDirect_;  // call sides expecting their "PT"
    Pending unclaimedDirect_;
    std::atomic<uint16_t> hiddenOwnPort_{0};
    std::map<int, Side> sides_;
    std::mutex lock_;
    std::map<std::string, std::vector<Bytes>> audioFrom_;
    std::map<std::string, std::vector<Bytes>> audioTo_;
    std::map<std::string, char> paths_;
};

// Bytes of an 'A' record (header included) for its codec byte.
size_t AudioRecordSize(uint8_t codec);

}  // namespace velmo::service
