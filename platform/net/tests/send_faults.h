#pragma once
// Makes sends to one TCP port fail, one for each Arm, as a connection that broke under its writer
// would: nothing is written and the sender sees a reset, while the socket stays open, so its reader
// notices nothing first. Works through the platform's test seam (SendFaultFile), which the engine
// library's own copy of the platform sees too. It reaches this process only, never a peer process
// it starts, and changes nothing that other threads read but the seam's file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/net/socket.h"

namespace velmo::test {

class NextSendFails {
public:
    explicit NextSendFails(uint16_t port) : port_(port), file_(plat::net::SendFaultFile(::getpid())) {
        std::remove(file_.c_str());
    }
    ~NextSendFails() { std::remove(file_.c_str()); }
    NextSendFails(const NextSendFails&) = delete;
    NextSendFails& operator=(const NextSendFails&) = delete;

    // The next send to the port fails. The file appears whole: a send never reads half of it.
    void Arm() {
        const std::string written = file_ + ".new";
        std::ofstream(written) << port_;
        std::rename(written.c_str(), file_.c_str());
    }
    // Whether the send armed for has failed.
    bool Failed() const { return ::access(file_.c_str(), F_OK) != 0; }

private:
    uint16_t port_;
    std::string file_;
};

}  // namespace velmo::test
