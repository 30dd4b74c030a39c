#include "testing/hotspot/hotspot_gateway.h"

#include <cstdlib>

namespace velmo::test {
namespace {

std::string Wrap(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WISPAccessGatewayParam "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
           inner + "</WISPAccessGatewayParam>";
}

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

HotspotGateway::HotspotGateway(Options options) : m_options(std::move(options)) {}

HotspotGateway::~HotspotGateway() { Stop(); }

bool HotspotGateway::Start() {
    m_web = std::make_unique<HttpTestServer>([this](const HttpRequest& r) { return OnWebHost(r); });
    m_portal = std::make_unique<HttpTestServer>([this](const HttpRequest& r) { return OnPortal(r); });
    return m_certificates.IsValid() && m_web->Start() && m_portal->Start(&m_certificates);
}

void HotspotGateway::Stop() {
    if (m_web) m_web->Stop();
    if (m_portal) m_portal->Stop();
}

std::string HotspotGateway::WebHost() const { return "127.0.0.1:" + std::to_string(m_web->Port()); }

bool HotspotGateway::WriteCaFile(const std::string& path) const { return m_certificates.WriteCaFile(path); }

void HotspotGateway::SetIntercepting(std::function<bool()> intercepting) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_intercepting = std::move(intercepting);
}

bool HotspotGateway::LoggedIn() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loggedIn;
}

std::vector<std::string> HotspotGateway::LoginAttempts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_attempts;
}

std::vector<HttpRequest> HotspotGateway::PortalRequests() const { return m_portal->Requests(); }

std::string HotspotGateway::PortalUrl(const std::string& path, const std::string& host,
                                      const std::string& scheme) const {
    return scheme + "://" + (host.empty() ? m_options.loginHost : host) + ":" + std::to_string(m_portal->Port()) + path;
}

std::vector<std::pair<std::string, std::string>> HotspotGateway::DecodeForm(std::string_view body) {
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    std::vector<std::pair<std::string, std::string>> fields;
    auto decode = [](std::string_view text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out.push_back(' ');
            } else if (text[i] == '%' && i + 2 < text.size()) {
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
    std::unique_lock<std::mutex> guard(m_lock);
    bool intercepting = m_intercepting ? m_intercepting() : true;
    if (intercepting && !m_loggedIn) {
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

HttpReply HotspotGateway::OnPortal(const HttpRequest& request) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (request.method == "GET" && request.target == "/welcome") {
        std::string loginUrl = PortalUrl("/login", m_options.loginUrlHost, m_options.loginUrlScheme);
        if (m_options.login == Login::Form)
            loginUrl += "?res=notyet&amp;uamip=10.1.0.1&amp;uamport=3990&amp;challenge=c0ffee";
        return RedirectMessage(loginUrl);
    }
    if (request.method == "GET" && request.target == "/moved") return RedirectMessage(PortalUrl("/later", "localhost"));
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
        m_attempts.push_back(user);
        std::string expectedUser = m_options.userName;
        bool fieldsOk = true;
        if (m_options.login == Login::Form) {
            expectedUser += "#fon";
            fieldsOk = uamip == "10.1.0.1" && uamport == "3990" && challenge == "c0ffee";
        }
        if (!fieldsOk || user != expectedUser || password != m_options.password)
            return Xml(AuthenticationReply(100, "<ReplyMessage>Invalid user name or password</ReplyMessage>"));
        if (m_options.login == Login::Moved) {
            HttpReply reply;
            reply.status = 302;
            reply.reason = "Found";
            reply.headers = {{"Location", PortalUrl("/moved", "localhost")}};
            return reply;
        }
        if (m_options.login == Login::Pending) {
            m_pendingOk = true;
            return Xml(AuthenticationReply(201, "<LoginResultsURL>" + PortalUrl("/results") + "</LoginResultsURL>"));
        }
        m_loggedIn = true;
        return Xml(AuthenticationReply(50, "<LogoffURL>" + PortalUrl("/logout") + "</LogoffURL>"));
    }
    if (request.method == "GET" && request.target == "/results") {
        int code = m_pendingOk ? 50 : 100;
        m_loggedIn = m_loggedIn || m_pendingOk;
        return Xml(Wrap("<AuthenticationPollReply><MessageType>140</MessageType><ResponseCode>" + std::to_string(code) +
                        "</ResponseCode></AuthenticationPollReply>"));
    }
    if (request.method == "GET" && request.target == "/logout") {
        m_loggedIn = false;
        m_pendingOk = false;
        return Xml(Wrap("<LogoffReply><MessageType>130</MessageType><ResponseCode>150</ResponseCode></LogoffReply>"));
    }
    HttpReply reply;
    reply.status = 404;
    reply.reason = "Not Found";
    return reply;
}

}  // namespace velmo::test
