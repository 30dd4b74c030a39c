/*
 * Keeps the skin bitmaps in a slot table and answers the views' icon and text requests from it.
 * Load fills the slots by choosing a resource id for the UI scale, decoding the image and
 * composing it onto a plain background. The icon look-ups then only map a kind or state to a slot,
 * and they give null when that slot did not load. BuildServiceIconStrip joins small icons from the
 * loaded slots into one bitmap, so it has to run after Load; serviceList records which kind sits
 * in which cell. The manager owns the holders in its slots and frees them in Unload.
 */
#include "ui/resource_manager.h"

#include <cmath>

#include "platform/fs/files.h"
#include "platform/ui/resources.h"
#include "resources/images.h"
#include "resources/language.h"
#include "ui/client_resources.h"
#include "ui/device_file.h"

namespace ui {
namespace {

// Slots with the scaled flag have a single id, so below 1.0 that image is shrunk instead of being
// swapped for a smaller one.
struct SkinSlot {
    uint16_t high;  // the id used at s >= 1.0 (and the only id of a single image)
    uint16_t low;   // the id used at s < 1.0; 0: the same as high
    bool scaled;    // drawn at s even below 1.0
};

// Slot table: resource ids of the skin images, in slot order. Slot 4 is the service strip.
constexpr SkinSlot kSlots[CResourceManager::kSlotCount] = {
    {28, 151, false},  {43, 152, false},  {29, 0, false},    {144, 193, false}, {0, 0, false},     {23, 159, false},
    {24, 160, false},  {25, 161, false},  {26, 162, false},  {27, 163, false},  {78, 164, false},  {71, 153, false},
    {72, 154, false},  {414, 0, false},   {30, 179, false},  {31, 180, false},  {44, 181, false},  {63, 172, false},
    {64, 173, false},  {147, 175, false}, {146, 174, false}, {150, 178, false}, {149, 177, false}, {148, 176, false},
    {55, 0, true},     {32, 0, true},     {33, 0, true},     {34, 0, true},     {35, 0, true},     {57, 155, false},
    {58, 156, false},  {59, 157, false},  {60, 158, false},  {36, 204, false},  {37, 205, false},  {38, 206, false},
    {39, 207, false},  {40, 208, false},  {41, 209, false},  {53, 210, false},  {54, 211, false},  {61, 212, false},
    {62, 213, false},  {69, 214, false},  {70, 215, false},  {75, 216, false},  {76, 217, false},  {77, 218, false},
    {73, 0, false},    {74, 0, false},    {189, 0, false},   {48, 166, false},  {49, 0, true},     {50, 168, false},
    {52, 170, false},  {51, 169, false},  {145, 182, false}, {224, 225, false}, {267, 268, false}, {201, 0, false},
    {66, 200, false},  {67, 199, false},  {68, 198, false},  {42, 0, true},     {56, 165, false},  {45, 0, true},
    {46, 0, true},     {47, 0, true},     {65, 171, false},  {82, 183, false},  {83, 184, false},  {84, 187, false},
    {85, 188, false},  {194, 196, false}, {195, 197, false}, {88, 192, false},  {89, 191, false},  {141, 0, true},
    {143, 0, true},    {142, 0, true},    {86, 185, false},  {87, 186, false},  {240, 242, false}, {241, 243, false},
    {223, 0, false},   {237, 0, false},   {238, 0, false},   {239, 0, false},   {264, 0, false},   {265, 277, false},
    {248, 0, false},   {249, 269, false}, {250, 0, false},   {251, 270, false}, {252, 0, false},   {253, 271, false},
    {254, 0, false},   {255, 272, false}, {256, 0, false},   {257, 273, false}, {258, 0, false},   {259, 274, false},
    {260, 0, false},   {261, 275, false}, {262, 0, false},   {263, 276, false}, {266, 0, false},   {246, 0, false},
    {247, 278, false},
};

constexpr wnd::COLORREF kWhite = 0xFFFFFF;
constexpr wnd::COLORREF kFileBackground = 0xB48654;
// Add-on image files come from the server: cap what is read and decoded.
constexpr uint64_t kMaxImageFileBytes = 4u << 20;

}  // namespace

// Slot 1 gives 43 at scale 1.0 and 152 at 0.75; slot 2 has no low id and gives 29 at both. A slot
// outside the table gives 0.
uint32_t SkinResourceId(int slot, double scale) {
    if (slot < 0 || slot >= CResourceManager::kSlotCount) return 0;
    const SkinSlot& s = kSlots[slot];
    return scale >= 1.0 || s.low == 0 ? s.high : s.low;
}

bool IsScaledSlot(int slot) { return slot >= 0 && slot < CResourceManager::kSlotCount && kSlots[slot].scaled; }

CResourceManager::CResourceManager(int language, double s)
    : languageIndex(res::NormaliseLanguageIndex(language)), scale(s) {}

CResourceManager::~CResourceManager() { Unload(); }

// Can be called again, as each slot is freed before it is refilled. A slot whose image fails stays
// null, and users of the icons have to expect that.
bool CResourceManager::Load() {
    InstallClientResources();
    bool all = true;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // The strip has no resource of its own; BuildServiceIconStrip draws it.
        if (slot == kStripSlot) continue;
        FreeSlot(slot);
        wnd::HBITMAP bitmap = LoadImageResource(SkinResourceId(slot, scale), kSlots[slot].scaled);
        if (!bitmap) {
            all = false;
            continue;
        }
        images[slot] = new ImageHolder{bitmap};
    }
    loaded_ = true;
    return all;
}

// Deletes the holder together with its bitmap, so a holder pointer taken from this slot earlier
// must not be used afterwards. The slot is set to null, which makes a second call harmless.
void CResourceManager::FreeSlot(int slot) {
    if (!images[slot]) return;
    if (images[slot]->bitmap) wnd::DeleteObject(images[slot]->bitmap);
    delete images[slot];
    images[slot] = nullptr;
}

void CResourceManager::Unload() {
    for (int slot = 0; slot < kSlotCount; ++slot) FreeSlot(slot);
    serviceList.clear();
    loaded_ = false;
}

wnd::HBITMAP CResourceManager::LoadImageResource(uint32_t id, bool scaled) const {
    const auto bytes = res::FindImageResource(id);
    if (bytes.empty()) return nullptr;
    return CreateBitmapFromImageData(bytes.data(), bytes.size(), scaled, kWhite);
}

wnd::HBITMAP CResourceManager::CreateBitmapFromImageData(const void* data, size_t size, bool scaled,
                                                         wnd::COLORREF background) const {
    // At scale 1.5 every image grows by 1.5. At 0.75 only a scaled image shrinks; the others keep
    // their own size, because their low-resolution id has already been chosen where there is one.
    const double factor = scaled || scale >= 1.0 ? scale : 1.0;
    wnd::HBITMAP image = wnd::DecodeImage(data, size);
    if (!image) return nullptr;
    wnd::SIZE own;
    wnd::GetBitmapSize(image, &own);
    // Fractions are cut off: 21 pixels at 0.75 give 15. A side that falls to 0 yields null instead
    // of an empty bitmap.
    const int width = static_cast<int>(own.cx * factor), height = static_cast<int>(own.cy * factor);
    wnd::HBITMAP bitmap = width > 0 && height > 0 ? wnd::ComposeImage(image, width, height, background) : nullptr;
    // The decoded image is only a source for the composed one and is deleted whether or not
    // composing worked.
    wnd::DeleteObject(image);
    return bitmap;
}

// Unlike the skin images, the result ignores the UI scale: the caller's size is final. A zero or
// negative side gives null before anything is decoded.
ImageHolder* CResourceManager::LoadImageFromFile(WStringView path, wnd::SIZE size) const {
    std::vector<uint8_t> bytes;
    const bool ok = ReadDeviceFile(path, kMaxImageFileBytes, bytes);
    if (!ok || size.cx <= 0 || size.cy <= 0) return nullptr;
    wnd::HBITMAP image = wnd::DecodeImage(bytes.data(), bytes.size());
    if (!image) return nullptr;
    wnd::HBITMAP bitmap = wnd::ComposeImage(image, size.cx, size.cy, kFileBackground);
    wnd::DeleteObject(image);
    return bitmap ? new ImageHolder{bitmap} : nullptr;
}

WString CResourceManager::GetString(uint32_t id, bool localised) const {
    const uint32_t resourceId = localised ? id + res::kLanguageStep * static_cast<uint32_t>(languageIndex) : id;
    // Each call has its own buffer, so calls on different threads do not share one. A length of 0
    // or less becomes an empty text.
    std::vector<WChar> buffer(kStringBufferSize);
    const int length = wnd::LoadString(&const_cast<ClientResources&>(ClientResources::Instance()), resourceId,
                                       buffer.data(), kStringBufferSize);
    return WString(buffer.data(), length > 0 ? size_t(length) : 0);
}

// For presences 1 to 6 the marked icon lies five slots after the plain one, for example 15 and 20.
// Presence 7 shows slot 14 either way, and other values have no icon.
ImageHolder* CResourceManager::GetPresenceIcon(int presence, bool marked) const {
    switch (presence) {
    case 1: return images[marked ? 20 : 15];
    case 2:
    case 3: return images[marked ? 21 : 16];
    case 4: return images[marked ? 22 : 17];
    case 5: return images[marked ? 23 : 18];
    case 6: return images[marked ? 19 : 14];
    case 7: return images[14];
    default: return nullptr;
    }
}

ImageHolder* CResourceManager::GetServiceImage(int kind, bool alternate) const {
    // These two slots serve the kinds without a case below. Kind 3 has its own plain image but
    // shares the alternate one with them.
    int plain = 33, other = 34;
    switch (kind) {
    case 2: plain = 37, other = 38; break;
    case 3: plain = 47, other = 34; break;
    case 5: plain = 35, other = 36; break;
    case 6: plain = 39, other = 40; break;
    case 7: plain = 43, other = 44; break;
    case 8: plain = 45, other = 46; break;
    case 9: plain = 41, other = 42; break;
    default: break;
    }
    return images[alternate ? other : plain];
}

ImageHolder* CResourceManager::GetTabIcon(ImageHolder* defaultIcon, int tabKind) const {
    // Kinds 1 to 4 map to slots 52 to 55. Slot 56 is not a tab icon, so 5 and 6 are handled
    // separately.
    if (tabKind >= 1 && tabKind <= 4) return images[51 + tabKind];
    if (tabKind == 5) return images[57];
    if (tabKind == 6) return images[58];
    return defaultIcon;
}

// A null here also keeps a kind out of the service strip.
ImageHolder* CResourceManager::GetServiceSmallIcon(int kind) const {
    switch (kind) {
    case 1: return images[5];
    case 2: return images[6];
    case 5: return images[7];
    case 6: return images[8];
    case 7: return images[9];
    case 8: return images[10];
    default: return nullptr;
    }
}

int CResourceManager::FindServiceInStrip(int kind) const {
    // Kinds 3 and 10 have no small icon and use the cell of kind 1.
    if (kind == 3 || kind == 10) kind = 1;
    for (size_t i = 0; i < serviceList.size(); ++i)
        if (serviceList[i] == static_cast<uint32_t>(kind)) return static_cast<int>(i);
    return -1;
}

// Both lists grow together, so an index in serviceList is also the cell number in the bitmap. A
// kind without a loaded icon takes no cell: for kinds 1, 4, 2 with both icons loaded, the list is
// 1, 2 and kind 2 sits in cell 1. Repeated kinds get repeated cells.
void CResourceManager::BuildServiceIconStrip(const std::vector<uint32_t>& kinds) {
    FreeSlot(kStripSlot);
    serviceList.clear();
    std::vector<ImageHolder*> icons;
    for (uint32_t kind : kinds) {
        ImageHolder* icon = GetServiceSmallIcon(static_cast<int>(kind));
        if (icon && icon->bitmap) {
            serviceList.push_back(kind);
            icons.push_back(icon);
        }
    }
    // Cells are square, 20 pixels at scale 1.0 and 15 at 0.75; each icon is stretched to fill its
    // cell.
    const int cell = static_cast<int>(scale * 20);
    // The holder exists even when nothing can be drawn; its bitmap is then null and ImageSize
    // reports (0, 0).
    images[kStripSlot] = new ImageHolder{};
    if (icons.empty() || cell <= 0) return;
    wnd::HBITMAP strip = wnd::CreateBitmap(static_cast<int>(icons.size()) * cell, cell);
    wnd::HDC target = wnd::CreateCompatibleDC(nullptr);
    wnd::HDC source = wnd::CreateCompatibleDC(nullptr);
    wnd::HGDIOBJ oldTarget = wnd::SelectObject(target, strip);
    for (size_t i = 0; i < icons.size(); ++i) {
        wnd::SIZE size;
        wnd::GetBitmapSize(icons[i]->bitmap, &size);
        wnd::HGDIOBJ oldSource = wnd::SelectObject(source, icons[i]->bitmap);
        wnd::StretchBlt(target, static_cast<int>(i) * cell, 0, cell, cell, source, 0, 0, size.cx, size.cy,
                        wnd::SRCCOPY);
        // The icon has to leave the source context before another view can select it, since a
        // bitmap can be selected into only one device context at a time.
        wnd::SelectObject(source, oldSource);
    }
    // The strip is likewise released before its context is deleted, so that it can be selected for
    // painting later.
    wnd::SelectObject(target, oldTarget);
    wnd::DeleteDC(source);
    wnd::DeleteDC(target);
    images[kStripSlot]->bitmap = strip;
}

wnd::SIZE CResourceManager::ImageSize(int slot) const {
    wnd::SIZE size;
    ImageHolder* holder = Image(slot);
    if (holder && holder->bitmap) wnd::GetBitmapSize(holder->bitmap, &size);
    return size;
}

}  // namespace ui
