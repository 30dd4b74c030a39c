#pragma once
// A hotspot gateway on loopback, as the phone sees one: while it intercepts the phone's traffic and
// nobody has logged in, the service's test page is answered with a redirect to the gateway's
// welcome page, which carries the WISPr redirect message; the login goes to the gateway's HTTPS
// login page as a WISPr form (or with the UAM fields of the form variant), and a logout closes the
// gate again. Written from the gateway's side.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/support/http_test_server.h"

namespace velmo::test {

class HotspotGateway {
public:
    enum class Login {
        Wispr,    // a WISPr login URL; the reply carries the outcome
        Form,     // the login URL holds the UAM fields; the gateway wants them back
        Pending,  // the reply says "pending" with a results URL that then says "logged in"
        Moved,    // the reply redirects to a page whose WISPr message names a login URL of its own
    };
    struct Options {
        Login login = Login::Wispr;
        std::string userName = "guest";
        std::string password = "letmein";
        // The host the login URL names (the test CA signs 127.0.0.1 and localhost).
        std::string loginHost = "127.0.0.1";
        // When set, the WISPr message's login URL names this host instead of the gateway's own (the
        // same portal, reached under another name).
        std::string loginUrlHost;
        // The login URL's scheme; "http" names the login page without TLS.
        std::string loginUrlScheme = "https";
    };

    explicit HotspotGateway(Options options);
    ~HotspotGateway();
    HotspotGateway(const HotspotGateway&) = delete;
    HotspotGateway& operator=(const HotspotGateway&) = delete;

    bool Start();
    void Stop();

    // "127.0.0.1:<port>", the web host whose "/t.txt" the phone tests.
    std::string WebHost() const;
    // Writes the CA that signed the login page's certificate.
    bool WriteCaFile(const std::string& path) const;
    // Whether the phone's traffic passes this gateway right now (the joined network sits behind it).
    void SetIntercepting(std::function<bool()> intercepting);
    bool LoggedIn() const;
    // The user names of the login forms received, as decoded.
    std::vector<std::string> LoginAttempts() const;
    // Every request the login page (HTTPS) received.
    std::vector<HttpRequest> PortalRequests() const;
    // Decodes an application/x-www-form-urlencoded body into its fields, in order.
    static std::vector<std::pair<std::string, std::string>> DecodeForm(std::string_view body);

private:
    HttpReply OnWebHost(const HttpRequest& request);
    HttpReply OnPortal(const HttpRequest& request);
    std::string PortalUrl(const std::string& path, const std::string& host = {},
                          const std::string& scheme = "https") const;
    HttpReply RedirectMessage(const std::string& loginUrl) const;

    Options options_;
    TestCertificates certificates_;
    std::unique_ptr<HttpTestServer> web_;
    std::unique_ptr<HttpTestServer> portal_;
    std::function<bool()> intercepting_;
    bool loggedIn_ = false;
    bool pendingOk_ = false;
    std::vector<std::string> attempts_;
    mutable std::mutex lock_;
};

}  // namespace velmo::test
