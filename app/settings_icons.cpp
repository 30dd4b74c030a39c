// Pictures of saved connections: the kind's image from the resource manager, or the hotspot
// provider's logo file.
#include <map>
#include <mutex>
#include <utility>

#include "app/settings.h"
#include "ui/resource_manager.h"

namespace {

// Image slots of the resource manager's connection pictures.
constexpr int kSlotWiFi = 69;
constexpr int kSlotWiFiConnected = 70;
constexpr int kSlotCellular = 71;
constexpr int kSlotCellularConnected = 72;
constexpr int kSlotActiveSync = 73;
constexpr int kSlotActiveSyncConnected = 74;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kLogoBackground = 0xB48654;

// A logo path is used only when it names a file directly inside the hotspot data folder: the file
// names come from the server.
bool IsInsideFolder(WStringView path, WStringView folder) {
    if (folder.empty() || path.size() <= folder.size() || path.substr(0, folder.size()) != folder) return false;
    const WStringView name = path.substr(folder.size());
    return name.find_first_of(u"\\/") == WStringView::npos && name != u"." && name != u"..";
}

}  // namespace

// Decoded logos by file and size, owned here so that list rows drawn again and again do not decode
// the file each time.
class CLogoCache {
public:
    ~CLogoCache() {
        for (auto& [key, holder] : logos_) Free(holder);
    }
    ui::ImageHolder* Get(const ui::CResourceManager& resources, const WString& path, wnd::SIZE size) {
        std::lock_guard<std::mutex> guard(lock_);
        const Key key{path, {size.cx, size.cy}};
        auto it = logos_.find(key);
        if (it != logos_.end()) return it->second;
        // A failure is not remembered: the file may arrive later.
        ui::ImageHolder* holder = resources.LoadImageFromFile(path, size);
        if (holder) logos_.emplace(key, holder);
        return holder;
    }

private:
    using Key = std::pair<WString, std::pair<int, int>>;
    static void Free(ui::ImageHolder* holder) {
        if (holder->bitmap) wnd::DeleteObject(holder->bitmap);
        delete holder;
    }
    std::mutex lock_;
    std::map<Key, ui::ImageHolder*> logos_;
};

void CSettings::SetConnectionIconSources(ConnectionIconSources sources) {
    iconSources_ = std::move(sources);
    logos_ = std::make_shared<CLogoCache>();
}

void CSettings::GetConnectionEntryIcon(TConnectionIcon& icon, WStringView name, int32_t kind, bool& loaded,
                                       uint16_t providerId) {
    icon = TConnectionIcon{};
    loaded = false;
    const ui::CResourceManager* resources = iconSources_.resources;
    auto image = [&](int slot) { return resources ? resources->Image(slot) : nullptr; };

    WString currentName;
    int32_t currentKind = 0;
    const bool current = iconSources_.currentConnection && iconSources_.currentConnection(currentName, currentKind) &&
                         currentName == name && currentKind == kind;
    switch (kind) {
    case CONNECTION_WIFI:
    case CONNECTION_WIFI_SCANNED: {
        const WString path = current ? GetProviderConnectedImagePath(providerId) : GetProviderImagePath(providerId);
        if (resources && logos_ && IsInsideFolder(path, hotspotDataFolder_)) {
            if (ui::ImageHolder* logo = logos_->Get(*resources, path, resources->ImageSize(kSlotWiFiConnected))) {
                icon = {logo, kLogoBackground};
                loaded = true;
                return;
            }
        }
        if (current) {
            if (ui::ImageHolder* connected = image(kSlotWiFiConnected)) icon = {connected, kWhite};
        } else {
            icon = {image(kSlotWiFi), kWhite};
        }
        return;
    }
    case CONNECTION_WIMAX: icon = {image(kSlotWiFi), kWhite}; return;
    case CONNECTION_ACTIVESYNC: icon = {image(current ? kSlotActiveSyncConnected : kSlotActiveSync), kWhite}; return;
    case CONNECTION_CELLULAR: icon = {image(current ? kSlotCellularConnected : kSlotCellular), kWhite}; return;
    default: return;
    }
}
