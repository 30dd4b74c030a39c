#include "foundation/http_session.h"

#include "foundation/strings.h"
#include "platform/http/url.h"

namespace {

// Host names compare without regard to case.
bool SameHost(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// A header line built from texts of the caller: none when it would break the request apart.
bool IsSafeHeaderText(std::string_view text) {
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace

CHTTPSession::CHTTPSession(IHTTPSessionCallback* owner)
    : m_owner(owner), m_userAgent(kUserAgent), m_client(std::make_unique<plat::http::Client>()) {}

CHTTPSession::~CHTTPSession() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        CloseRequestLocked();
    }
    m_task.Stop();
}

int CHTTPSession::MapHttpError(plat::http::Error error) {
    using plat::http::Error;
    switch (error) {
    case Error::None: return LIB_OK;
    case Error::Timeout: return LIB_TIMED_OUT;
    case Error::Resolve:
    case Error::Connect:
    case Error::Send:
    case Error::Receive: return LIB_CONNECTION_FAILED;
    case Error::BadReply: return LIB_BAD_SERVER_ANSWER;
    case Error::OutOfMemory:
    case Error::TooLarge: return LIB_OUT_OF_RESOURCES;
    default: return LIB_FAILED;
    }
}

int CHTTPSession::Init(uint32_t timeoutMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseRequestLocked();
    if (!m_client->IsValid()) return LIB_FAILED;
    m_timeoutMs = timeoutMs == 0 ? plat::kInfinite : timeoutMs;
    m_initRequested = true;
    if (!StartTaskLocked()) return LIB_OUT_OF_RESOURCES;
    m_host.clear();
    m_basePath.clear();
    m_port = 80;
    m_secure = false;
    m_state = Opened;
    return LIB_OK;
}

bool CHTTPSession::StartTaskLocked() {
    if (!m_taskStarted) m_taskStarted = m_task.Start(this);
    return m_taskStarted;
}

bool CHTTPSession::CrackUrl(WStringView url, WString& host, int& port, WString& path, bool& secure) {
    plat::http::Url parts;
    if (!plat::http::CrackUrl(WideToUtf8(url), parts)) return false;
    WString crackedHost = Utf8ToWide(parts.host);
    WString crackedPath = Utf8ToWide(parts.path);
    // Host and path each fit a buffer of 260 characters.
    if (crackedHost.size() >= 260 || crackedPath.size() >= 260) return false;
    host = std::move(crackedHost);
    path = std::move(crackedPath);
    port = parts.port;
    secure = parts.secure;
    return true;
}

int CHTTPSession::Connect(std::string_view url) {
    WString host;
    WString path;
    int port = 80;
    bool secure = false;
    if (!CrackUrl(AnsiToWide(url), host, port, path, secure)) return LIB_FAILED;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_state == New) {
        // An Init whose thread could not start is tried again here, so the session is not dead for good.
        if (!m_initRequested || !StartTaskLocked()) return LIB_FAILED;
        m_state = Opened;
    }
    CloseRequestLocked();
    m_host = std::move(host);
    m_port = port;
    m_basePath = std::move(path);
    m_secure = secure;
    m_state = Connected;
    return LIB_OK;
}

plat::http::Request CHTTPSession::NewRequest(WStringView path, bool post, bool secure) const {
    plat::http::Request request;
    request.post = post;
    // An https URL is always fetched over TLS.
    request.secure = m_secure || secure;
    request.host = WideToUtf8(m_host);
    request.port = static_cast<uint16_t>(m_port);
    request.path = WideToUtf8(path);
    request.userAgent = WideToUtf8(m_userAgent);
    request.connectTimeoutMs = m_timeoutMs;
    request.sendTimeoutMs = m_timeoutMs;
    request.receiveTimeoutMs = m_timeoutMs;
    request.caFile = m_caFile;
    request.maxBodyBytes = m_maxBodyBytes;
    return request;
}

void CHTTPSession::AddCookieHeader(plat::http::Request& request) const {
    if (m_cookie.empty() || !SameHost(m_cookieHost, request.host)) return;
    request.headers.push_back("Cookie: " + m_cookie);
}

int CHTTPSession::Get(std::string_view suffix, bool allowCache) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_state != Connected) return LIB_FAILED;
    WString path = m_basePath + AnsiToWide(suffix);
    plat::http::Request request = NewRequest(path, false, false);
    request.headers.push_back("Accept: */*");
    if (!allowCache) {
        request.headers.push_back("Pragma: no-cache");
        request.headers.push_back("Cache-Control: no-cache");
    }
    AddCookieHeader(request);
    return StartRequest(std::move(request), lock);
}

int CHTTPSession::Post(WStringView suffix, const HTTPPostRequest& post) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_state != Connected) return LIB_FAILED;
    m_state = SendingPost;
    WString path = m_basePath + WString(suffix);
    plat::http::Request request = NewRequest(path, true, post.secure);
    std::string contentType = WideToUtf8(post.contentType);
    std::string acceptTypes = WideToUtf8(post.acceptTypes);
    std::string extraHeader = WideToUtf8(post.extraHeader);
    if (!IsSafeHeaderText(contentType) || !IsSafeHeaderText(acceptTypes)) {
        m_state = Connected;
        return LIB_FAILED;
    }
    // An empty content type sends no Content-Type header at all.
    request.headers.push_back(contentType.empty() ? "Content-Type:" : "Content-Type: " + contentType);
    size_t colon = extraHeader.find(':');
    if (!extraHeader.empty() && IsSafeHeaderText(extraHeader) && colon != std::string::npos && colon > 0)
        request.headers.push_back(extraHeader);
    if (!acceptTypes.empty()) request.headers.push_back("Accept: " + acceptTypes);
    AddCookieHeader(request);
    if (post.length > 0 && post.body) request.body.assign(reinterpret_cast<const char*>(post.body), post.length);
    return StartRequest(std::move(request), lock);
}

int CHTTPSession::StartRequest(plat::http::Request&& request, std::unique_lock<std::mutex>& lock) {
    uint64_t ticket = ++m_nextTicket;
    m_job = Job{ticket, std::move(request)};
    m_current = ticket;
    m_state = RequestSent;
    lock.unlock();
    m_task.Signal();
    return LIB_OK;
}

void CHTTPSession::CloseRequestLocked() {
    if (m_state != RequestSent && m_state != Reading && m_state != SendingPost) return;
    if (m_current != 0) m_client->Cancel(m_current);
    m_job.reset();
    m_current = 0;
    m_state = Connected;
}

void CHTTPSession::CloseRequest() {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseRequestLocked();
}

void CHTTPSession::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseRequestLocked();
    if (m_state == Connected) m_state = Opened;
    m_host.clear();
    m_basePath.clear();
    m_port = 80;
    m_secure = false;
}

uint32_t CHTTPSession::OnTask() {
    for (;;) {
        Job job;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_job) return plat::kInfinite;
            job = std::move(*m_job);
            m_job.reset();
        }
        plat::http::Response response = m_client->Perform(job.request, job.ticket);
        OnRequestComplete(job, response);
    }
}

void CHTTPSession::OnRequestComplete(const Job& job, plat::http::Response& response) {
    int result;
    int status = response.status;
    WString location;
    IHTTPSessionCallback* owner;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Closed meanwhile: nothing is reported.
        if (m_current != job.ticket) return;
        m_state = Reading;
        result = MapHttpError(response.error);
        if (result == LIB_OK && (status < 200 || status > 300)) result = LIB_BAD_SERVER_ANSWER;
        if (result == LIB_OK && response.hasSetCookie && !response.setCookie.empty() &&
            response.setCookie.size() <= kMaxCookieLength) {
            m_cookie = response.setCookie;
            m_cookieHost = job.request.host;
        }
        if (result != LIB_OK && (status == 301 || status == 302) && response.location.size() <= kMaxLocationLength)
            location = AnsiToWide(response.location);
        m_lastResult = result;
        m_current = 0;
        m_state = Connected;
        owner = m_owner;
    }
    if (!owner) return;
    const uint8_t* body = response.body.empty() ? nullptr : response.body.data();
    uint32_t length = static_cast<uint32_t>(response.body.size());
    if (result == LIB_OK) {
        owner->OnHTTPResponse(body, length);
    } else if (status == 301 || status == 302) {
        // A failed read leaves no body (the client drops it on every transport error).
        owner->OnHTTPError(result, body, length, status, location);
    } else {
        owner->OnHTTPError(result, nullptr, 0, status, WString());
    }
}

WString CHTTPSession::SplitUrl(WStringView url, WString& base) {
    WString host;
    WString path;
    int port = 80;
    bool secure = false;
    if (!CrackUrl(url, host, port, path, secure)) return WString();
    base += secure ? u"https://" : u"http://";
    if (host.find(u':') != WString::npos) {
        base += u'[' + host + u']';
    } else {
        base += host;
    }
    if (port != (secure ? 443 : 80)) {
        base += u':';
        base += Utf8ToWide(std::to_string(port));
    }
    return path;
}

void CHTTPSession::SetTrustedCaFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_caFile = path;
}

void CHTTPSession::SetMaxBodyBytes(size_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_maxBodyBytes = bytes;
}

CHTTPSession::State CHTTPSession::GetState() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}
