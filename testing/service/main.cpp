// velmo-service: the loopback service for the demo and for manual tests.
//
//   velmo-service [--http-port N] [--session-port N] [--broker-port N] [--config FILE] [--account
//   ID:PASSWORD[:NICK]]...
//
// Commands on its standard input make it send what a client must handle (--help lists them).
//
// The config file holds one setting a line: "http-port N", "session-port N", "account ID PASSWORD [NICK]";
// lines starting with '#' are comments.
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/service/broker.h"
#include "testing/service/console.h"
#include "testing/service/service.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

bool ReadConfig(const std::string& path, velmo::service::Config& config) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#') continue;
        if (key == "http-port") {
            words >> config.httpPort;
        } else if (key == "session-port") {
            words >> config.sessionPort;
        } else if (key == "account") {
            velmo::service::Account account;
            words >> account.userId >> account.password >> account.nick;
            config.accounts.push_back(account);
        }
    }
    return true;
}

velmo::service::Account ParseAccount(const std::string& text) {
    velmo::service::Account account;
    std::istringstream parts(text);
    std::getline(parts, account.userId, ':');
    std::getline(parts, account.password, ':');
    std::getline(parts, account.nick);
    return account;
}

}  // namespace

int main(int argc, char** argv) {
    // The stop signals stay blocked (in every thread started later too) except while the loop below
    // waits, so a signal that comes between the check and
    // the wait still ends the wait.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    velmo::service::Config config;
    int brokerPort = -1;  // the connection-test broker runs only when asked for
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--http-port" && hasValue) {
            config.httpPort = static_cast<uint16_t>(std::stoi(argv[++i]));
        } else if (arg == "--session-port" && hasValue) {
            config.sessionPort = static_cast<uint16_t>(std::stoi(argv[++i]));
        } else if (arg == "--broker-port" && hasValue) {
            brokerPort = std::stoi(argv[++i]);
        } else if (arg == "--config" && hasValue) {
            if (!ReadConfig(argv[++i], config)) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--account" && hasValue) {
            config.accounts.push_back(ParseAccount(argv[++i]));
        } else if (arg == "--help") {
            std::printf(
                "usage: %s [--http-port N] [--session-port N] [--broker-port N] [--config FILE] [--account "
                "ID:PASSWORD[:NICK]]...\n\n%s",
                argv[0], velmo::service::Console::Help());
            return 0;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--http-port N] [--session-port N] [--broker-port N] [--config FILE] [--account "
                         "ID:PASSWORD[:NICK]]... (--help for more)\n",
                         argv[0]);
            return 2;
        }
    }
    velmo::service::Service service(config);
    if (!service.Start()) {
        std::fprintf(stderr, "cannot bind the service ports\n");
        return 1;
    }
    std::printf("account database and statistics: %s\nsession server: 127.0.0.1:%u\n", service.BaseUrl().c_str(),
                service.SessionPort());
    velmo::service::Broker broker;
    if (brokerPort >= 0) {
        if (!broker.Start(static_cast<uint16_t>(brokerPort))) {
            std::fprintf(stderr, "cannot bind the broker port\n");
            return 1;
        }
        std::printf("broker: 127.0.0.1:%u\n", broker.Port());
    }
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    velmo::service::Console console(service);
    std::string pending;
    bool input = true;
    while (!g_stop) {
        if (!input) {
            sigsuspend(&waitMask);  // no console: serve until a signal
            continue;
        }
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (::ppoll(&fd, 1, nullptr, &waitMask) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n <= 0) {
            input = false;  // no console: keep serving until a signal
            continue;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty()) std::printf("%s\n", console.Run(line).c_str());
            std::fflush(stdout);
        }
    }
    broker.Stop();
    service.Stop();
    return 0;
}
