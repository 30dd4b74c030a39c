// The add-on download queue.
#include "addons/downloader.h"

#include "foundation/file.h"
#include "foundation/strings.h"

namespace {

// Only text is folded to lower case, so prefix must be given in lower case.
bool StartsWithNoCase(WStringView text, WStringView prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// Only web addresses are fetched; any other scheme (files, other protocols) is refused.
bool IsWebUrl(WStringView url) { return StartsWithNoCase(url, u"http://") || StartsWithNoCase(url, u"https://"); }

}  // namespace

CMCDownloader::CMCDownloader() : session_(new CHTTPSession(static_cast<IHTTPSessionCallback*>(this))) {
    // Set before Init, so the limit is in place before any request.
    session_->SetMaxBodyBytes(kMaxBodyBytes);
    // A thread that cannot start now is started by the first Connect; until then requests fail.
    (void)session_->Init(kTimeoutMs);
}

CMCDownloader::~CMCDownloader() {
    // The session's thread is stopped before the queue goes.
    session_.reset();
}

void CMCDownloader::Enqueue(std::unique_ptr<DownloadRequest> request) {
    if (!request) return;
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(std::move(request));
}

void CMCDownloader::Enqueue(std::vector<std::unique_ptr<DownloadRequest>> requests) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& request : requests)
        if (request) queue_.push_back(std::move(request));
}

// Claims the front request by setting busy_ under the lock, so two threads cannot both start one.
// The session is called without the lock. Once a request is started the loop ends, and the HTTP
// callbacks carry on from there.
void CMCDownloader::StartIfIdle() {
    for (;;) {
        std::string url;
        bool web = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (busy_ || queue_.empty()) return;
            busy_ = true;
            current_ = std::move(queue_.front());
            queue_.pop_front();
            web = IsWebUrl(current_->url);
            url = WideToAnsi(current_->url);
            // Failed lowers this to -1, so a refused address is reported at once and not queued
            // again.
            if (!web) current_->attemptsLeft = 0;
        }
        session_->CloseRequest();
        if (web && session_->Connect(url) == LIB_OK && session_->Get("", true) == LIB_OK) return;
        // Could not even start: fails at once on this thread, then the next one is tried.
        auto request = TakeCurrent();
        // Null when RemoveAll dropped the request in the meantime.
        if (request) Failed(std::move(request), 0);
    }
}

// Frees the busy flag and hands over the request in one step. A null result tells the caller that
// nothing is left to report.
std::unique_ptr<DownloadRequest> CMCDownloader::TakeCurrent() {
    std::lock_guard<std::mutex> guard(lock_);
    busy_ = false;
    return std::move(current_);
}

void CMCDownloader::RemoveRequester(IFileDownloaderCallback* requester) {
    // Waits for a report under way on another thread. Report takes the two locks in this same
    // order, which prevents a deadlock.
    CScopedLock report(reportLock_);
    std::lock_guard<std::mutex> guard(lock_);
    if (current_ && current_->requester == requester) current_->requester = nullptr;
    for (auto& request : queue_)
        if (request->requester == requester) request->requester = nullptr;
}

bool CMCDownloader::IsBatchIdle(const void* batch) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& request : queue_)
        if (request->batch == batch) return false;
    return true;
}

void CMCDownloader::RemoveAll() {
    // The session is closed before lock_ is taken, since its callbacks need that lock. The queued
    // requests are destroyed after it is released.
    session_->Close();
    std::deque<std::unique_ptr<DownloadRequest>> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        dropped.swap(queue_);
        current_.reset();
        busy_ = false;
    }
}

// reportLock_ stays held through the callback so that RemoveRequester can wait for it, while lock_
// is released first, so the receiver may queue more. In a batch of three, the first two stay
// silent while others are queued, and success is that of the last one.
void CMCDownloader::Report(std::unique_ptr<DownloadRequest> request, bool success) {
    CScopedLock report(reportLock_);
    IFileDownloaderCallback* requester = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        requester = request->requester;
        if (requester && request->batchKind != 0) {
            for (const auto& queued : queue_)
                if (queued->batch == request->batch) requester = nullptr;
        }
    }
    if (requester) requester->OnDownloadComplete(std::move(request), success);
}

// With 3 attempts, the first two failures queue the request again and the third reports it. A 4xx
// status such as 404 is final at once; status 0 and 5xx are retried.
void CMCDownloader::Failed(std::unique_ptr<DownloadRequest> request, int status) {
    --request->attemptsLeft;
    if (request->attemptsLeft > 0 && (status < 400 || status >= 500)) {
        // Retried after the downloads already queued.
        Enqueue(std::move(request));
        return;
    }
    Report(std::move(request), false);
}

void CMCDownloader::OnHTTPResponse(const uint8_t* body, uint32_t length) {
    auto request = TakeCurrent();
    if (!request) return;
    static const uint8_t none = 0;
    // An empty body still needs a valid pointer and gives an empty file. A failed write is
    // reported as a failure and not retried.
    bool written = WriteToFile(request->localPath, body ? body : &none, length, false) == LIB_OK;
    Report(std::move(request), written);
    StartIfIdle();
}

void CMCDownloader::OnHTTPError(int, const uint8_t*, uint32_t, int status, const WString&) {
    auto request = TakeCurrent();
    if (!request) return;
    // Queued again or reported before StartIfIdle, so a retry is already in the queue when the
    // next request is picked.
    Failed(std::move(request), status);
    StartIfIdle();
}
