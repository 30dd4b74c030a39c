#include "app/file_downloader.h"

#include "foundation/file.h"
#include "foundation/strings.h"

namespace {

constexpr uint32_t kTimeoutMs = 10000;

// A device path with backslashes only and no leading separator (the device has no current folder).
WString WithBackslashes(WStringView path) {
    WString out(path);
    for (auto& c : out) {
        if (c == u'/') c = u'\\';
    }
    const size_t first = out.find_first_not_of(u'\\');
    return first == WString::npos ? WString() : out.substr(first);
}

}  // namespace

CFileDownloader::CFileDownloader(WStringView folder) : session_(new CHTTPSession(this)) {
    folder_ = WithBackslashes(folder);
    if (folder_.empty() || folder_.back() != u'\\') folder_ += u'\\';
    // A thread that cannot start now is started by the first Connect; until then requests fail.
    (void)session_->Init(kTimeoutMs);
}

CFileDownloader::~CFileDownloader() {
    {
        CScopedLock state(stateLock_);
        closing_ = true;
    }
    // Ends the request under way and joins the session's thread, so no completion runs any more
    // when the requests are freed.
    session_->Close();
    delete session_;
    session_ = nullptr;
    CScopedLock queue(queueLock_);
    delete current_;
    current_ = nullptr;
    for (auto* request : queue_) delete request;
    queue_.clear();
}

void CFileDownloader::SetTrustedCaFile(const std::string& path) { session_->SetTrustedCaFile(path); }

bool CFileDownloader::IsBusy() {
    CScopedLock state(stateLock_);
    return busy_;
}

size_t CFileDownloader::QueuedCount() {
    CScopedLock queue(queueLock_);
    return queue_.size();
}

bool CFileDownloader::IsInsideFolder(WStringView path) const {
    const WString full = WithBackslashes(path);
    if (full.size() <= folder_.size() || !EqualsNoCase(WStringView(full).substr(0, folder_.size()), folder_))
        return false;
    // Every element below the folder is a plain name: no "..", no ".", nothing empty.
    size_t begin = folder_.size();
    while (begin <= full.size()) {
        size_t end = full.find(u'\\', begin);
        if (end == WString::npos) end = full.size();
        const WStringView element(full.data() + begin, end - begin);
        if (element.empty() || element == u"." || element == u"..") return false;
        begin = end + 1;
    }
    return true;
}

bool CFileDownloader::Download(FileDownloadRequest* request) {
    if (!request) return false;
    {
        CScopedLock state(stateLock_);
        if (busy_ || closing_) {
            CScopedLock queue(queueLock_);
            queue_.push_back(request);
            return true;
        }
        busy_ = true;
        current_ = request;
        if (StartCurrent()) return true;
    }
    ReportStartFailure();
    return false;
}

bool CFileDownloader::DownloadNext() {
    {
        CScopedLock state(stateLock_);
        // A request under way moves the queue on by itself when it ends.
        if (current_) return false;
        CScopedLock queue(queueLock_);
        if (queue_.empty()) {
            session_->Close();
            busy_ = false;
            return false;
        }
        busy_ = true;
    }
    Advance();
    return true;
}

// Called with the state lock held and current_ set.
bool CFileDownloader::StartCurrent() {
    if (!IsInsideFolder(current_->localPath)) return false;
    WString base;
    const WString path = CHTTPSession::SplitUrl(current_->url, base);
    if (base.empty()) return false;
    if (session_->Connect(WideToAnsi(base)) != LIB_OK) return false;
    return session_->Get(WideToAnsi(path), true) == LIB_OK;
}

void CFileDownloader::ReportStartFailure() { OnHTTPError(LIB_OK, nullptr, 0, 0, WString()); }

void CFileDownloader::OnHTTPError(int, const uint8_t*, uint32_t, int, const WString&) { FinishCurrent(false); }

void CFileDownloader::OnHTTPResponse(const uint8_t* body, uint32_t length) {
    WString path;
    {
        CScopedLock state(stateLock_);
        if (current_) path = current_->localPath;
    }
    static const uint8_t kEmpty = 0;
    const bool written =
        !path.empty() && IsInsideFolder(path) && WriteToFile(path, body ? body : &kEmpty, length, false) == LIB_OK;
    FinishCurrent(written);
}

void CFileDownloader::FinishCurrent(bool success) {
    FileDownloadRequest* done;
    {
        // Busy stays set: a request given meanwhile is queued, never started beside this step.
        CScopedLock state(stateLock_);
        done = current_;
        current_ = nullptr;
    }
    if (done) Deliver(done, success);
    Advance();
}

void CFileDownloader::Deliver(FileDownloadRequest* request, bool success) {
    if (request->callback) {
        request->callback->OnDownloadFinished(request, success);
    } else {
        CScopedLock queue(queueLock_);
        delete request;
    }
}

void CFileDownloader::Advance() {
    const auto self = std::this_thread::get_id();
    {
        CScopedLock state(stateLock_);
        if (advancing_ == self) {
            // A start failure reported from the loop below: the loop goes on.
            advanceWanted_ = true;
            return;
        }
        advancing_ = self;
    }
    for (;;) {
        {
            CScopedLock state(stateLock_);
            session_->Close();
            FileDownloadRequest* next = nullptr;
            if (!closing_) {
                CScopedLock queue(queueLock_);
                if (!queue_.empty()) {
                    next = queue_.front();
                    queue_.erase(queue_.begin());
                }
            }
            if (!next) {
                busy_ = false;
                advancing_ = {};
                return;
            }
            current_ = next;
            if (StartCurrent()) {
                advancing_ = {};
                return;
            }
            advanceWanted_ = false;
        }
        ReportStartFailure();
        CScopedLock state(stateLock_);
        if (!advanceWanted_) {
            // A derived downloader kept the request going (a retry).
            advancing_ = {};
            return;
        }
    }
}
