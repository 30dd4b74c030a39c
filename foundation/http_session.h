#pragma once
// The asynchronous HTTP client of both programs: one request at a time against one host, one
// cookie, no redirects followed, outcomes reported on the session's own thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.h"
#include "foundation/thread.h"
#include "platform/base/types.h"
#include "platform/http/client.h"

// The owner of a session. Both operations run on the session's thread. The body belongs to the
// session and is released when the call returns: an owner that keeps it copies it.
class IHTTPSessionCallback {
public:
    // The request failed with a LibResultCode. Body, length and location are given only for
    // status 301 and 302 (else null, 0 and empty); status is 0 when no status line was read.
    virtual void OnHTTPError(int result, const uint8_t* body, uint32_t length, int status, const WString& location) = 0;
    // The request succeeded (status 200 to 300).
    virtual void OnHTTPResponse(const uint8_t* body, uint32_t length) = 0;
    virtual ~IHTTPSessionCallback() = default;
};

struct HTTPPostRequest {
    const uint8_t* body = nullptr;  // not owned; copied by Post
    uint32_t length = 0;
    WString unused;       // not read by the session
    WString extraHeader;  // when not empty, one more "Name: value" header line
    WString acceptTypes;  // the Accept header
    WString contentType;  // the Content-Type header
    bool secure = false;  // send over TLS
};

class CHTTPSession : private ITaskCallback {
public:
    enum State { New = 0, Opened = 1, Connected = 2, RequestSent = 3, Reading = 4, SendingPost = 5 };

    explicit CHTTPSession(IHTTPSessionCallback* owner);
    // Stops the session's thread; a request under way ends without a report. Never call it from
    // the owner's callbacks.
    virtual ~CHTTPSession();
    CHTTPSession(const CHTTPSession&) = delete;
    CHTTPSession& operator=(const CHTTPSession&) = delete;

    // Sets the connect, send and receive time-out (0: no limit) and starts the session's thread.
    [[nodiscard]] int Init(uint32_t timeoutMs);
    // Takes host, port, base path and scheme from the URL (ANSI code page).
    [[nodiscard]] int Connect(std::string_view url);
    // GET of base path + suffix (ANSI code page); without allowCache the answer must not come
    // from a cache.
    [[nodiscard]] int Get(std::string_view suffix, bool allowCache);
    // POST of base path + suffix with the request's body.
    [[nodiscard]] int Post(WStringView suffix, const HTTPPostRequest& request);
    // Ends the request under way; its outcome is never reported. Safe from any thread.
    void CloseRequest();
    // CloseRequest, then forgets the connection.
    void Close();

    // Returns the URL's path (with its query) and appends scheme, "://", host and, unless it is
    // the scheme's default port, ":" and the port to base. An URL that does not crack gives an
    // empty path and leaves base alone.
    static WString SplitUrl(WStringView url, WString& base);

    // Trusted CA certificates for TLS (PEM file); empty: the system's store.
    void SetTrustedCaFile(const std::string& path);
    // Longest body accepted; a longer answer fails with LIB_OUT_OF_RESOURCES.
    void SetMaxBodyBytes(size_t bytes);

    State GetState() const;

    // The user agent of every request.
    static constexpr const char16_t* kUserAgent = u"Velmo/3.22 (Symbian; en; rv:3.22.9)";
    // Longest Set-Cookie value kept, and longest Location handed to the owner.
    static constexpr size_t kMaxCookieLength = 259;
    static constexpr size_t kMaxLocationLength = 2047;

    static int MapHttpError(plat::http::Error error);

private:
    struct Job {
        uint64_t ticket = 0;
        plat::http::Request request;
    };

    uint32_t OnTask() override;
    void OnRequestComplete(const Job& job, plat::http::Response& response);
    [[nodiscard]] int StartRequest(plat::http::Request&& request, std::unique_lock<std::mutex>& lock);
    void CloseRequestLocked();
    [[nodiscard]] bool StartTaskLocked();  // lock_ held; true when the session thread runs
    void AddCookieHeader(plat::http::Request& request) const;
    plat::http::Request NewRequest(WStringView path, bool post, bool secure) const;
    [[nodiscard]] static bool CrackUrl(WStringView url, WString& host, int& port, WString& path, bool& secure);

    IHTTPSessionCallback* owner_;
    WString host_;
    int port_ = 80;
    WString basePath_;
    bool secure_ = false;  // the URL given to Connect is https
    WString userAgent_;
    std::string cookie_;      // the last Set-Cookie value, as received
    std::string cookieHost_;  // the host it came from; it goes to no other host
    State state_ = New;
    int lastResult_ = LIB_OK;
    uint32_t timeoutMs_ = plat::kInfinite;
    std::string caFile_;
    size_t maxBodyBytes_ = plat::http::kDefaultMaxBodyBytes;

    std::unique_ptr<plat::http::Client> client_;
    std::optional<Job> job_;  // started, not yet taken by the session's thread
    uint64_t current_ = 0;    // ticket of the request under way; 0 when none
    uint64_t nextTicket_ = 0;
    bool taskStarted_ = false;
    bool initRequested_ = false;  // Init was called; Connect starts the thread if Init could not
    mutable std::mutex lock_;     // every member above; the owner's calls and the thread meet here
    CTask task_;
};
