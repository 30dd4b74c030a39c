#pragma once
// What the server connection learns from the TCP stream's parser: handshake records and the
// direct-path control messages.
#include <cstdint>

class CTCPSocketConnectionCallback {
public:
    virtual ~CTCPSocketConnectionCallback() = default;
    virtual void OnHandshakeRecord(const uint8_t* record, uint32_t length) = 0;
    virtual void OnPeerAddress(uint32_t ip, uint16_t port) = 0;
    virtual void OnPeerPathResult(int type) = 0;
};
