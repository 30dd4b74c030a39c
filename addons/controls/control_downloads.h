#pragma once
// Pictures of add-on controls: where a control finds the cache and the downloader, and the
// downloads it asks for. Completions arrive on the downloader's thread; they are handed to the
// control on the GUI thread, and never to a control that is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "addons/cache_storage.h"
#include "addons/downloader.h"
#include "ui/mc_image.h"
#include "ui/view_core.h"

class IViewPlaceHolder;
class MediaChannelParameter;

// What picture controls are made with (the creation parameters' extra): the download queue and
// the cache it fills. Either may be null: pictures then come from nowhere.
struct AddOnFiles {
    CMCDownloader* downloader = nullptr;
    CCacheStorage* cache = nullptr;
};

// The address of a picture parameter: an icon parameter's address text, else empty.
WString PictureAddress(const MediaChannelParameter* parameter);

class CControlDownloads : private IFileDownloaderCallback, private ui::IGuiThreadHandler {
public:
    // arrived(key, path, success), on the GUI thread.
    using Arrived = std::function<void(const WString& key, const WString& path, bool success)>;
    CControlDownloads(const AddOnFiles* files, uint32_t channel, Arrived arrived);
    ~CControlDownloads() override;
    CControlDownloads(const CControlDownloads&) = delete;
    CControlDownloads& operator=(const CControlDownloads&) = delete;

    // The cached picture of the address, or null when it is not in the cache.
    ui::CMCImage* LoadCached(WStringView address) const;
    // Queues the address's download into the cache and starts the downloader.
    [[nodiscard]] bool Request(WStringView address, WStringView key);
    // Pending downloads report to nobody and arrivals not yet handed over are dropped.
    void Cancel();

private:
    void OnDownloadComplete(std::unique_ptr<DownloadRequest> request, bool success) override;
    void Run(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

    AddOnFiles files_;
    uint32_t channel_;
    Arrived arrived_;
    std::mutex lock_;  // the arrivals
    struct Arrival {
        WString key, path;
        bool success;
    };
    std::vector<Arrival> arrivals_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
