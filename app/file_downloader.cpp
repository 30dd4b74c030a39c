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

CFileDownloader::CFileDownloader(WStringView folder) : m_session(new CHTTPSession(this)) {
    m_folder = WithBackslashes(folder);
    if (m_folder.empty() || m_folder.back() != u'\\') m_folder += u'\\';
    // A thread that cannot start now is started by the first Connect; until then requests fail.
    (void)m_session->Init(kTimeoutMs);
}

CFileDownloader::~CFileDownloader() {
    {
        CScopedLock state(m_stateLock);
        m_closing = true;
    }
    // Ends the request under way and joins the session's thread, so no completion runs any more
    // when the requests are freed.
    m_session->Close();
    delete m_session;
    m_session = nullptr;
    CScopedLock queue(m_queueLock);
    delete m_current;
    m_current = nullptr;
    for (auto* request : m_queue) delete request;
    m_queue.clear();
}

void CFileDownloader::SetTrustedCaFile(const std::string& path) { m_session->SetTrustedCaFile(path); }

bool CFileDownloader::IsBusy() {
    CScopedLock state(m_stateLock);
    return m_busy;
}

size_t CFileDownloader::QueuedCount() {
    CScopedLock queue(m_queueLock);
    return m_queue.size();
}

bool CFileDownloader::IsInsideFolder(WStringView path) const {
    const WString full = WithBackslashes(path);
    if (full.size() <= m_folder.size() || !EqualsNoCase(WStringView(full).substr(0, m_folder.size()), m_folder))
        return false;
    // Every element below the folder is a plain name: no "..", no ".", nothing empty.
    size_t begin = m_folder.size();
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
        CScopedLock state(m_stateLock);
        if (m_busy || m_closing) {
            CScopedLock queue(m_queueLock);
            m_queue.push_back(request);
            return true;
        }
        m_busy = true;
        m_current = request;
        if (StartCurrent()) return true;
    }
    ReportStartFailure();
    return false;
}

bool CFileDownloader::DownloadNext() {
    {
        CScopedLock state(m_stateLock);
        // A request under way moves the queue on by itself when it ends.
        if (m_current) return false;
        CScopedLock queue(m_queueLock);
        if (m_queue.empty()) {
            m_session->Close();
            m_busy = false;
            return false;
        }
        m_busy = true;
    }
    Advance();
    return true;
}

// Called with the state lock held and m_current set.
bool CFileDownloader::StartCurrent() {
    if (!IsInsideFolder(m_current->localPath)) return false;
    WString base;
    const WString path = CHTTPSession::SplitUrl(m_current->url, base);
    if (base.empty()) return false;
    if (m_session->Connect(WideToAnsi(base)) != LIB_OK) return false;
    return m_session->Get(WideToAnsi(path), true) == LIB_OK;
}

void CFileDownloader::ReportStartFailure() { OnHTTPError(LIB_OK, nullptr, 0, 0, WString()); }

void CFileDownloader::OnHTTPError(int, const uint8_t*, uint32_t, int, const WString&) { FinishCurrent(false); }

void CFileDownloader::OnHTTPResponse(const uint8_t* body, uint32_t length) {
    WString path;
    {
        CScopedLock state(m_stateLock);
        if (m_current) path = m_current->localPath;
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
        CScopedLock state(m_stateLock);
        done = m_current;
        m_current = nullptr;
    }
    if (done) Deliver(done, success);
    Advance();
}

void CFileDownloader::Deliver(FileDownloadRequest* request, bool success) {
    if (request->callback) {
        request->callback->OnDownloadFinished(request, success);
    } else {
        CScopedLock queue(m_queueLock);
        delete request;
    }
}

void CFileDownloader::Advance() {
    const auto self = std::this_thread::get_id();
    {
        CScopedLock state(m_stateLock);
        if (m_advancing == self) {
            // A start failure reported from the loop below: the loop goes on.
            m_advanceWanted = true;
            return;
        }
        m_advancing = self;
    }
    for (;;) {
        {
            CScopedLock state(m_stateLock);
            m_session->Close();
            FileDownloadRequest* next = nullptr;
            if (!m_closing) {
                CScopedLock queue(m_queueLock);
                if (!m_queue.empty()) {
                    next = m_queue.front();
                    m_queue.erase(m_queue.begin());
                }
            }
            if (!next) {
                m_busy = false;
                m_advancing = {};
                return;
            }
            m_current = next;
            if (StartCurrent()) {
                m_advancing = {};
                return;
            }
            m_advanceWanted = false;
        }
        ReportStartFailure();
        CScopedLock state(m_stateLock);
        if (!m_advanceWanted) {
            // A derived downloader kept the request going (a retry).
            m_advancing = {};
            return;
        }
    }
}
