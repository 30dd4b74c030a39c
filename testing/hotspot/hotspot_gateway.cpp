/*
 * Plays both ends a phone meets behind a captive hotspot: a plain web host and a TLS portal, each
 * an HttpTestServer whose handler is a method here. While traffic is intercepted, the web host
 * redirects to the portal's /welcome until loggedIn_ is set; the message there names the login
 * URL, and the POST to /login checks the credentials and picks its reply by options_.login. Both
 * handlers and the accessors for the login state share lock_. Start must run before WebHost or
 * PortalRequests, because the servers they read exist only from then on.
 */
#include "testing/hotspot/hotspot_gateway.h"

#include <cstdlib>

namespace velmo::test {
namespace {

std::string Wrap(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WISPAccessGatewayParam "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
           inner + "</WISPAccessGatewayParam>";
}

// The extra text goes in after the response code as ready-made XML without escaping, so it must be
// well formed.
std::string AuthenticationReply(int code, const std::string& extra = {}) {
    return Wrap("<AuthenticationReply><MessageType>120</MessageType><ResponseCode>" + std::to_string(code) +
                "</ResponseCode>" + extra + "</AuthenticationReply>");
}

HttpReply Xml(const std::string& body) {
    HttpReply reply;
    reply.headers = {{"Content-Type", "text/xml"}};
    reply.body = body;
    return reply;
}

}  // namespace

HotspotGateway::HotspotGateway(Options options) : options_(std::move(options)) {}

HotspotGateway::~HotspotGateway() { Stop(); }

// Creates both servers anew, then starts them in a chain that stops at the first failure: without
// valid certificates neither is started, and when only the portal fails the web host stays up
// until Stop.
bool HotspotGateway::Start() {
    web_ = std::make_unique<HttpTestServer>([this](const HttpRequest& r) { return OnWebHost(r); });
    portal_ = std::make_unique<HttpTestServer>([this](const HttpRequest& r) { return OnPortal(r); });
    return certificates_.IsValid() && web_->Start() && portal_->Start(&certificates_);
}

// The null checks cover a gateway that was never started, since the destructor comes through here
// too.
void HotspotGateway::Stop() {
    if (web_) web_->Stop();
    if (portal_) portal_->Stop();
}

std::string HotspotGateway::WebHost() const { return "127.0.0.1:" + std::to_string(web_->Port()); }

bool HotspotGateway::WriteCaFile(const std::string& path) const { return certificates_.WriteCaFile(path); }

// The function given here runs in OnWebHost with lock_ held, and std::mutex is not recursive, so
// it must not call LoggedIn, LoginAttempts or SetIntercepting on this gateway.
void HotspotGateway::SetIntercepting(std::function<bool()> intercepting) {
    std::lock_guard<std::mutex> guard(lock_);
    intercepting_ = std::move(intercepting);
}

bool HotspotGateway::LoggedIn() const {
    std::lock_guard<std::mutex> guard(lock_);
    return loggedIn_;
}

std::vector<std::string> HotspotGateway::LoginAttempts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return attempts_;
}

std::vector<HttpRequest> HotspotGateway::PortalRequests() const { return portal_->Requests(); }

// Runs inside both handlers while they hold lock_, so it must not take the lock itself. An empty
// host means options_.loginHost, and the port is the portal's whatever host or scheme is passed.
std::string HotspotGateway::PortalUrl(const std::string& path, const std::string& host,
                                      const std::string& scheme) const {
    return scheme + "://" + (host.empty() ? options_.loginHost : host) + ":" + std::to_string(portal_->Port()) + path;
}

// Splits at '&' and at the first '=' before decoding, so an escaped separator stays inside its
// value: "a=1%262&b=x+y" gives a = "1&2" and b = "x y". A name that comes twice is listed twice,
// and a pair without '=' gets an empty value.
std::vector<std::pair<std::string, std::string>> HotspotGateway::DecodeForm(std::string_view body) {
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    std::vector<std::pair<std::string, std::string>> fields;
    auto decode = [](std::string_view text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out.push_back(' ');
            } else if (text[i] == '%' && i + 2 < text.size()) {
                // The bound above admits an escape only when two characters follow it; a '%'
                // nearer the end is copied as it stands.
                out.push_back(static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    };
    while (!body.empty()) {
        size_t amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        size_t eq = pair.find('=');
        fields.emplace_back(decode(pair.substr(0, eq)),
                            eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1)));
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    }
    return fields;
}

// A welcome page carrying the WISPr redirect message that names the login URL.
HttpReply HotspotGateway::RedirectMessage(const std::string& loginUrl) const {
    HttpReply reply;
    reply.headers = {{"Content-Type", "text/html"}};
    // The XML sits in an HTML comment, so a browser shows only the welcome text while a WISPr
    // client finds the message in the page source.
    reply.body = "<html><head><title>Welcome</title></head><body>Welcome to the hotspot.\n<!--\n" +
                 Wrap(
                     "<Redirect><AccessProcedure>1.0</AccessProcedure><AccessLocation>loopback</AccessLocation>"
                     "<LocationName>Test hotspot</LocationName><LoginURL>" +
                     loginUrl + "</LoginURL><AbortLoginURL>" + PortalUrl("/abort") +
                     "</AbortLoginURL><MessageType>100</MessageType><ResponseCode>0</ResponseCode></Redirect>") +
                 "\n--></body></html>";
    return reply;
}

HttpReply HotspotGateway::OnWebHost(const HttpRequest& request) {
    std::unique_lock<std::mutex> guard(lock_);
    // With no function set, the traffic counts as intercepted.
    bool intercepting = intercepting_ ? intercepting_() : true;
    if (intercepting && !loggedIn_) {
        HttpReply reply;
        reply.status = 302;
        reply.reason = "Found";
        reply.headers = {{"Location", PortalUrl("/welcome")}};
        reply.body = "<html><body>Please log in.</body></html>";
        return reply;
    }
    HttpReply reply;
    if (request.target != "/t.txt" && request.target != "/t.txt%20") {
        reply.status = 404;
        reply.reason = "Not Found";
        return reply;
    }
    reply.body = "t";
    return reply;
}

// Dispatches on method and path. What a good login does depends on options_.login: Wispr and Form
// open the gate at once, Pending waits for a poll of /results, and Moved only redirects, leaving
// loggedIn_ as it was.
HttpReply HotspotGateway::OnPortal(const HttpRequest& request) {
    std::lock_guard<std::mutex> guard(lock_);
    if (request.method == "GET" && request.target == "/welcome") {
        std::string loginUrl = PortalUrl("/login", options_.loginUrlHost, options_.loginUrlScheme);
        // The separators are written as &amp; because the URL goes into XML text, where a parser
        // turns them back into '&'. The last three values must come back in the POST, which
        // compares them below.
        if (options_.login == Login::Form)
            loginUrl += "?res=notyet&amp;uamip=10.1.0.1&amp;uamport=3990&amp;challenge=c0ffee";
        return RedirectMessage(loginUrl);
    }
    if (request.method == "GET" && request.target == "/moved") return RedirectMessage(PortalUrl("/later", "localhost"));
    // A prefix match, because the login URL of the Form variant carries a query after /login.
    if (request.method == "POST" && request.target.rfind("/login", 0) == 0) {
        std::string user, password, uamip, uamport, challenge;
        for (const auto& [name, value] : DecodeForm(request.body)) {
            if (name == "UserName")
                user = value;
            else if (name == "Password")
                password = value;
            else if (name == "uamip")
                uamip = value;
            else if (name == "uamport")
                uamport = value;
            else if (name == "challenge")
                challenge = value;
        }
        // Recorded before the check, so refused logins show up in LoginAttempts too.
        attempts_.push_back(user);
        std::string expectedUser = options_.userName;
        bool fieldsOk = true;
        if (options_.login == Login::Form) {
            // The Form variant wants this suffix on the name: with the default options "guest#fon"
            // passes and "guest" is refused.
            expectedUser += "#fon";
            fieldsOk = uamip == "10.1.0.1" && uamport == "3990" && challenge == "c0ffee";
        }
        if (!fieldsOk || user != expectedUser || password != options_.password)
            return Xml(AuthenticationReply(100, "<ReplyMessage>Invalid user name or password</ReplyMessage>"));
        // Only correct credentials get this far, so a wrong password is answered with code 100 in
        // every mode.
        if (options_.login == Login::Moved) {
            HttpReply reply;
            reply.status = 302;
            reply.reason = "Found";
            reply.headers = {{"Location", PortalUrl("/moved", "localhost")}};
            return reply;
        }
        if (options_.login == Login::Pending) {
            // The gate stays shut here; the poll of /results turns pendingOk_ into loggedIn_.
            pendingOk_ = true;
            return Xml(AuthenticationReply(201, "<LoginResultsURL>" + PortalUrl("/results") + "</LoginResultsURL>"));
        }
        loggedIn_ = true;
        return Xml(AuthenticationReply(50, "<LogoffURL>" + PortalUrl("/logout") + "</LogoffURL>"));
    }
    if (request.method == "GET" && request.target == "/results") {
        // A poll with no accepted login before it reports 100. The || below keeps an earlier
        // login, so polling never logs anybody out.
        int code = pendingOk_ ? 50 : 100;
        loggedIn_ = loggedIn_ || pendingOk_;
        return Xml(Wrap("<AuthenticationPollReply><MessageType>140</MessageType><ResponseCode>" + std::to_string(code) +
                        "</ResponseCode></AuthenticationPollReply>"));
    }
    if (request.method == "GET" && request.target == "/logout") {
        // Clearing pendingOk_ as well keeps a later poll of /results from opening the gate again
        // without a new login.
        loggedIn_ = false;
        pendingOk_ = false;
        return Xml(Wrap("<LogoffReply><MessageType>130</MessageType><ResponseCode>150</ResponseCode></LogoffReply>"));
    }
    HttpReply reply;
    reply.status = 404;
    reply.reason = "Not Found";
    return reply;
}

}  // namespace velmo::test
