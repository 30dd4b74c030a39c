#pragma once
// Fetches files over HTTP into local files, one request at a time, oldest first.
#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/http_session.h"
#include "foundation/sync.h"
#include "platform/base/types.h"

class IFileDownloaderCallback;

// One request; a derived downloader may derive its own requests from it.
struct FileDownloadRequest {
    WString localPath;                            // receives the body; created or overwritten
    WString url;                                  // http or https
    IFileDownloaderCallback* callback = nullptr;  // told when finished; not owned
    virtual ~FileDownloadRequest() = default;
};

class IFileDownloaderCallback {
public:
    // The callback owns the request from here on.
    virtual void OnDownloadFinished(FileDownloadRequest* request, bool success) = 0;

protected:
    ~IFileDownloaderCallback() = default;
};

class CFileDownloader : public IHTTPSessionCallback {
public:
    // Files are written only inside folder (a device path); a request for a path outside it fails.
    explicit CFileDownloader(WStringView folder);
    ~CFileDownloader() override;
    CFileDownloader(const CFileDownloader&) = delete;
    CFileDownloader& operator=(const CFileDownloader&) = delete;

    // Takes ownership. Idle: starts it and returns whether the GET was sent (a failure is reported
    // before this returns). Busy: queues it and returns true.
    [[nodiscard]] bool Download(FileDownloadRequest* request);
    // Starts the oldest queued request; false when the queue is empty (the downloader is then idle).
    [[nodiscard]] bool DownloadNext();

    void OnHTTPError(int result, const uint8_t* body, uint32_t length, int status, const WString& location) override;
    void OnHTTPResponse(const uint8_t* body, uint32_t length) override;

    // The trusted authorities for https (tests).
    void SetTrustedCaFile(const std::string& path);
    bool IsBusy();
    size_t QueuedCount();

protected:
    // Ends the current request with this outcome and moves on to the next one.
    void FinishCurrent(bool success);
    // Hands a finished request to its callback, or destroys it.
    virtual void Deliver(FileDownloadRequest* request, bool success);
    bool IsInsideFolder(WStringView path) const;

private:
    [[nodiscard]] bool StartCurrent();
    void Advance();
    void ReportStartFailure();

    bool busy_ = false;
    std::vector<FileDownloadRequest*> queue_;
    CHTTPSession* session_;
    FileDownloadRequest* current_ = nullptr;
    CCriticalSection queueLock_;
    CCriticalSection stateLock_;
    WString folder_;
    bool closing_ = false;  // the destructor runs: nothing more is started
    // The thread that steps through the queue; a finish reported on it while it starts the next
    // request leaves the stepping to that loop, so failures never recurse.
    std::thread::id advancing_;
    bool advanceWanted_ = false;
};
