#pragma once
// The client's skin and texts: the skin images decoded once at start-up (high or low resolution by
// the UI scale), the icon look-ups of the views, the service icon strip of the status row, and the
// localised strings (string id + 700 x the UI language index).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/ui/gdi.h"

namespace ui {

// One skin image: a heap cell holding the bitmap, so a slot can be refilled while others keep
// a pointer to the holder.
struct ImageHolder {
    wnd::HBITMAP bitmap = nullptr;
};

class CResourceManager {
public:
    static constexpr int kSlotCount = 109;
    static constexpr int kStripSlot = 4;
    static constexpr int kStringBufferSize = 2048;

    // A language index outside 0-20 is taken as English.
    CResourceManager(int languageIndex, double scale);
    ~CResourceManager();
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    // Loads every slot in table order; true only when every image loaded (the others are still tried).
    // Also makes the program's resources the window system's default (InstallClientResources).
    [[nodiscard]] bool Load();
    void Unload();

    wnd::HBITMAP LoadImageResource(uint32_t id, bool scaled) const;
    // Decodes the bytes and draws them with alpha onto `background`, at the scale factor when
    // `scaled` is set or the factor is at least 1.0, else at the image's own size. Null when the bytes
    // do not decode.
    wnd::HBITMAP CreateBitmapFromImageData(const void* data, size_t size, bool scaled, wnd::COLORREF background) const;
    // An image file (a device path) decoded into exactly `size`, drawn over 0xB48654; null when the file
    // cannot be read or decoded. The caller owns the holder and its bitmap.
    ImageHolder* LoadImageFromFile(WStringView path, wnd::SIZE size) const;

    // Text of `id` (+ 700 x language when `localised`); empty when missing. Any thread.
    WString GetString(uint32_t id, bool localised) const;

    ImageHolder* GetPresenceIcon(int presence, bool marked) const;
    ImageHolder* GetServiceImage(int kind, bool alternate) const;
    ImageHolder* GetTabIcon(ImageHolder* defaultIcon, int tabKind) const;
    ImageHolder* GetServiceSmallIcon(int kind) const;
    int FindServiceInStrip(int kind) const;
    void BuildServiceIconStrip(const std::vector<uint32_t>& kinds);

    ImageHolder* Image(int slot) const { return slot >= 0 && slot < kSlotCount ? images[slot] : nullptr; }
    // Width and height of a slot's bitmap; (0, 0) when it has none.
    wnd::SIZE ImageSize(int slot) const;

    std::array<ImageHolder*, kSlotCount> images{};
    std::vector<uint32_t> serviceList;
    int languageIndex = 0;
    double scale = 1.0;

private:
    void FreeSlot(int slot);
    bool loaded_ = false;
};

// Resource id of a slot: the high-resolution id (s >= 1.0) or the low one; 0 for the strip slot.
uint32_t SkinResourceId(int slot, double scale);
// Whether a slot is drawn at the scale factor even below 1.0.
bool IsScaledSlot(int slot);

}  // namespace ui
