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
      m_parser(host, callback),
      m_encoder(encoder),
      m_startParameter(std::move(startParameter)),
      m_readBuffer(new uint8_t[kReadSize]) {}

CTCPSocketConnection::~CTCPSocketConnection() { Close(); }

bool CTCPSocketConnection::Connect(const SockAddrIn* address, int length, const WString& userId,
                                   const WString& password) {
    m_parser.Reset();
    if (!m_socket.Create(0) || !m_socket.Bind(0) || !m_socket.ConnectAddress(address, length)) {
        m_socket.Close();
        return false;
    }
    m_state = STATE_CONNECTED;
    m_userId = userId;
    m_password = password;
    // Without no-delay small messages only wait a little longer.
    if (m_encoder->GetConnectionType() != 0) (void)m_socket.SetNoDelay();
    const std::string hello = m_encoder->BuildHello();
    const std::string first = m_encoder->BuildHandshakeStart(m_userId, m_password);
    if (first.empty() || !Send(hello) || !Send(first) || !m_socket.SelectEvent(m_event)) {
        Close();
        return false;
    }
    m_waiter.Arm(m_event, kFirstAnswerTimeoutMs);
    return true;
}

bool CTCPSocketConnection::Send(std::string_view message) {
    if (message.empty()) return true;
    CScopedLock lock(m_sendLock);
    return SendLocked(message.data(), message.size());
}

bool CTCPSocketConnection::SendLocked(const char* data, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        const int chunk = static_cast<int>(std::min<size_t>(length - sent, 1u << 30));
        const int n = m_socket.Send(data + sent, chunk, 0);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // The selected socket is non-blocking: a full send buffer is waited out, for a while with
        // no progress at all.
        if (n < 0 && m_socket.GetLastSocketError() == plat::net::kErrWouldBlock && m_state != STATE_CLOSED &&
            m_socket.WaitWritable(kBlockedSendLimitMs)) {
            continue;
        }
        return false;
    }
    return true;
}

bool CTCPSocketConnection::OnDataReceived() {
    if (m_state != STATE_CONNECTED && m_state != STATE_ESTABLISHED) return false;
    for (;;) {
        uint32_t available = 0;
        if (!m_socket.GetBytesAvailable(available)) return false;
        if (available == 0) {
            // Nothing waiting: either the peer closed, or the wake-up was for bytes already read.
            char probe;
            const int n = m_socket.Receive(&probe, 1, plat::net::kMsgPeek);
            if (n == 0) return false;
            if (n < 0 && m_socket.GetLastSocketError() != plat::net::kErrWouldBlock) return false;
            if (n < 0) break;
            continue;
        }
        while (available > 0) {
            // What is queued is taken in large reads and cut into messages here: a read per
            // message part would cost a system call and a wake of the socket pump each.
            const uint32_t want = std::min<uint32_t>(available, kReadSize);
            const int n = m_socket.Receive(m_readBuffer.get(), static_cast<int>(want), 0);
            if (n <= 0) return false;
            available -= static_cast<uint32_t>(n);
            const uint8_t* data = m_readBuffer.get();
            for (uint32_t left = static_cast<uint32_t>(n); left > 0;) {
                const uint32_t step = std::min(left, m_parser.GetMissing());
                std::memcpy(m_parser.GetBuffer(), data, step);
                data += step;
                left -= step;
                if (!m_parser.OnReceived(step)) return false;
                // A message handler may have ended the session; its bytes are no longer wanted.
                if (m_state == STATE_CLOSED) return true;
            }
        }
    }
    if (!m_socket.SelectEvent(m_event)) return false;
    m_waiter.Arm(m_event, plat::kInfinite);
    return true;
}

void CTCPSocketConnection::Close() {
    m_state = STATE_CLOSED;
    CBaseSocketConnection::Close();
}
