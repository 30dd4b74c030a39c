#include "engine/udp_socket_connection.h"

bool CUDPSocketConnection::Prepare(const SockAddrIn* serverAddress, int length) {
    if (!m_socket.Create(1) || !m_socket.Bind(kLocalPort)) {
        m_socket.Close();
        return false;
    }
    m_serverAddress = serverAddress;
    m_serverAddressLength = length;
    m_state = 1;
    return true;
}

void CUDPSocketConnection::Disconnect() {
    m_serverAddress = nullptr;
    m_serverAddressLength = 0;
    m_state = 0;
    Close();
}

bool CUDPSocketConnection::SendToServer(const void* data, int length) {
    if (m_state == 0 || !m_serverAddress) return false;
    return m_socket.SendTo(data, length, m_serverAddress, m_serverAddressLength, 0) == length;
}

bool CUDPDirectConnection::Prepare(const SockAddrIn* serverAddress, const WString& userId) {
    m_serverAddress = serverAddress;
    if (!m_socket.Create(1)) return false;
    if (!m_socket.Bind(kLocalPort)) {
        m_socket.Close();
        return false;
    }
    int length = 0;
    m_ownAddress = GetLocalHostAddress(kLocalPort, length);
    if (!m_ownAddress) return false;
    m_userId = userId;
    m_state = 1;
    return true;
}

void CUDPDirectConnection::Disconnect() {
    m_ownAddress.reset();
    m_serverAddress = nullptr;
    m_state = 0;
    Close();
}
