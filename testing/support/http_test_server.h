#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, plain or over TLS with a certificate from a
// throw-away certificate authority made at test time.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmo::test {

struct HttpRequest {
    std::string method;
    std::string target;  // as on the request line
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (any case); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

struct HttpReply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // False: no Content-Length; the body ends when the server closes the connection.
    bool contentLength = true;
    // When not empty, these bytes are sent instead of a reply built from the fields above, and the
    // connection is closed.
    std::string raw;
    // Answers nothing and keeps the connection open until the server stops.
    bool hold = false;
};

// A certificate authority and a server certificate it signed for 127.0.0.1 and "localhost", all
// made in memory (EC P-256 keys). Two instances never trust each other.
class TestCertificates {
public:
    TestCertificates();
    bool IsValid() const { return !caPem.empty() && !serverCertPem.empty() && !serverKeyPem.empty(); }
    // Writes the authority's certificate as a PEM file, as a client's trusted-CA file.
    bool WriteCaFile(const std::string& path) const;

    std::string caPem;
    std::string serverCertPem;
    std::string serverKeyPem;
};

class HttpTestServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit HttpTestServer(Handler handler);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Listens on a free port of 127.0.0.1; with certificates it speaks TLS only.
    bool Start(const TestCertificates* tls = nullptr);
    // Closes every connection (held replies included) and joins the server's threads.
    void Stop();

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https) followed by path.
    std::string Url(std::string_view path = {}) const;
    // Every request received so far, in order.
    std::vector<HttpRequest> Requests() const;
    size_t RequestCount() const;

private:
    struct Tls;
    struct Connection;
    void AcceptLoop();
    void Serve(std::shared_ptr<Connection> connection);
    void ServeRequests(Connection& connection);

    Handler handler_;
    std::unique_ptr<Tls> tls_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    bool stopping_ = false;
    std::thread acceptThread_;
    std::vector<std::thread> threads_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<HttpRequest> requests_;
    mutable std::mutex lock_;
    std::condition_variable stopped_;
};

}  // namespace velmo::test
