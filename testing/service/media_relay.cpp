/*
 * Passes the voice of a call between its two sides, over UDP, inside the TCP sessions, or one of
 * each. A hello or "PT" datagram names no one, so it is paired with the side that has waited
 * longest, or kept for a side not yet announced; from then on the source endpoint identifies the
 * side. Incoming audio is recorded under the sender's name, then Forward records it for the
 * receiver and picks the receiver's path. The sides and queues have no lock and belong to the loop
 * thread; lock_ covers the recordings and the paths.
 */
#include "testing/service/media_relay.h"

#include <algorithm>
#include <chrono>

#include "testing/service/features.h"

namespace velmo::service {

namespace {
constexpr size_t kMaxKeptRecords = 100000;

bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}
}  // namespace

// 'A', codec byte, u16 time, u16 sequence, frames: AMR 4.75 (13 bytes a frame, codes 0-9),
// 5.15 (14, 10-19), 12.2 (32, 20-29), GSM (33 - 1/2, 30-39), 7.4 (20, 40-49).
size_t AudioRecordSize(uint8_t codec) {
    // The top bit is no part of the size; the tens pick the frame length and the units the number
    // of frames. Code 12 is two frames of 14 bytes, so 6 + 28 = 34; code 33 is 3 * 33 - 1 = 98, so
    // 104.
    const unsigned c = codec & 0x7F;
    if (c >= 50) return 6;
    const unsigned n = c % 10;
    static const unsigned kFrameBytes[] = {13, 14, 32, 33, 20};
    size_t frames = n * kFrameBytes[c / 10];
    if (c / 10 == 3) frames -= n / 2;
    return 6 + frames;
}

void MediaRelay::ExpectHello(int client) {
    // An empty Side forgets the endpoints of an earlier call, but also a public address already
    // learnt, so this call has to come before the side's "PT" is assigned.
    sides_[client] = Side{};
    sockaddr_in from{};
    if (TakeUnclaimed(unclaimed_, from)) {
        Assign(client, from);
        return;
    }
    waiting_.push_back(client);
}

void MediaRelay::ExpectDirectStart(int client) {
    sockaddr_in from{};
    if (TakeUnclaimed(unclaimedDirect_, from)) {
        AssignPublic(client, from);
        return;
    }
    waitingDirect_.push_back(client);
}

bool MediaRelay::TakeUnclaimed(Pending& unclaimed, sockaddr_in& from) {
    // A datagram that waited longer than a dial takes to read belongs to no call.
    const auto now = std::chrono::steady_clock::now();
    while (!unclaimed.empty() && now - unclaimed.front().second > std::chrono::seconds(1)) unclaimed.pop_front();
    if (unclaimed.empty()) return false;
    from = unclaimed.front().first;
    unclaimed.pop_front();
    return true;
}

bool MediaRelay::Claim(std::deque<int>& waiting, Pending& unclaimed, const sockaddr_in& from, int& client) {
    if (waiting.empty()) {
        unclaimed.emplace_back(from, std::chrono::steady_clock::now());
        return false;
    }
    client = waiting.front();
    waiting.pop_front();
    return true;
}

void MediaRelay::Assign(int client, const sockaddr_in& from) {
    Side& side = sides_[client];
    side.hasRelay = true;
    side.relay = from;
    sendDatagram_(from, Bytes{'E'});
}

void MediaRelay::OnDatagram(const sockaddr_in& from, const uint8_t* p, size_t n) {
    if (n == 1 && p[0] == 'P') {
        if (!answering_) return;
        // A repeated hello must not use up the place of the next side in the queue.
        for (auto& [client, side] : sides_) {
            if (side.hasRelay && SameEndpoint(side.relay, from)) return;  // said twice
        }
        int client = -1;
        if (Claim(waiting_, unclaimed_, from, client)) Assign(client, from);
        return;
    }
    if (n == 2 && p[0] == 'P' && p[1] == 'T') {
        for (auto& [client, side] : sides_) {
            if (side.hasPublic && SameEndpoint(side.publicAddress, from)) return;  // said twice
        }
        int client = -1;
        if (Claim(waitingDirect_, unclaimedDirect_, from, client)) AssignPublic(client, from);
        return;
    }
    if (n < 1 || p[0] != 'A') return;
    for (auto& [client, side] : sides_) {
        if (side.hasRelay && SameEndpoint(side.relay, from)) {
            Keep(audioFrom_, client, p, n);
            Forward(client, p, n);
            return;
        }
    }
}

// Once both sides of a call have said "PT", each is told where the other's came from: 'V', 7, 'P',
// IPv4 as it stands (network order), port little-endian.
void MediaRelay::AssignPublic(int client, const sockaddr_in& from) {
    Side& side = sides_[client];
    side.hasPublic = true;
    side.publicAddress = from;
    const int peer = peerOf_(client);
    auto other = sides_.find(peer);
    // The side that comes second gets past this line, so both are told in the same call.
    if (peer < 0 || other == sides_.end() || !other->second.hasPublic) return;
    auto tell = [this](int to, const sockaddr_in& address) {
        const uint32_t ip = ntohl(address.sin_addr.s_addr);
        Bytes message{'V',
                      7,
                      'P',
                      static_cast<uint8_t>(ip >> 24),
                      static_cast<uint8_t>(ip >> 16),
                      static_cast<uint8_t>(ip >> 8),
                      static_cast<uint8_t>(ip)};
        Put16(message, ntohs(address.sin_port));
        hub_.Send(to, message);
    };
    tell(client, other->second.publicAddress);
    tell(peer, from);
}

Bytes MediaRelay::OwnAddressForCallee(const Bytes& sent) const {
    // Read once, so that the test and both port bytes use the same value even if another thread
    // changes it. Here the high byte goes first: 5000 becomes 0x13, 0x88.
    const uint16_t port = hiddenOwnPort_;
    if (port == 0 || sent.size() != 6) return sent;
    return Bytes{127, 0, 0, 1, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
}

void MediaRelay::OnMediaPath(int client, bool relay) {
    {
        const std::string user = hub_.UserOf(client);
        std::lock_guard<std::mutex> guard(lock_);
        paths_[user] = relay ? 'U' : 'T';
    }
    auto it = sides_.find(client);
    if (it == sides_.end()) return;
    // Without a hello there is no endpoint to send to, so the side stays on TCP even after asking
    // for the relay.
    it->second.onRelay = relay && it->second.hasRelay;
    // A side that chose TCP may never say hello; left in the queue, it would be given the endpoint
    // of the next one that does.
    if (!relay) waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), client), waiting_.end());
}

void MediaRelay::OnSessionAudio(int client, const uint8_t* p, size_t n) {
    Keep(audioFrom_, client, p, n);
    Forward(client, p, n);
}

void MediaRelay::Forward(int client, const uint8_t* p, size_t n) {
    const int peer = peerOf_(client);
    auto it = sides_.find(peer);
    if (peer < 0 || it == sides_.end()) return;
    Keep(audioTo_, peer, p, n);
    const Bytes bytes(p, p + n);
    if (it->second.onRelay) {
        sendDatagram_(it->second.relay, bytes);
        return;
    }
    // A side on TCP gets each record as a server 'A' message: the same bytes.
    for (size_t i = 0; i + 6 <= n;) {
        // A size is at least 6, so the loop moves on each time; a record cut short at the end is
        // not sent.
        const size_t size = AudioRecordSize(p[i + 1]);
        if (i + size > n) break;
        hub_.Send(peer, Bytes(p + i, p + i + size));
        i += size;
    }
}

void MediaRelay::OnDirectResult(int client, uint8_t type) {
    const int peer = peerOf_(client);
    if (peer >= 0) hub_.Send(peer, Bytes{'V', 2, 'D', type});
}

void MediaRelay::OnCallEnded(int client) {
    sides_.erase(client);
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), client), waiting_.end());
    waitingDirect_.erase(std::remove(waitingDirect_.begin(), waitingDirect_.end(), client), waitingDirect_.end());
}

void MediaRelay::Keep(std::map<std::string, std::vector<Bytes>>& byUser, int client, const uint8_t* p, size_t n) {
    const std::string user = hub_.UserOf(client);
    std::lock_guard<std::mutex> guard(lock_);
    auto& kept = byUser[user];
    // The bytes are cut into records so that both paths are recorded alike. Keeping stops at the
    // first record that is cut short or does not begin with 'A', and once the user's list is full.
    for (size_t i = 0; i + 6 <= n && kept.size() < kMaxKeptRecords;) {
        const size_t size = AudioRecordSize(p[i + 1]);
        if (p[i] != 'A' || i + size > n) break;
        kept.emplace_back(p + i, p + i + size);
        i += size;
    }
}

void MediaRelay::SendToRelay(int client, const Bytes& bytes) {
    auto it = sides_.find(client);
    if (it != sides_.end() && it->second.hasRelay) sendDatagram_(it->second.relay, bytes);
}

void MediaRelay::SendToRelayOf(const std::string& user, Bytes bytes) {
    if (!post_) return;
    post_([this, user, bytes] {
        // The name is looked up when the task runs, since the user may have signed out or come
        // back under another number by then.
        const int client = hub_.Find(user);
        if (client >= 0) SendToRelay(client, bytes);
    });
}

char MediaRelay::PathOf(const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    // The lookup adds a zero entry for an unknown user, so even this reader changes the map and
    // needs the lock.
    return paths_[user];
}

std::vector<Bytes> MediaRelay::AudioFrom(const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    return audioFrom_[user];
}

std::vector<Bytes> MediaRelay::AudioTo(const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    return audioTo_[user];
}

}  // namespace velmo::service
