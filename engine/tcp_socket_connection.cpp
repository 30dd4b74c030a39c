#include "engine/tcp_socket_connection.h"

#include <algorithm>
#include <cstring>

#include "platform/net/errors.h"

namespace {
// A socket that takes no more bytes for this long fails the send.
constexpr int kBlockedSendLimitMs = 10000;
}  // namespace

CTCPSocketConnection::CTCPSocketConnection(CCommandQueue* queue, IMessageParserHost* host,
                                           CTCPSocketConnectionCallback* callback, CMessageEncoder* encoder,
                                           WString startParameter)
    : CBaseSocketConnection(queue),
      parser_(host, callback),
      encoder_(encoder),
      startParameter_(std::move(startParameter)),
      readBuffer_(new uint8_t[kReadSize]) {}

CTCPSocketConnection::~CTCPSocketConnection() { Close(); }

bool CTCPSocketConnection::Connect(const SockAddrIn* address, int length, const WString& userId,
                                   const WString& password) {
    parser_.Reset();
    if (!socket_.Create(0) || !socket_.Bind(0) || !socket_.ConnectAddress(address, length)) {
        socket_.Close();
        return false;
    }
    state_ = STATE_CONNECTED;
    userId_ = userId;
    password_ = password;
    // Without no-delay small messages only wait a little longer.
    if (encoder_->GetConnectionType() != 0) (void)socket_.SetNoDelay();
    const std::string hello = encoder_->BuildHello();
    const std::string first = encoder_->BuildHandshakeStart(userId_, password_);
    if (first.empty() || !Send(hello) || !Send(first) || !socket_.SelectEvent(event_)) {
        Close();
        return false;
    }
    waiter_.Arm(event_, kFirstAnswerTimeoutMs);
    return true;
}

bool CTCPSocketConnection::Send(std::string_view message) {
    if (message.empty()) return true;
    CScopedLock lock(sendLock_);
    return SendLocked(message.data(), message.size());
}

bool CTCPSocketConnection::SendLocked(const char* data, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        const int chunk = static_cast<int>(std::min<size_t>(length - sent, 1u << 30));
        const int n = socket_.Send(data + sent, chunk, 0);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // The selected socket is non-blocking: a full send buffer is waited out, for a while with
        // no progress at all.
        if (n < 0 && socket_.GetLastSocketError() == plat::net::kErrWouldBlock && state_ != STATE_CLOSED &&
            socket_.WaitWritable(kBlockedSendLimitMs)) {
            continue;
        }
        return false;
    }
    return true;
}

bool CTCPSocketConnection::OnDataReceived() {
    if (state_ != STATE_CONNECTED && state_ != STATE_ESTABLISHED) return false;
    for (;;) {
        uint32_t available = 0;
        if (!socket_.GetBytesAvailable(available)) return false;
        if (available == 0) {
            // Nothing waiting: either the peer closed, or the wake-up was for bytes already read.
            char probe;
            const int n = socket_.Receive(&probe, 1, plat::net::kMsgPeek);
            if (n == 0) return false;
            if (n < 0 && socket_.GetLastSocketError() != plat::net::kErrWouldBlock) return false;
            if (n < 0) break;
            continue;
        }
        while (available > 0) {
            // What is queued is taken in large reads and cut into messages here: a read per
            // message part would cost a system call and a wake of the socket pump each.
            const uint32_t want = std::min<uint32_t>(available, kReadSize);
            const int n = socket_.Receive(readBuffer_.get(), static_cast<int>(want), 0);
            if (n <= 0) return false;
            available -= static_cast<uint32_t>(n);
            const uint8_t* data = readBuffer_.get();
            for (uint32_t left = static_cast<uint32_t>(n); left > 0;) {
                const uint32_t step = std::min(left, parser_.GetMissing());
                std::memcpy(parser_.GetBuffer(), data, step);
                data += step;
                left -= step;
                if (!parser_.OnReceived(step)) return false;
                // A message handler may have ended the session; its bytes are no longer wanted.
                if (state_ == STATE_CLOSED) return true;
            }
        }
    }
    if (!socket_.SelectEvent(event_)) return false;
    waiter_.Arm(event_, plat::kInfinite);
    return true;
}

void CTCPSocketConnection::Close() {
    state_ = STATE_CLOSED;
    CBaseSocketConnection::Close();
}
