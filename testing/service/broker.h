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
    uint16_t Port() const { return m_port; }
    void SetMode(Mode mode);
    // Probes received, in order.
    std::vector<std::string> Probes() const;

private:
    void AcceptLoop();
    void Serve(int fd);

    int m_listenFd = -1;
    uint16_t m_port = 0;
    Mode m_mode = Mode::Answer;
    bool m_stopping = false;
    std::thread m_acceptThread;
    std::vector<std::thread> m_threads;
    std::vector<int> m_fds;
    std::vector<std::string> m_probes;
    mutable std::mutex m_lock;
};

}  // namespace velmo::service
