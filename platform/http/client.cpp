/*
 * Runs one blocking HTTP or HTTPS request at a time on a curl easy handle driven through a multi
 * handle, both kept between calls so that connections can be reused. Perform sets the options,
 * then loops: it lets curl work, looks for the result, a cancellation or a time-out, and sleeps
 * until something changes. While curl works, the callbacks fill the Response and stamp the time of
 * the last activity in a Transfer on Perform's stack. Cancel raises an atomic ticket mark and
 * wakes the sleeping loop, which then gives up if its ticket is covered.
 */
#include "platform/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/http/url.h"

namespace plat::http {
namespace {

// The longest single sleep in curl's poll; curl shortens it to its own next time-out.
constexpr uint64_t kMaxPollMs = 24u * 60u * 60u * 1000u;

// Folds both sides, so unlike a plain prefix test the case of `prefix` does not matter either. The
// cast to unsigned char is needed because tolower is undefined for negative values.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// What one transfer collects while libcurl runs it.
struct Transfer {
    const Request* request = nullptr;
    Response* response = nullptr;
    bool connected = false;  // the request is about to go out on a connection
    bool tooLarge = false;
    // Send and receive time-outs count from here, so they limit silence and not the length of the
    // whole transfer.
    uint64_t lastActivityMs = 0;
    curl_off_t uploaded = 0;
};

// Curl passes one header line per call, without a terminating zero, hence the explicit length.
// Returning anything but that length makes curl abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    Response& response = *transfer->response;
    size_t length = size * count;
    std::string_view line(data, length);
    transfer->lastActivityMs = NowMs();
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new status line (after an interim 1xx answer) starts a new set of headers.
        response.contentLength = -1;
        response.hasSetCookie = false;
        response.setCookie.clear();
        response.location.clear();
        return length;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string_view name = Trim(line.substr(0, colon));
    std::string_view value = Trim(line.substr(colon + 1));
    // Prefix plus length makes an exact match without regard to case; the length test keeps out
    // longer names that merely start the same way.
    if (StartsWithNoCase(name, "content-length") && name.size() == 14) {
        int64_t parsed = 0;
        bool valid = !value.empty();
        for (char c : value) {
            // The bound is tested before multiplying: a value up to (INT64_MAX - 9) / 10 can take
            // any further digit without overflow. "12" goes 0, 1, 12; "12x" and numbers too long
            // for the type are invalid.
            if (c < '0' || c > '9' || parsed > (INT64_MAX - 9) / 10) {
                valid = false;
                break;
            }
            parsed = parsed * 10 + (c - '0');
        }
        // An unusable length reads the same as none, -1; OnBody still enforces the limit on what
        // arrives.
        response.contentLength = valid ? parsed : -1;
        // Refuse an announced body beyond the limit before any of it arrives.
        if (valid && static_cast<uint64_t>(parsed) > transfer->request->maxBodyBytes) {
            transfer->tooLarge = true;
            return 0;
        }
    } else if (StartsWithNoCase(name, "set-cookie") && name.size() == 10) {
        // The first cookie header wins and later ones are ignored, whereas a repeated Location
        // overwrites the earlier one.
        if (!response.hasSetCookie) {
            response.hasSetCookie = true;
            response.setCookie = std::string(value);
        }
    } else if (StartsWithNoCase(name, "location") && name.size() == 8) {
        response.location = std::string(value);
    }
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    size_t length = size * count;
    std::vector<uint8_t>& body = transfer->response->body;
    transfer->lastActivityMs = NowMs();
    // The body never grows past the limit, so this subtraction cannot wrap, while adding the two
    // sizes might. With a limit of 100 and 90 bytes held, 10 more are accepted and 11 are refused.
    if (length > transfer->request->maxBodyBytes - body.size()) {
        transfer->tooLarge = true;
        return 0;
    }
    body.insert(body.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + length);
    return length;
}

int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(context);
    // Curl calls this regularly even when nothing moves, so only a changed upload count is
    // activity; stamping each call would keep the time-outs from ever expiring.
    if (uploaded != transfer->uploaded) {
        transfer->uploaded = uploaded;
        transfer->lastActivityMs = NowMs();
    }
    return 0;
}

// Curl calls this once a connection is ready and before the request is sent. It moves Perform from
// the connect limit to the send or receive limit, and the fresh stamp keeps connecting time from
// counting against them.
int OnConnected(void* context, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->connected = true;
    transfer->lastActivityMs = NowMs();
    return CURL_PREREQFUNC_OK;
}

// Codes not listed become Other, among them the write error curl reports when OnHeader or OnBody
// refuses data; Perform therefore tests `tooLarge` before coming here.
Error MapCurlError(CURLcode code, bool connected) {
    switch (code) {
    case CURLE_OK: return Error::None;
    case CURLE_OPERATION_TIMEDOUT: return Error::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Error::Resolve;
    case CURLE_COULDNT_CONNECT: return Error::Connect;
    case CURLE_SEND_ERROR: return Error::Send;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return Error::Receive;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2: return Error::BadReply;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Only http and https URLs are ever built, so after a connection this is an answer
        // that is not HTTP at all (no status line).
        return connected ? Error::BadReply : Error::Other;
    case CURLE_OUT_OF_MEMORY: return Error::OutOfMemory;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return Error::Tls;
    default: return Error::Other;
    }
}

// Clients may be constructed on several threads at once; call_once makes the later ones wait until
// the global setup has finished.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The limit is reached at exactly `since + limitMs`: 1000 and 500 expire at 1500. `since` must not
// be later than `now`, or the unsigned difference wraps to a huge value.
bool Expired(uint64_t now, uint64_t since, uint32_t limitMs) { return limitMs != kInfinite && now - since >= limitMs; }

}  // namespace

struct Client::Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
};

// Either init may return null; the constructor does not report it, so IsValid has to be asked, as
// Perform does.
Client::Client() : handles_(new Handles) {
    GlobalInit();
    handles_->multi = curl_multi_init();
    handles_->easy = curl_easy_init();
}

Client::~Client() {
    if (handles_->easy) curl_easy_cleanup(handles_->easy);
    if (handles_->multi) curl_multi_cleanup(handles_->multi);
    delete handles_;
}

bool Client::IsValid() const { return handles_->multi && handles_->easy; }

void Client::Cancel(uint64_t ticket) {
    // The mark only rises. Cancel(5) covers tickets 1 to 5, and a later Cancel(3) changes nothing;
    // a failed exchange reloads `seen`, so a higher mark set meanwhile ends the loop.
    uint64_t seen = cancelled_.load();
    while (seen < ticket && !cancelled_.compare_exchange_weak(seen, ticket)) {
    }
    // The wake-up follows the store so that the woken loop sees the new mark. Curl remembers a
    // wake-up sent while nobody is polling, so one that falls between Perform's check and its
    // sleep is not lost.
    if (handles_->multi) curl_multi_wakeup(handles_->multi);
}

// Calls on one client must not overlap, since they share both handles. Failures come back in
// `response.error`.
Response Client::Perform(const Request& request, uint64_t ticket) {
    Response response;
    if (!IsValid()) {
        response.error = Error::Other;
        return response;
    }
    if (ticket <= cancelled_.load()) {
        response.error = Error::Cancelled;
        return response;
    }
    if (IsReservedInvalidName(request.host)) {
        // Such names never resolve; asking the resolver would only leak the name to the network.
        response.error = Error::Resolve;
        return response;
    }

    CURL* easy = handles_->easy;
    CURLM* multi = handles_->multi;
    curl_easy_reset(easy);

    Transfer transfer;
    transfer.request = &request;
    transfer.response = &response;
    char errorText[CURL_ERROR_SIZE] = {};

    std::string url = MakeUrl(request.secure, request.host, request.port, request.path);
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers) headers = curl_slist_append(headers, header.c_str());
    // The body goes out at once, without waiting for a "100 Continue".
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A redirect is returned as it is, with its status and `location`, for the caller to act on.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (!request.userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (request.post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // Curl keeps this pointer without copying, so the request's body must stay unchanged until
        // the transfer ends. The explicit size lets it contain zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);

    CURLcode result = CURLE_OK;
    // Set when the loop has chosen the error itself, so that the mapping of curl's result below
    // does not overwrite it.
    bool ownError = false;
    uint64_t startMs = NowMs();
    transfer.lastActivityMs = startMs;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        response.error = Error::Other;
        curl_easy_reset(easy);
        curl_slist_free_all(headers);
        return response;
    }
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            response.error = Error::Other;
            ownError = true;
            break;
        }
        // Completion is checked before cancellation and time-outs, so a transfer that finishes in
        // this pass keeps its real result.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
            }
            break;
        }
        if (ticket <= cancelled_.load()) {
            response.error = Error::Cancelled;
            ownError = true;
            break;
        }
        uint64_t now = NowMs();
        uint64_t since = transfer.lastActivityMs;
        // Three phases, three limits: connecting counts from the start of the call, sending and
        // receiving from the last activity. A POST of 100 bytes with 40 uploaded is under the send
        // limit; at 100, or with an empty body, the receive limit applies.
        uint32_t limitMs = request.receiveTimeoutMs;
        if (!transfer.connected) {
            since = startMs;
            limitMs = request.connectTimeoutMs;
        } else if (request.post && transfer.uploaded < static_cast<curl_off_t>(request.body.size())) {
            limitMs = request.sendTimeoutMs;
        }
        if (Expired(now, since, limitMs)) {
            response.error = Error::Timeout;
            ownError = true;
            break;
        }
        // Sleeps until the connection has news, Cancel wakes it, or the time-out is due on the
        // platform clock (a test's advance of the manual clock wakes it through the wait).
        const uint64_t deadline = limitMs == kInfinite ? UINT64_MAX : since + limitMs;
        OutsideWait wait(deadline, [multi] { curl_multi_wakeup(multi); });
        // The cap of 86,400,000 ms fits the int that curl takes. An infinite limit simply sleeps
        // again after it.
        const uint64_t sleepMs = std::min(RealMsUntil(deadline), kMaxPollMs);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(sleepMs), nullptr);
    }

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    // This also ends a transfer the loop abandoned. It comes before the header list is freed,
    // because curl uses that list as long as the transfer is attached.
    curl_multi_remove_handle(multi, easy);
    // Drop every pointer into this call's frame; the connection cache survives a reset.
    curl_easy_reset(easy);
    curl_slist_free_all(headers);

    if (!ownError) {
        // After a refusal by size curl knows only that a callback failed, so the flag decides
        // first.
        response.error = transfer.tooLarge ? Error::TooLarge : MapCurlError(result, transfer.connected);
        if (result != CURLE_OK) response.errorText = errorText[0] ? errorText : curl_easy_strerror(result);
    }
    // A partial body is never handed out, but the status and headers already received remain.
    if (response.error != Error::None) response.body.clear();
    return response;
}

}  // namespace plat::http
