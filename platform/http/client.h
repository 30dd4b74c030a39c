#pragma once
// One HTTP/1.1 client connection cache that runs GET and POST requests one at a time.
//
// A request runs to its end on the thread that calls Perform; Cancel, from any thread, ends it
// early. Redirects are never followed, no cookie is stored or sent on the client's own account,
// only http and https are spoken, and TLS certificates and host names are always verified.
// Time-outs run on the platform clock, so tests can drive them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace plat::http {

enum class Error {
    None,
    Timeout,   // a time-out ran out
    Resolve,   // the host name did not resolve
    Connect,   // no connection to the host
    Send,      // the connection failed while sending
    Receive,   // the connection failed or closed early while receiving
    BadReply,  // the server's answer is not valid HTTP
    TooLarge,  // the body is longer than the client accepts
    OutOfMemory,
    Tls,        // the TLS handshake failed or the certificate was not trusted
    Cancelled,  // Cancel ended the request
    Other,
};

// 16 MiB: no answer of the system's servers comes near it.
inline constexpr size_t kDefaultMaxBodyBytes = 16u * 1024u * 1024u;

struct Request {
    bool post = false;
    bool secure = false;  // TLS
    std::string host;
    uint16_t port = 80;
    std::string path;                  // path and query; see RequestTarget for its escaping
    std::vector<std::string> headers;  // whole "Name: value" lines, without line breaks
    std::string body;                  // POST body

    std::string userAgent;
    // kInfinite: no limit. The connect time-out covers name look-up, connection and TLS handshake;
    // the send and receive time-outs are the longest pause in sending or receiving.
    uint32_t connectTimeoutMs = kInfinite;
    uint32_t sendTimeoutMs = kInfinite;
    uint32_t receiveTimeoutMs = kInfinite;
    std::string caFile;  // trusted CA certificates (PEM file); empty: the system's store
    size_t maxBodyBytes = kDefaultMaxBodyBytes;
};

struct Response {
    Error error = Error::None;
    std::string errorText;       // libcurl's explanation, for logs
    int status = 0;              // 0 when no status line was read
    int64_t contentLength = -1;  // -1 when the answer has none
    bool hasSetCookie = false;
    std::string setCookie;  // value of the first Set-Cookie header
    std::string location;   // value of the Location header, empty when absent
    std::vector<uint8_t> body;
};

class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // False when the HTTP library could not be set up; Perform then fails with Error::Other.
    bool IsValid() const;

    // Runs the request to its end. `ticket` names it for Cancel; tickets must grow from one
    // request to the next.
    [[nodiscard]] Response Perform(const Request& request, uint64_t ticket);

    // Ends the request with that ticket, and any with a smaller one, as soon as possible, also
    // when its Perform has not begun yet. Safe from any thread while the client exists.
    void Cancel(uint64_t ticket);

private:
    struct Handles;
    Handles* handles_;
    std::atomic<uint64_t> cancelled_{0};
};

}  // namespace plat::http
