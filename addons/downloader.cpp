// The add-on download queue.
#include "addons/downloader.h"

#include "foundation/file.h"
#include "foundation/strings.h"

namespace {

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

CMCDownloader::CMCDownloader() : m_session(new CHTTPSession(static_cast<IHTTPSessionCallback*>(this))) {
    m_session->SetMaxBodyBytes(kMaxBodyBytes);
    // A thread that cannot start now is started by the first Connect; until then requests fail.
    (void)m_session->Init(kTimeoutMs);
}

CMCDownloader::~CMCDownloader() {
    // The session's thread is stopped before the queue goes.
    m_session.reset();
}

void CMCDownloader::Enqueue(std::unique_ptr<DownloadRequest> request) {
    if (!request) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(std::move(request));
}

void CMCDownloader::Enqueue(std::vector<std::unique_ptr<DownloadRequest>> requests) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& request : requests)
        if (request) m_queue.push_back(std::move(request));
}

void CMCDownloader::StartIfIdle() {
    for (;;) {
        std::string url;
        bool web = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_busy || m_queue.empty()) return;
            m_busy = true;
            m_current = std::move(m_queue.front());
            m_queue.pop_front();
            web = IsWebUrl(m_current->url);
            url = WideToAnsi(m_current->url);
            if (!web) m_current->attemptsLeft = 0;
        }
        m_session->CloseRequest();
        if (web && m_session->Connect(url) == LIB_OK && m_session->Get("", true) == LIB_OK) return;
        // Could not even start: fails at once on this thread, then the next one is tried.
        auto request = TakeCurrent();
        if (request) Failed(std::move(request), 0);
    }
}

std::unique_ptr<DownloadRequest> CMCDownloader::TakeCurrent() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_busy = false;
    return std::move(m_current);
}

void CMCDownloader::RemoveRequester(IFileDownloaderCallback* requester) {
    CScopedLock report(m_reportLock);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_current && m_current->requester == requester) m_current->requester = nullptr;
    for (auto& request : m_queue)
        if (request->requester == requester) request->requester = nullptr;
}

bool CMCDownloader::IsBatchIdle(const void* batch) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& request : m_queue)
        if (request->batch == batch) return false;
    return true;
}

void CMCDownloader::RemoveAll() {
    m_session->Close();
    std::deque<std::unique_ptr<DownloadRequest>> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        dropped.swap(m_queue);
        m_current.reset();
        m_busy = false;
    }
}

void CMCDownloader::Report(std::unique_ptr<DownloadRequest> request, bool success) {
    CScopedLock report(m_reportLock);
    IFileDownloaderCallback* requester = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        requester = request->requester;
        if (requester && request->batchKind != 0) {
            for (const auto& queued : m_queue)
                if (queued->batch == request->batch) requester = nullptr;
        }
    }
    if (requester) requester->OnDownloadComplete(std::move(request), success);
}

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
    bool written = WriteToFile(request->localPath, body ? body : &none, length, false) == LIB_OK;
    Report(std::move(request), written);
    StartIfIdle();
}

void CMCDownloader::OnHTTPError(int, const uint8_t*, uint32_t, int status, const WString&) {
    auto request = TakeCurrent();
    if (!request) return;
    Failed(std::move(request), status);
    StartIfIdle();
}
