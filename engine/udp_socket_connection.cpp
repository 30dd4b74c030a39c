/*
 * Carries a call's voice over UDP, through the server's relay or straight to the peer, with one
 * receive loop shared by both. ArmReceive starts a receive and sets the waiter on it;
 * OnDataReceived drains the socket and passes each datagram to the connection's HandleDatagram,
 * which moves state_ on and gives 'A' packets to the splitter. Time-outs come back through
 * OnReceivingError, which gives up, changes path or waits again. Each connection must be prepared
 * before its media starts. Since voice may be sent from another thread, state_ is atomic and the
 * peer addresses are read and replaced under peerLock_.
 */
#include "engine/udp_socket_connection.h"

#include <new>

#include "engine/message_encoder.h"
#include "platform/base/log.h"
#include "platform/net/errors.h"
#include "platform/text/utf.h"

// ---- the datagram reader

bool CUDPBaseSocketConnection::Bind(uint16_t port) {
    // Both steps must succeed. A socket that was made but could not take the port is closed again,
    // so a failed Bind leaves none open.
    if (!socket_.Create(1) || !socket_.Bind(port)) {
        socket_.Close();
        return false;
    }
    return true;
}

// An oversized datagram that completes the receive at once is dropped and the next one taken.
bool CUDPBaseSocketConnection::BeginReceive() {
    for (;;) {
        if (socket_.BeginReceiveFrom(event_, buffer_, kBufferSize)) return true;
        if (socket_.GetLastSocketError() != plat::net::kErrMessageSize) return false;
        // The true length is not known here, so 1025 stands for "more than the 1024-byte buffer"
        // in the log.
        Drop(kBufferSize + 1);
    }
}

// The receive has to be started before the waiter is armed, because the waiter watches the event
// that this receive signals.
bool CUDPBaseSocketConnection::ArmReceive(uint32_t timeoutMs) {
    if (!BeginReceive()) return false;
    waiter_.Arm(event_, timeoutMs);
    return true;
}

// The result is compared with the full length, so an error and a short count both come back as
// false.
bool CUDPBaseSocketConnection::SendTo(const std::string& data, const SockAddrIn& to) {
    const int length = static_cast<int>(data.size());
    return socket_.SendTo(data.data(), length, &to, plat::net::kSockAddrInLength, 0) == length;
}

// Each datagram is taken with its own sender: a new receive completes at once while more are
// queued, and stays pending (the waiter armed on it) once the socket is drained.
bool CUDPBaseSocketConnection::OnDataReceived() {
    // Each handled datagram sets this anew, so the wait armed after the drain uses what the last
    // handler left.
    uint32_t nextTimeout = plat::kInfinite;
    // A wake-up that arrives after the media ended is not a socket failure: it returns true and
    // arms nothing.
    if (!Listening()) return true;
    for (;;) {
        uint32_t count = 0;
        if (socket_.EndReceiveFrom(count)) {
            int senderLength = 0;
            const SockAddrIn sender = *socket_.GetSenderSockaddr(senderLength);
            // The count is tested first, so handlers can read buffer_[0] without a length test of
            // their own. Anything they refuse is only counted, and the loop goes on.
            if (count == 0 || count > kBufferSize || !HandleDatagram(count, sender, nextTimeout)) Drop(count);
        } else if (socket_.GetLastSocketError() == plat::net::kErrIoIncomplete) {
            // The receive is still pending on buffer_, so only the waiter is armed again; a second
            // receive must not be started here.
            waiter_.Arm(event_, nextTimeout);
            return true;
        } else if (socket_.GetLastSocketError() == plat::net::kErrMessageSize) {
            Drop(kBufferSize + 1);  // longer than any media datagram
        } else {
            return false;
        }
        // A handler may have ended the media: nothing more is read until the next call.
        if (!Listening()) return true;
        // The next receive writes into the same buffer_, so a handler has to be done with its
        // bytes when it returns.
        if (!BeginReceive()) return false;
    }
}

// Counts and logs, nothing else. The length is 0 for an empty datagram and 1025 for one that did
// not fit.
void CUDPBaseSocketConnection::Drop(uint32_t length) {
    ++dropped_;
    plat::log::Write("engine", "media datagram of %u bytes dropped", length);
}

// ---- the relay

CUDPSocketConnection::CUDPSocketConnection(CCommandQueue* queue, CMessageEncoder* encoder)
    : CUDPBaseSocketConnection(queue), encoder_(encoder) {}

CUDPSocketConnection::~CUDPSocketConnection() {
    // The timer stops before the socket closes, because its expiry queues an event that points at
    // this object.
    timer_.Stop();
    Close();
}

bool CUDPSocketConnection::Prepare(const SockAddrIn* serverAddress, int length, uint16_t localPort) {
    if (!Bind(localPort)) return false;
    serverAddress_ = serverAddress;
    serverAddressLength_ = length;
    // Set last: SendToServer tests state_ first, so a sender that sees READY also finds the
    // address and its length in place.
    state_ = STATE_READY;
    return true;
}

// Works from READY, before StartMedia, and leaves state_ alone. StartMedia has to follow for the
// answer to be read; without it the timer's expiry finds no STATE_HELLO and GiveUp does nothing.
bool CUDPSocketConnection::SendHello() {
    ++helloCount_;
    const std::string hello = encoder_->BuildRelayHello();
    if (!SendToServer(hello.data(), static_cast<int>(hello.size()))) return false;
    timer_.Start(kProbeWindowMs, this);
    return true;
}

bool CUDPSocketConnection::StartMedia(IAudioDataCallback* sink, const uint16_t* frameSizes,
                                      CUDPSocketConnectionCallback* callback) {
    if (state_ != STATE_READY) return false;
    splitter_ = std::make_unique<CAudioSplitter>(sink, frameSizes);
    callback_ = callback;
    // If the receive cannot start, the splitter and callback are let go and the state stays READY,
    // so StartMedia can be called again.
    if (!ArmReceive(kProbeWindowMs)) {
        splitter_.reset();
        callback_ = nullptr;
        return false;
    }
    state_ = STATE_HELLO;
    return true;
}

void CUDPSocketConnection::StopMedia() {
    if (state_ == STATE_NONE) return;
    // Stopped even in READY, since SendHello may have started it without a StartMedia after it.
    // The waiter is different: it is armed only from STATE_HELLO on.
    timer_.Stop();
    if (state_ == STATE_HELLO || state_ == STATE_ESTABLISHED) StopWaiting();
    state_ = STATE_READY;
    callback_ = nullptr;
    splitter_.reset();
    helloCount_ = 0;
}

void CUDPSocketConnection::Disconnect() {
    // Must come before state_ becomes NONE, because StopMedia returns at once in that state and
    // would leave the timer and waiter running.
    StopMedia();
    serverAddress_ = nullptr;
    serverAddressLength_ = 0;
    state_ = STATE_NONE;
    Close();
}

// READY is enough to send, because the hello itself goes out in that state.
bool CUDPSocketConnection::SendToServer(const void* data, int length) {
    if (state_ == STATE_NONE || !serverAddress_) return false;
    return socket_.SendTo(data, length, serverAddress_, serverAddressLength_, 0) == length;
}

// Only the server's relay speaks to this socket.
bool CUDPSocketConnection::HandleDatagram(uint32_t length, const SockAddrIn& sender, uint32_t& nextTimeout) {
    // After any datagram, even a refused one, the wait has no limit. The 500 ms for the relay's
    // answer are still kept by timer_.
    nextTimeout = plat::kInfinite;
    if (!serverAddress_ || !SameEndpoint(sender, *serverAddress_)) return false;
    if (state_ != STATE_HELLO && state_ != STATE_ESTABLISHED) return false;
    switch (buffer_[0]) {
    case 'E':
        // Only the first 'E' reports success; a repeated one is accepted without a second
        // callback.
        if (state_ == STATE_HELLO) {
            timer_.Stop();
            state_ = STATE_ESTABLISHED;
            if (callback_) callback_->OnRelayResult(true);
        }
        return true;
    // Audio that arrives before 'E' is dropped. The splitter gets the whole datagram with its
    // leading 'A', and a false from it counts as a drop.
    case 'A': return state_ == STATE_ESTABLISHED && splitter_ && splitter_->Split(buffer_, length);
    default: return false;
    }
}

// The waiter's time-out and the timer's queued expiry both end here. Whichever comes first takes
// the state out of STATE_HELLO, so the other has no effect.
bool CUDPSocketConnection::OnReceivingError() {
    GiveUp();
    return true;
}

// Timer thread: the expiry is handled in order with the worker's work, as a receive time-out.
void CUDPSocketConnection::OnTimer() { queue_->Push(new (std::nothrow) CEventDataReceivingError(this)); }

void CUDPSocketConnection::GiveUp() {
    // An expiry queued just before 'E' was handled finds STATE_ESTABLISHED here and must not tear
    // down a working relay.
    if (state_ != STATE_HELLO) return;
    timer_.Stop();
    StopWaiting();
    state_ = STATE_READY;
    plat::log::Write("engine", "no relay answer: voice goes by the session");
    if (callback_) callback_->OnRelayResult(false);
}

// ---- the direct path

CUDPDirectConnection::CUDPDirectConnection(CCommandQueue* queue, CMessageEncoder* encoder)
    : CUDPBaseSocketConnection(queue), encoder_(encoder) {}

bool CUDPDirectConnection::Prepare(const SockAddrIn* serverAddress, const WString& userId, uint16_t localPort,
                                   const std::string& ownAddress, CUDPDirectConnectionCallback* callback) {
    serverAddress_ = serverAddress;
    callback_ = callback;
    if (!Bind(localPort)) return false;
    int length = 0;
    // An empty text means the host's address is looked up. A given text that cannot be turned into
    // an address makes Prepare fail; there is no fallback to the lookup.
    if (ownAddress.empty()) {
        ownAddress_ = GetLocalHostAddress(localPort, length);
    } else if (CSocket::CreateAddress(ownAddress.c_str(), localPort, ownAddress_, length) != 0) {
        ownAddress_.reset();
    }
    if (!ownAddress_) return false;
    userId_ = userId;
    state_ = STATE_READY;
    return true;
}

// Tells the server first and changes nothing if that send fails. No receive is started here: the
// two callers do that, the answerer only after its first probe.
bool CUDPDirectConnection::Start(IAudioDataCallback* sink, const uint16_t* frameSizes, const WString& peerId,
                                 Role role) {
    if (state_ != STATE_READY || !serverAddress_) return false;
    if (!SendTo(encoder_->BuildDirectStart(), *serverAddress_)) return false;
    splitter_ = std::make_unique<CAudioSplitter>(sink, frameSizes);
    peerId_ = peerId;
    role_ = role;
    state_ = STATE_PROBING;
    return true;
}

bool CUDPDirectConnection::StartAsCaller(IAudioDataCallback* sink, const uint16_t* frameSizes, const WString& peerId) {
    return Start(sink, frameSizes, peerId, ROLE_CALLER) && ArmReceive(kProbeWindowMs);
}

bool CUDPDirectConnection::StartAsAnswerer(IAudioDataCallback* sink, const uint16_t* frameSizes, const WString& peerId,
                                           uint32_t ip, uint16_t port) {
    if (!Start(sink, frameSizes, peerId, ROLE_ANSWERER)) return false;
    auto own = std::make_unique<SockAddrIn>();
    own->family = plat::net::kAfInet;
    own->addr = ip;
    own->port = port;
    {
        // The address is stored before the probe goes out, because FromPeer accepts the answer
        // only from an address already kept.
        std::lock_guard<std::mutex> guard(peerLock_);
        peerOwn_ = std::move(own);
    }
    if (!SendTo(encoder_->BuildPeerProbe(peerId_), *peerOwn_)) return false;
    return ArmReceive(kProbeWindowMs);
}

void CUDPDirectConnection::OnPeerAddress(uint32_t ip, uint16_t port) {
    // Taken only in STATE_PROBING, so a second address is ignored once the public one is being
    // probed.
    if (state_ != STATE_PROBING || ip == 0 || port == 0) return;
    auto address = std::make_unique<SockAddrIn>();
    address->family = plat::net::kAfInet;
    address->addr = ip;
    // For port 12346 (0x303A) the socket address must hold the bytes 30 3A in that order.
    address->port = plat::net::HostToNet16(port);  // sent little-endian
    {
        std::lock_guard<std::mutex> guard(peerLock_);
        peerPublic_ = std::move(address);
    }
    probeCount_ = 0;
    SetState(ProbePublicAddress() ? STATE_PROBING_PUBLIC : STATE_READY);
}

bool CUDPDirectConnection::ProbePublicAddress() {
    SockAddrIn to;
    {
        // The address is copied under the lock and sent to outside it, so a voice send does not
        // wait for this one.
        std::lock_guard<std::mutex> guard(peerLock_);
        if (!peerPublic_) return false;
        to = *peerPublic_;
    }
    return SendTo(encoder_->BuildPublicProbe(), to);
}

// Only a call's direct path under way takes the server's result.
void CUDPDirectConnection::OnPeerPathResult(int type) {
    // Relies on the order of the enum: every state above READY belongs to a path being probed or
    // in use. Types other than 1, 2 and 3 change nothing.
    if (state_ <= STATE_READY) return;
    if (type == 1) {
        SetState(STATE_UP_OWN);
    } else if (type == 2) {
        SetState(STATE_UP_PUBLIC);
    } else if (type == 3) {
        Reset();
    }
}

void CUDPDirectConnection::Reset() {
    if (state_ == STATE_NONE) return;
    // Decided while state_ still tells whether a wait may be armed. The bound socket, own address
    // and user id stay, so another Start can follow.
    if (state_ > STATE_READY) StopWaiting();
    {
        std::lock_guard<std::mutex> guard(peerLock_);
        state_ = STATE_READY;  // under the lock: no send picks a peer address after this
        peerOwn_.reset();
        peerPublic_.reset();
    }
    role_ = ROLE_NONE;
    publicProbeAnswered_ = false;
    probeCount_ = 0;
    splitter_.reset();
}

void CUDPDirectConnection::Disconnect() {
    // Reset runs first because it does nothing once state_ is NONE.
    Reset();
    ownAddress_.reset();
    serverAddress_ = nullptr;
    state_ = STATE_NONE;
    Close();
}

bool CUDPDirectConnection::SendToPeer(const void* data, int length) {
    SockAddrIn to;
    {
        // State and address are read under the same lock that Reset holds while clearing them.
        // STATE_UP_OWN picks peerOwn_, and while probing there is no address, so the send returns
        // false.
        std::lock_guard<std::mutex> guard(peerLock_);
        const SockAddrIn* peer = state_ == STATE_UP_PUBLIC ? peerPublic_.get()
                                 : state_ == STATE_UP_OWN  ? peerOwn_.get()
                                                           : nullptr;
        if (!peer) return false;
        to = *peer;
    }
    return socket_.SendTo(data, length, &to, plat::net::kSockAddrInLength, 0) == length;
}

// Audio is taken only from the peer address that was probed.
bool CUDPDirectConnection::FromPeer(const SockAddrIn& sender) {
    // Either known address passes, whichever path is up.
    std::lock_guard<std::mutex> guard(peerLock_);
    return (peerOwn_ && SameEndpoint(sender, *peerOwn_)) || (peerPublic_ && SameEndpoint(sender, *peerPublic_));
}

bool CUDPDirectConnection::HandleDatagram(uint32_t length, const SockAddrIn& sender, uint32_t& nextTimeout) {
    nextTimeout = plat::kInfinite;
    switch (state_) {
    case STATE_PROBING:
    case STATE_PROBING_PUBLIC: {
        const bool handled = length >= 2 && HandleProbe(length, sender);
        // HandleProbe may have changed the state, so it is tested again: still probing gives
        // another 500 ms, a path that came up waits without limit.
        if (state_ == STATE_PROBING || state_ == STATE_PROBING_PUBLIC) nextTimeout = kProbeWindowMs;
        return handled;
    }
    case STATE_UP_OWN:
    case STATE_UP_PUBLIC:
        if (buffer_[0] != 'A') return true;  // late probes are ignored
        return FromPeer(sender) && splitter_ && splitter_->Split(buffer_, length);
    default: return false;
    }
}

// Reads the two-letter kind by role: the caller answers "PL" and "PP", while the answerer takes
// "EL" and "EP" and meets "PP" with a probe.
bool CUDPDirectConnection::HandleProbe(uint32_t length, const SockAddrIn& sender) {
    const std::string kind(reinterpret_cast<const char*>(buffer_), 2);
    if (role_ == ROLE_CALLER) {
        if (kind == "PL") {
            // The answerer's probe: its sender is the peer's own address.
            const std::string text(reinterpret_cast<const char*>(buffer_) + 2, length - 2);
            const std::string own = plat::Utf16ToUtf8(userId_);
            {
                // The first prober of the call is the peer; another sender cannot take its place.
                std::lock_guard<std::mutex> guard(peerLock_);
                if (peerOwn_ && !SameEndpoint(*peerOwn_, sender)) return false;
                peerOwn_ = std::make_unique<SockAddrIn>(sender);
            }
            // An empty own id would match every text, hence the first test. A text shorter than
            // the id simply differs: "ab" against "abc" is no match.
            const bool named = !own.empty() && text.compare(0, own.size(), own) == 0;
            return SendTo(encoder_->BuildPeerProbeAnswer(named ? own : std::string(), userId_), sender);
        }
        if (kind == "PP") {
            std::lock_guard<std::mutex> guard(peerLock_);
            // The answer goes to the address stored by OnPeerAddress, not to the sender; before
            // that address is known the probe is dropped.
            return peerPublic_ && SendTo(encoder_->BuildPublicProbeAnswer(), *peerPublic_);
        }
        return false;
    }
    // The answering side takes answers only from the addresses it probed.
    if (!FromPeer(sender)) return false;
    if (kind == "EL") {
        if (length < 3) return true;  // a bare "EL" does not name us
        SetState(STATE_UP_OWN);
        if (callback_) callback_->OnDirectPathResult(1, true);
        return true;
    }
    if (kind == "EP") {
        // Only noted. The switch to the public path waits for the time-out in OnReceivingError, so
        // an "EL" that still comes first brings up the peer's own address instead.
        publicProbeAnswered_ = true;
        return true;
    }
    if (kind == "PP") {
        std::lock_guard<std::mutex> guard(peerLock_);
        // Answered with a probe, not an answer, so that the caller's "EP" can still arrive.
        return peerPublic_ && SendTo(encoder_->BuildPublicProbe(), *peerPublic_);
    }
    return false;
}

bool CUDPDirectConnection::OnReceivingError() {
    if (state_ == STATE_PROBING || state_ == STATE_PROBING_PUBLIC) {
        ++probeCount_;
        // The calling side learns its path from the server; it keeps listening for the
        // answerer's probes, which come only once the call is answered.
        if (role_ == ROLE_CALLER) {
            ArmReceive(plat::kInfinite);
            return true;
        }
        // The answerer's window passed without "EL". If "EP" came meanwhile, the public path is
        // used and reported as 2; otherwise 3 reports that neither address worked.
        if (publicProbeAnswered_) {
            SetState(STATE_UP_PUBLIC);
            ArmReceive(plat::kInfinite);
            if (callback_) callback_->OnDirectPathResult(2, true);
        } else if (callback_) {
            callback_->OnDirectPathResult(3, true);
        }
    } else if (state_ == STATE_UP_OWN || state_ == STATE_UP_PUBLIC) {
        // Silence on a path that is up is no failure; it just listens again.
        ArmReceive(plat::kInfinite);
    }
    return true;
}
