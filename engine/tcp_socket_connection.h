#pragma once
// The TCP session with the server: connect, hello and first handshake record, the read routine
// that feeds the message parser, and the one send path that every writer shares.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "engine/message_encoder.h"
#include "engine/message_parser.h"
#include "engine/socket_connection.h"
#include "foundation/sync.h"

class CTCPSocketConnection : public CBaseSocketConnection {
public:
    enum State { STATE_CLOSED = 0, STATE_CONNECTED = 1, STATE_ESTABLISHED = 2 };

    // The first wait after connecting: the server must speak within this time.
    static constexpr uint32_t kFirstAnswerTimeoutMs = 5000;

    CTCPSocketConnection(CCommandQueue* queue, IMessageParserHost* host, CTCPSocketConnectionCallback* callback,
                         CMessageEncoder* encoder, WString startParameter);
    ~CTCPSocketConnection() override;

    // Connects, sends the hello and the first handshake record, and arms the first wait.
    [[nodiscard]] bool Connect(const SockAddrIn* address, int length, const WString& userId, const WString& password);
    // Writes the whole message, resuming a partial write where it stopped; true only when every
    // byte went. Any thread: messages of different threads never interleave.
    bool Send(std::string_view message);

    bool OnDataReceived() override;
    bool OnReceivingError() override { return false; }
    bool IsActive() override { return state_ != STATE_CLOSED; }
    void Close() override;

    int GetState() const { return state_; }
    void SetState(State state) { state_ = state; }
    CMessageParser& GetParser() { return parser_; }
    const WString& GetStartParameter() const { return startParameter_; }

    // The most one read takes from the socket.
    static constexpr uint32_t kReadSize = 64 * 1024;

private:
    [[nodiscard]] bool SendLocked(const char* data, size_t length);

    CMessageParser parser_;
    CMessageEncoder* encoder_;
    std::atomic<int> state_{STATE_CLOSED};
    WString userId_;
    WString password_;
    WString startParameter_;
    CCriticalSection sendLock_;
    std::unique_ptr<uint8_t[]> readBuffer_;
};
