#pragma once
// The add-on runtime's download queue: one HTTP download at a time into the cache, failed ones
// retried, and a finished batch reported once to whoever queued it.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/http_session.h"
#include "foundation/sync.h"
#include "platform/base/types.h"

class IFileDownloaderCallback;

// One download.
struct DownloadRequest {
    WString localPath;  // the cache file to write
    WString url;
    IFileDownloaderCallback* requester = nullptr;  // may be null: reports to nobody
    uint32_t channelId = 0;
    WString fileName;             // the name part of the cache key
    uint32_t batchKind = 0;       // 0: reports on its own; else only as the last of its batch
    const void* batch = nullptr;  // compared by identity only
    int32_t attemptsLeft = 3;     // 1 or fewer: not retried
};

class IFileDownloaderCallback {
public:
    // On the downloader's thread, without its locks held. The receiver owns the request.
    virtual void OnDownloadComplete(std::unique_ptr<DownloadRequest> request, bool success) = 0;

protected:
    virtual ~IFileDownloaderCallback() = default;
};

class CMCDownloader : private IHTTPSessionCallback {
public:
    // Add-on files are icons, images and short sounds.
    static constexpr size_t kMaxBodyBytes = 4u * 1024u * 1024u;
    static constexpr uint32_t kTimeoutMs = 10000;

    CMCDownloader();
    ~CMCDownloader() override;
    CMCDownloader(const CMCDownloader&) = delete;
    CMCDownloader& operator=(const CMCDownloader&) = delete;

    // Appends the request to the queue; starts nothing.
    virtual void Enqueue(std::unique_ptr<DownloadRequest> request);
    // Appends a whole batch at once, so none of it can finish before the rest is queued.
    void Enqueue(std::vector<std::unique_ptr<DownloadRequest>> requests);
    // Starts the next queued request unless one is running.
    virtual void StartIfIdle();
    // The requester's downloads still run but report to nobody. When it returns, no report to the
    // requester is under way, so the requester may be destroyed.
    virtual void RemoveRequester(IFileDownloaderCallback* requester);
    // True when no queued request belongs to the batch (the running one is not queued).
    bool IsBatchIdle(const void* batch);
    // Ends the running download without a report and destroys every queued one.
    void RemoveAll();

    // For tests against a TLS server of their own.
    void SetTrustedCaFile(const std::string& path) { session_->SetTrustedCaFile(path); }

private:
    void OnHTTPError(int result, const uint8_t* body, uint32_t length, int status, const WString& location) override;
    void OnHTTPResponse(const uint8_t* body, uint32_t length) override;
    std::unique_ptr<DownloadRequest> TakeCurrent();
    void Report(std::unique_ptr<DownloadRequest> request, bool success);
    void Failed(std::unique_ptr<DownloadRequest> request, int status);
    void Next();

    std::mutex lock_;  // queue, current request and busy flag
    std::deque<std::unique_ptr<DownloadRequest>> queue_;
    std::unique_ptr<DownloadRequest> current_;
    bool busy_ = false;
    CCriticalSection reportLock_;  // held while a requester is told; re-entrant for its own calls
    std::unique_ptr<CHTTPSession> session_;
};
