#pragma once
// The broker test: a TCP connection to the service's broker, the probe, and one of the two
// answer words back within 10 s. Proves that a new connection really reaches the service.
#include <atomic>
#include <mutex>

#include "connection/connection_config.h"
#include "foundation/socket.h"

class CConnectionTester {
public:
    explicit CConnectionTester(const ConnectionConfig& config);
    virtual ~CConnectionTester();
    CConnectionTester(const CConnectionTester&) = delete;
    CConnectionTester& operator=(const CConnectionTester&) = delete;

    // True when an answer word arrived. Runs on the calling thread.
    bool Test();
    // From another thread: closes the socket, so a blocked connect or wait returns false at once.
    void Cancel();

private:
    ConnectionConfig config_;
    CSocket socket_;
    std::mutex lock_;
    bool cancelled_ = false;
    plat::EventRef event_;
};
