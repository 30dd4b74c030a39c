/*
 * Queues one HTTP request at a time for a worker thread and hands the outcome to the owner's
 * callback. Init starts the thread, Connect sets the target, and Get or Post builds a request that
 * StartRequest leaves in job_ under a new ticket. OnTask takes the job, performs it without the
 * lock and passes the response to OnRequestComplete, which reports it only while its ticket is
 * still current_. Closing a request clears current_, so a late response is recognised and dropped.
 * Callers and the worker share the session's state under lock_.
 */
#include "foundation/http_session.h"

#include "foundation/strings.h"
#include "platform/http/url.h"

namespace {

// Host names compare without regard to case.
bool SameHost(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded: 'H' (72) becomes 'h' (104). The length check above keeps b[i] in
        // range.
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
    : owner_(owner), userAgent_(kUserAgent), client_(std::make_unique<plat::http::Client>()) {}

CHTTPSession::~CHTTPSession() {
    {
        // The lock is given up before Stop: the worker needs it to get through OnTask and
        // OnRequestComplete, and could not finish while it was held here.
        std::lock_guard<std::mutex> guard(lock_);
        CloseRequestLocked();
    }
    task_.Stop();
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
    std::lock_guard<std::mutex> guard(lock_);
    CloseRequestLocked();
    if (!client_->IsValid()) return LIB_FAILED;
    timeoutMs_ = timeoutMs == 0 ? plat::kInfinite : timeoutMs;
    // Set before the start is tried: if the thread of a first Init cannot start, state_ stays New
    // and this flag lets Connect try again.
    initRequested_ = true;
    if (!StartTaskLocked()) return LIB_OUT_OF_RESOURCES;
    host_.clear();
    basePath_.clear();
    port_ = 80;
    secure_ = false;
    state_ = Opened;
    return LIB_OK;
}

bool CHTTPSession::StartTaskLocked() {
    // The thread is started once; a repeated Init goes on with the running one.
    if (!taskStarted_) taskStarted_ = task_.Start(this);
    return taskStarted_;
}

// The outputs are written only after every check has passed, so a failure leaves the caller's
// variables as they were.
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
    // Cracked before the lock is taken and before anything is closed: a bad URL leaves the former
    // connection and a request under way untouched. No network traffic happens here; Connected
    // only means that the target is known.
    if (!CrackUrl(AnsiToWide(url), host, port, path, secure)) return LIB_FAILED;
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ == New) {
        // An Init whose thread could not start is tried again here, so the session is not dead for good.
        if (!initRequested_ || !StartTaskLocked()) return LIB_FAILED;
        state_ = Opened;
    }
    CloseRequestLocked();
    host_ = std::move(host);
    port_ = port;
    basePath_ = std::move(path);
    secure_ = secure;
    state_ = Connected;
    return LIB_OK;
}

plat::http::Request CHTTPSession::NewRequest(WStringView path, bool post, bool secure) const {
    plat::http::Request request;
    request.post = post;
    // An https URL is always fetched over TLS.
    request.secure = secure_ || secure;
    request.host = WideToUtf8(host_);
    request.port = static_cast<uint16_t>(port_);
    request.path = WideToUtf8(path);
    request.userAgent = WideToUtf8(userAgent_);
    request.connectTimeoutMs = timeoutMs_;
    request.sendTimeoutMs = timeoutMs_;
    request.receiveTimeoutMs = timeoutMs_;
    request.caFile = caFile_;
    request.maxBodyBytes = maxBodyBytes_;
    return request;
}

void CHTTPSession::AddCookieHeader(plat::http::Request& request) const {
    if (cookie_.empty() || !SameHost(cookieHost_, request.host)) return;
    request.headers.push_back("Cookie: " + cookie_);
}

int CHTTPSession::Get(std::string_view suffix, bool allowCache) {
    std::unique_lock<std::mutex> lock(lock_);
    if (state_ != Connected) return LIB_FAILED;
    // Joined as plain text with no slash added: base path "/api" and suffix "/list" give
    // "/api/list", while suffix "list" gives "/apilist".
    WString path = basePath_ + AnsiToWide(suffix);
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
    std::unique_lock<std::mutex> lock(lock_);
    if (state_ != Connected) return LIB_FAILED;
    state_ = SendingPost;
    WString path = basePath_ + WString(suffix);
    plat::http::Request request = NewRequest(path, true, post.secure);
    std::string contentType = WideToUtf8(post.contentType);
    std::string acceptTypes = WideToUtf8(post.acceptTypes);
    std::string extraHeader = WideToUtf8(post.extraHeader);
    if (!IsSafeHeaderText(contentType) || !IsSafeHeaderText(acceptTypes)) {
        // Without this step back the session would stay in SendingPost and refuse each further Get
        // or Post until the request is closed.
        state_ = Connected;
        return LIB_FAILED;
    }
    // An empty content type sends no Content-Type header at all.
    request.headers.push_back(contentType.empty() ? "Content-Type:" : "Content-Type: " + contentType);
    // The extra header needs a name before its colon: "X-Id: 7" is sent, while "X-Id" and ": 7"
    // are left out. Unlike a bad content type, this does not fail the Post.
    size_t colon = extraHeader.find(':');
    if (!extraHeader.empty() && IsSafeHeaderText(extraHeader) && colon != std::string::npos && colon > 0)
        request.headers.push_back(extraHeader);
    if (!acceptTypes.empty()) request.headers.push_back("Accept: " + acceptTypes);
    AddCookieHeader(request);
    if (post.length > 0 && post.body) request.body.assign(reinterpret_cast<const char*>(post.body), post.length);
    return StartRequest(std::move(request), lock);
}

// The caller holds the lock, and it is released here. LIB_OK means only that the request is
// queued; its outcome comes through the callback.
int CHTTPSession::StartRequest(plat::http::Request&& request, std::unique_lock<std::mutex>& lock) {
    // Incremented before use, so the first ticket is 1 and 0 stays free to mean that no request is
    // under way.
    uint64_t ticket = ++nextTicket_;
    job_ = Job{ticket, std::move(request)};
    current_ = ticket;
    state_ = RequestSent;
    // Unlocked before the signal, so that the woken worker does not run straight into a held lock.
    lock.unlock();
    task_.Signal();
    return LIB_OK;
}

void CHTTPSession::CloseRequestLocked() {
    if (state_ != RequestSent && state_ != Reading && state_ != SendingPost) return;
    // The request may still wait in job_ or already be with the worker. Resetting job_ covers the
    // first case and Cancel is meant for the second; clearing current_ suppresses the report in
    // both.
    if (current_ != 0) client_->Cancel(current_);
    job_.reset();
    current_ = 0;
    state_ = Connected;
}

void CHTTPSession::CloseRequest() {
    std::lock_guard<std::mutex> guard(lock_);
    CloseRequestLocked();
}

void CHTTPSession::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    CloseRequestLocked();
    if (state_ == Connected) state_ = Opened;
    host_.clear();
    basePath_.clear();
    port_ = 80;
    secure_ = false;
}

uint32_t CHTTPSession::OnTask() {
    for (;;) {
        Job job;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The loop ends only when no job waits. If a request is closed and a new one queued
            // during Perform, the new job is found here on the next round.
            if (!job_) return plat::kInfinite;
            job = std::move(*job_);
            job_.reset();
        }
        plat::http::Response response = client_->Perform(job.request, job.ticket);
        OnRequestComplete(job, response);
    }
}

void CHTTPSession::OnRequestComplete(const Job& job, plat::http::Response& response) {
    int result;
    int status = response.status;
    WString location;
    IHTTPSessionCallback* owner;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Closed meanwhile: nothing is reported.
        if (current_ != job.ticket) return;
        state_ = Reading;
        result = MapHttpError(response.error);
        // Both ends count as success, so 300 goes to OnHTTPResponse, while 301 and 302 become
        // LIB_BAD_SERVER_ANSWER and are reported as errors with their location.
        if (result == LIB_OK && (status < 200 || status > 300)) result = LIB_BAD_SERVER_ANSWER;
        // Only a successful answer replaces the cookie; an empty value or one above 259 bytes
        // leaves the old one in place.
        if (result == LIB_OK && response.hasSetCookie && !response.setCookie.empty() &&
            response.setCookie.size() <= kMaxCookieLength) {
            cookie_ = response.setCookie;
            cookieHost_ = job.request.host;
        }
        if (result != LIB_OK && (status == 301 || status == 302) && response.location.size() <= kMaxLocationLength)
            location = AnsiToWide(response.location);
        lastResult_ = result;
        current_ = 0;
        // Connected is set and the lock released before the owner is called, so the callback
        // itself may start the next Get or Post. OnTask picks that job up once the callback
        // returns.
        state_ = Connected;
        owner = owner_;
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
    // A colon inside the host marks an IPv6 address: "::1" becomes "[::1]", which keeps it apart
    // from the port appended below.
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

// Takes effect with the next request built, since NewRequest copies the path; a request already
// queued keeps its own.
void CHTTPSession::SetTrustedCaFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    caFile_ = path;
}

void CHTTPSession::SetMaxBodyBytes(size_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    maxBodyBytes_ = bytes;
}

CHTTPSession::State CHTTPSession::GetState() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}
