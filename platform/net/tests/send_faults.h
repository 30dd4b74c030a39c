#pragma once
// Makes sends to one TCP port fail, one for each Arm, as a connection that broke under its writer
// would: nothing is written and the sender sees a reset, while the socket stays open, so its reader
// notices nothing first. Works through the platform's test seam (kSendFaultVariable), which the
// engine library's own copy of the platform sees too. Processes started while the object lives
// inherit the seam: start them before. Set it up while no other thread is busy (it changes the
// environment); everything is put back when the object goes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/net/socket.h"

namespace velmo::test {

class NextSendFails {
public:
    explicit NextSendFails(uint16_t port) {
        char pattern[] = "/tmp/velmo-send-fault-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd >= 0) ::close(fd);
        file_ = pattern;
        std::remove(file_.c_str());
        ::setenv(plat::net::kSendFaultVariable, (std::to_string(port) + " " + file_).c_str(), 1);
    }
    ~NextSendFails() {
        ::unsetenv(plat::net::kSendFaultVariable);
        std::remove(file_.c_str());
    }
    NextSendFails(const NextSendFails&) = delete;
    NextSendFails& operator=(const NextSendFails&) = delete;

    // The next send to the port fails.
    void Arm() { std::ofstream(file_) << "armed"; }
    // Whether the send armed for has failed.
    bool Failed() const { return ::access(file_.c_str(), F_OK) != 0; }

private:
    std::string file_;
};

}  // namespace velmo::test
