#include "connection/connection_tester.h"

#include <string_view>
#include <vector>

CConnectionTester::CConnectionTester(const ConnectionConfig& config)
    : m_config(config), m_event(plat::CreateEvent(true, false)) {}

CConnectionTester::~CConnectionTester() { m_socket.Close(); }

void CConnectionTester::Cancel() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cancelled = true;
    m_socket.Close();
    m_event->Set();
}

bool CConnectionTester::Test() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_cancelled || !m_socket.Create(0)) return false;
    }
    bool passed = false;
    if (m_socket.Connect(m_config.brokerHost.c_str(), m_config.brokerPort) &&
        m_socket.Send(m_config.brokerProbe.data(), static_cast<int>(m_config.brokerProbe.size()), 0) ==
            static_cast<int>(m_config.brokerProbe.size()) &&
        m_socket.SelectEvent(m_event) && m_event->Wait(10000)) {
        uint32_t available = 0;
        if (m_socket.GetBytesAvailable(available) && available > 0) {
            std::vector<char> buffer(std::min<uint32_t>(available, 4096));
            int got = m_socket.Receive(buffer.data(), static_cast<int>(buffer.size()), 0);
            if (got > 0) {
                std::string_view answer(buffer.data(), static_cast<size_t>(got));
                passed = answer.find(m_config.acceptWord) != std::string_view::npos ||
                         answer.find(m_config.refuseWord) != std::string_view::npos;
            }
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_socket.Close();
    return passed && !m_cancelled;
}
