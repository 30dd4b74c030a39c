/*
 * Fetches files for one control and reports each result on the GUI thread. A caller tries the
 * cache first and then requests a download; finished requests are queued under a lock, and a
 * posted Run hands them to the callback. A token, replaced on each cancel, makes hand-overs posted
 * earlier expire.
 */
#include "addons/controls/control_downloads.h"

#include "addons/controls/base_control.h"

WString PictureAddress(const MediaChannelParameter* parameter) {
    if (!parameter || parameter->type != kParameterIcon) return {};
    return ResolveParameterText(static_cast<const MediaChannelParameterIcon*>(parameter)->nested);
}

CControlDownloads::CControlDownloads(const AddOnFiles* files, uint32_t channel, Arrived arrived)
    : channel_(channel), arrived_(std::move(arrived)) {
    if (files) files_ = *files;
}

CControlDownloads::~CControlDownloads() { Cancel(); }

ui::CMCImage* CControlDownloads::LoadCached(WStringView address) const {
    if (!files_.cache || address.empty()) return nullptr;
    const WString path = files_.cache->GetFilePath(channel_, address);
    return path.empty() ? nullptr : ui::CMCImage::FromFile(path);
}

// False means nothing was queued, so no report will come for this key. The key travels as the
// request's fileName and returns as the first argument of the callback.
bool CControlDownloads::Request(WStringView address, WStringView key) {
    if (!files_.cache || !files_.downloader || address.empty()) return false;
    const WString path = files_.cache->GetFilePath(channel_, address);
    if (path.empty()) return false;
    auto request = std::make_unique<DownloadRequest>();
    request->localPath = path;
    request->url = WString(address);
    request->requester = this;
    request->channelId = channel_;
    request->fileName = WString(key);
    request->attemptsLeft = 3;
    files_.downloader->Enqueue(std::move(request));
    files_.downloader->StartIfIdle();
    return true;
}

void CControlDownloads::Cancel() {
    // After RemoveRequester no report to us is under way; a hand-over already posted finds the
    // old token expired.
    if (files_.downloader) files_.downloader->RemoveRequester(this);
    // The new token keeps the object usable: requests made after a cancel report as usual.
    alive_ = std::make_shared<int>(0);
    std::lock_guard<std::mutex> guard(lock_);
    arrivals_.clear();
}

void CControlDownloads::OnDownloadComplete(std::unique_ptr<DownloadRequest> request, bool success) {
    if (!request) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Stored before the post, so that Run finds it.
        arrivals_.push_back({request->fileName, request->localPath, success});
    }
    ui::CGuiThread::Post(this, alive_);
}

void CControlDownloads::Run(wnd::UINT, wnd::WPARAM, wnd::LPARAM) {
    std::vector<Arrival> arrivals;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Callbacks run without the lock, so they may request or cancel. One Run may deliver
        // several arrivals, and a later one then finds none.
        arrivals.swap(arrivals_);
    }
    // A local copy, since a callback may cancel or even delete this object; the loop then stops
    // before it touches a member again.
    const std::weak_ptr<int> alive = alive_;
    for (const Arrival& a : arrivals) {
        if (alive.expired()) return;  // the control cancelled its downloads while handling one
        arrived_(a.key, a.path, a.success);
    }
}
