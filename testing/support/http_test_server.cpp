/*
 * Answers a client under test over loopback with replies from a handler, and makes the
 * certificates for TLS with OpenSSL. Start launches a thread that accepts connections and gives
 * each its own thread, which parses a request, records it, calls the handler and writes the reply,
 * repeating while the connection can be reused. Handlers for different connections can therefore
 * run at the same time. lock_ guards the stop flag, the lists of connections and threads, and the
 * recorded requests. Stop sets the flag, shuts the sockets down to wake blocked threads, joins
 * them, and only then closes the descriptors.
 */
#include "testing/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace velmo::test {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter because tolower is undefined for negative values, which a plain char
        // may hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

bool AddExtension(X509* cert, X509V3_CTX* context, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    if (!extension) return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// A certificate for key, signed by issuer (self-signed when issuer is null).
CertPtr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority) {
    static std::atomic<long> serial{1};
    CertPtr cert(X509_new(), X509_free);
    if (!cert) return cert;
    X509* x = cert.get();
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(x, 2);
    // The counter keeps serials apart within a process and the process id between processes: the
    // first certificate of process 42 gets 42001.
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++ + static_cast<long>(::getpid()) * 1000);
    // Validity begins an hour ago, so a clock that is slightly behind still accepts the
    // certificate, and lasts a week from now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velmo tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The extensions below take their key data from this context: "hash" digests the public key of
    // x, which must be set by now, and "keyid" copies the subject key identifier of the issuer,
    // which is why the authority gets one too.
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    bool ok = AddExtension(x, &context, NID_subject_key_identifier, "hash");
    if (authority) {
        ok = ok && AddExtension(x, &context, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && AddExtension(x, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && AddExtension(x, &context, NID_authority_key_identifier, "keyid:always");
        ok = ok && AddExtension(x, &context, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && AddExtension(x, &context, NID_key_usage, "critical,digitalSignature");
        ok = ok && AddExtension(x, &context, NID_ext_key_usage, "serverAuth");
        // Clients match the host they connect to against these names, so an address in the URL
        // needs an IP entry, not a DNS one.
        ok = ok && AddExtension(x, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signing comes last because the signature covers everything set above. On any failure the
    // caller gets a null pointer.
    if (!ok || X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) == 0) cert.reset();
    return cert;
}

std::string CertToPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    if (PEM_write_bio_X509(bio, cert) == 1) {
        char* data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        // data points into memory that the BIO owns, so it is copied before the BIO is freed.
        pem.assign(data, static_cast<size_t>(length));
    }
    BIO_free(bio);
    return pem;
}

std::string KeyToPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    // No cipher and no passphrase, so the key is written unencrypted and Start can load it without
    // asking for one.
    if (PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<size_t>(length));
    }
    BIO_free(bio);
    return pem;
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) return value;
    }
    return {};
}

// Header returns an empty string both for a missing header and for a blank one; this tells the two
// apart.
bool HttpRequest::HasHeader(std::string_view name) const {
    for (const auto& header : headers) {
        if (EqualsNoCase(header.first, name)) return true;
    }
    return false;
}

// Any failure returns before the first string is filled, so the three are left empty and IsValid
// is false.
TestCertificates::TestCertificates() {
    KeyPtr caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPtr serverKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!caKey || !serverKey) return;
    CertPtr ca = MakeCertificate(caKey.get(), "Velmo test authority", nullptr, nullptr, true);
    if (!ca) return;
    CertPtr server = MakeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false);
    if (!server) return;
    caPem = CertToPem(ca.get());
    serverCertPem = CertToPem(server.get());
    serverKeyPem = KeyToPem(serverKey.get());
}

bool TestCertificates::WriteCaFile(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(caPem.data(), 1, caPem.size(), file) == caPem.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // result also reports data that could not be flushed.
    return std::fclose(file) == 0 && ok;
}

// Owns the context shared by all connections. A non-null tls_ is also what makes Url say https and
// ServeRequests do a handshake.
struct HttpTestServer::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() {
        if (context) SSL_CTX_free(context);
    }
};

// One accepted socket, owned jointly by connections_ and the thread that serves it. SSL_set_fd
// leaves the descriptor with the caller, so both have to be released here, the TLS state first.
struct HttpTestServer::Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    ~Connection() {
        if (ssl) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
    }
    // Folds the end of the stream and errors into -1, since callers stop in either case.
    long Read(char* buffer, size_t size) {
        if (ssl) {
            int n = SSL_read(ssl, buffer, static_cast<int>(size));
            return n > 0 ? n : -1;
        }
        ssize_t n = ::recv(fd, buffer, size, 0);
        return n > 0 ? n : -1;
    }
    bool Write(std::string_view data) {
        while (!data.empty()) {
            // A send may take only part of the data, hence the loop. MSG_NOSIGNAL covers the plain
            // socket; SSL_write has no such flag and relies on the SIGPIPE setting made in Start.
            long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                         : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
};

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {}

HttpTestServer::~HttpTestServer() { Stop(); }

bool HttpTestServer::Start(const TestCertificates* tls) {
    // A peer that hangs up must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        if (!tls->IsValid()) return false;
        tls_ = std::make_unique<Tls>();
        tls_->context = SSL_CTX_new(TLS_server_method());
        if (!tls_->context) return false;
        BIO* certBio = BIO_new_mem_buf(tls->serverCertPem.data(), static_cast<int>(tls->serverCertPem.size()));
        BIO* keyBio = BIO_new_mem_buf(tls->serverKeyPem.data(), static_cast<int>(tls->serverKeyPem.size()));
        X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        bool ok = cert && key && SSL_CTX_use_certificate(tls_->context, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(tls_->context, key) == 1;
        // The context holds its own references to the certificate and key, so these are released
        // on success and failure alike; the free functions accept null.
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(certBio);
        BIO_free(keyBio);
        if (!ok) return false;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname then tells which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void HttpTestServer::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Returns at once when the server never listened or was already stopped, so the destructor
        // may follow an explicit Stop.
        if (listenFd_ < 0 || stopping_) return;
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        for (auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    // The accept thread is joined first: after that nothing adds to threads_, and the swap below
    // gets them all.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Moved out under the lock but joined without it, because a serving thread may need lock_
        // to record a request or to leave a held reply.
        threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
    ::close(listenFd_);
    listenFd_ = -1;
    // With the threads gone these are the last references, so the sockets are closed here.
    connections_.clear();
}

std::string HttpTestServer::Url(std::string_view path) const {
    std::string url = tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:";
    url += std::to_string(port_);
    url += path;
    return url;
}

std::vector<HttpRequest> HttpTestServer::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

size_t HttpTestServer::RequestCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_.size();
}

void HttpTestServer::AcceptLoop() {
    for (;;) {
        // Blocks without the lock; Stop wakes it by shutting the listening socket down.
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> guard(lock_);
        // The flag is checked and the connection registered under one lock. A connection is
        // therefore either in the list when Stop shuts them down, or closed right here.
        if (stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        // A failed accept, such as a client that gave up early, does not end the server.
        if (fd < 0) continue;
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connections_.push_back(connection);
        threads_.emplace_back([this, connection] { Serve(connection); });
    }
}

void HttpTestServer::Serve(std::shared_ptr<Connection> connection) {
    // The descriptor stays open after this because connections_ still holds its number: if it were
    // closed, the kernel could give the number to another file, and Stop would shut that one down.
    ServeRequests(*connection);
    // The peer sees the end of the connection now; the descriptor is released by Stop.
    if (connection->ssl) SSL_shutdown(connection->ssl);
    ::shutdown(connection->fd, SHUT_RDWR);
}

void HttpTestServer::ServeRequests(Connection& connection) {
    if (tls_) {
        connection.ssl = SSL_new(tls_->context);
        if (!connection.ssl) return;
        SSL_set_fd(connection.ssl, connection.fd);
        if (SSL_accept(connection.ssl) != 1) {
            ERR_clear_error();
            return;
        }
    }
    // Bytes read beyond the current request stay here for the next one, so a client may send
    // several without waiting.
    std::string pending;
    char buffer[4096];
    for (;;) {
        // Request line and headers.
        size_t headerEnd;
        while ((headerEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            long n = connection.Read(buffer, sizeof(buffer));
            if (n <= 0) return;
            pending.append(buffer, static_cast<size_t>(n));
        }
        HttpRequest request;
        std::string_view head(pending.data(), headerEnd);
        size_t lineEnd = head.find("\r\n");
        std::string_view requestLine = head.substr(0, lineEnd);
        size_t space1 = requestLine.find(' ');
        size_t space2 = requestLine.rfind(' ');
        // The target lies between the first and last space: in "GET /a HTTP/1.1" these are at 3
        // and 6, which gives "/a". With one space or none the line is malformed and the connection
        // ends.
        if (space1 == std::string_view::npos || space2 == space1) return;
        request.method = std::string(requestLine.substr(0, space1));
        request.target = std::string(requestLine.substr(space1 + 1, space2 - space1 - 1));
        // lineEnd is the line break before the next header. It is npos from the start when there
        // are no headers, and becomes npos at the last one.
        while (lineEnd != std::string_view::npos) {
            size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            std::string_view line =
                head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
            size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        }
        // head and the views cut from it point into pending, so everything needed has been copied
        // into request before this erase.
        pending.erase(0, headerEnd + 4);
        // Only Content-Length marks a body; a missing header reads as an empty string, which
        // strtoul turns into 0.
        size_t bodyLength = static_cast<size_t>(std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10));
        while (pending.size() < bodyLength) {
            long n = connection.Read(buffer, sizeof(buffer));
            if (n <= 0) return;
            pending.append(buffer, static_cast<size_t>(n));
        }
        request.body = pending.substr(0, bodyLength);
        pending.erase(0, bodyLength);
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Recorded before the handler runs, so a test that has received a reply will find its
            // request in the list.
            requests_.push_back(request);
        }

        // Called without lock_, so the handler may itself use Requests or RequestCount, which take
        // it.
        HttpReply reply = handler_(request);
        if (reply.hold) {
            std::unique_lock<std::mutex> guard(lock_);
            // The wait releases lock_ while it sleeps. Testing stopping_ in the condition covers a
            // Stop that gave its notice before the wait began.
            stopped_.wait(guard, [this] { return stopping_; });
            return;
        }
        if (!reply.raw.empty()) {
            connection.Write(reply.raw);
            return;
        }
        std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
        if (reply.contentLength) {
            text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        } else {
            // Without a length the client can only find the end of the body by the close, so the
            // function returns after writing.
            text += "Connection: close\r\n";
        }
        text += "\r\n";
        text += reply.body;
        if (!connection.Write(text) || !reply.contentLength) return;
    }
}

}  // namespace velmo::test
