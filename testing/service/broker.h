#pragma once
// The broker's connection-test port: a client connects, sends its 26-digit probe and gets one short
// answer back, "ACPT" when the probe is the service's, "RFSE" when not. Test modes make it
// misbehave the ways a broken route or a captive portal would.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo::service {

inline constexpr uint16_t kBrokerPort = 18182;
inline constexpr char kBrokerProbe[] = "31415926535897932384626433";
inline constexpr char kBrokerAccept[] = "ACPT";
inline constexpr char kBrokerRefuse[] = "RFSE";

class Broker {
public:
    enum class Mode {
        Answer,    // the word for the probe
        Embedded,  // the word inside a longer text
        NoWord,    // a text without either word
        Split,     // the first half of the word, the rest only after the client closed
        Close,     // closes without a byte
        Silent,    // reads the probe and never answers
    };

    Broker() = default;
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t Port() const { return port_; }
    void SetMode(Mode mode);
    // Probes received, in order.
    std::vector<std::string> Probes() const;

private:
    void AcceptLoop();
    void Serve(int fd);

    int listenFd_ = -1;
    uint16_t port_ = 0;
    Mode mode_ = Mode::Answer;
    bool stopping_ = false;
    std::thread acceptThread_;
    std::vector<std::thread> threads_;
    std::vector<int> fds_;
    std::vector<std::string> probes_;
    mutable std::mutex lock_;
};

}  // namespace velmo::service
