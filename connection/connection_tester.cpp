/*
 * Connects to the configured broker, sends the probe and searches the first reply for an answer
 * word. Test blocks on its caller's thread while Cancel may come from another. lock_ covers
 * creating and closing the socket and the cancelled_ flag, but not the blocking calls, since
 * Cancel could not get in otherwise.
 */
#include "connection/connection_tester.h"

#include <string_view>
#include <vector>

CConnectionTester::CConnectionTester(const ConnectionConfig& config)
    : config_(config), event_(plat::CreateEvent(true, false)) {}

CConnectionTester::~CConnectionTester() { socket_.Close(); }

void CConnectionTester::Cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    socket_.Close();
    event_->Set();
}

bool CConnectionTester::Test() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A Cancel that came before Test had no open socket to close, so the flag has to stop the
        // test here.
        if (cancelled_ || !socket_.Create(0)) return false;
    }
    bool passed = false;
    if (socket_.Connect(config_.brokerHost.c_str(), config_.brokerPort) &&
        socket_.Send(config_.brokerProbe.data(), static_cast<int>(config_.brokerProbe.size()), 0) ==
            static_cast<int>(config_.brokerProbe.size()) &&
        socket_.SelectEvent(event_) && event_->Wait(10000)) {
        uint32_t available = 0;
        if (socket_.GetBytesAvailable(available) && available > 0) {
            std::vector<char> buffer(std::min<uint32_t>(available, 4096));
            int got = socket_.Receive(buffer.data(), static_cast<int>(buffer.size()), 0);
            if (got > 0) {
                std::string_view answer(buffer.data(), static_cast<size_t>(got));
                // A refusal passes too: either word shows that the broker itself answered.
                passed = answer.find(config_.acceptWord) != std::string_view::npos ||
                         answer.find(config_.refuseWord) != std::string_view::npos;
            }
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    socket_.Close();
    // Read again under the lock, so a cancel during the exchange gives false even when an answer
    // word arrived.
    return passed && !cancelled_;
}
