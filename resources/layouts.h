#pragma once
// Soft-key bars, popup menus and dialog templates of every language block. The sources describe the
// base (English) block (resources/softkeys.txt, menus.txt, dialogs.txt); the block of language L is the
// same structure with its ids and string ids moved by 700 x L and its texts taken from that block.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace res {

inline constexpr uint16_t kNoMenu = 0xFFFF;
inline constexpr uint16_t kNoImage = 0xFFFE;
inline constexpr uint16_t kNoPopup = 0xFFFF;
inline constexpr uint16_t kButtonEnabled = 4;
inline constexpr uint16_t kStylePlain = 0x10;
inline constexpr uint16_t kStyleDropDown = 0x18;

struct SoftKeyButton {
    uint16_t image = kNoImage;
    uint16_t command = 0;
    uint16_t state = kButtonEnabled;
    uint16_t style = kStylePlain;
    uint16_t stringId = 0;  // absolute id in the bar's block
    uint16_t popup = kNoPopup;
};

struct SoftKeyBar {
    uint16_t id = 0;
    uint16_t menuId = kNoMenu;  // the menu may not exist (bars 308, 507, 508, 514)
    std::vector<SoftKeyButton> buttons;
};

// The bar with absolute id `id` (base + 700 x L), or none.
std::optional<SoftKeyBar> FindSoftKeyBar(uint32_t id);
// The bar's RCDATA record: little-endian 16-bit words, menu id, button count, then 7 words a button.
std::vector<uint8_t> EncodeSoftKeyBar(const SoftKeyBar& bar);
std::optional<SoftKeyBar> DecodeSoftKeyBar(const std::vector<uint8_t>& bytes);
// Base ids of the bars, in source order.
std::vector<uint16_t> SoftKeyBarIds();

struct MenuItem {
    bool separator = false;
    bool popup = false;
    uint16_t command = 0;
    uint32_t stringId = 0;        // absolute id in the menu's block; 0: empty text
    WString text;                 // the string's text in that block
    std::vector<MenuItem> items;  // a popup's items
};

struct MenuResource {
    uint32_t id = 0;
    std::vector<MenuItem> items;  // the top-level popups; bars open them by index
};

std::optional<MenuResource> FindMenu(uint32_t id);
std::vector<uint32_t> MenuIds();

struct DialogControl {
    uint16_t id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    bool centred = false;
    uint32_t stringId = 0;  // absolute id; 0: empty, set at run time
    WString text;
};

struct DialogTemplate {
    uint32_t id = 0;
    int cx = 0, cy = 0;  // dialog units
    uint32_t captionId = 0;
    WString caption;
    int pointSize = 8;
    std::string fontFace;
    std::vector<DialogControl> controls;
};

std::optional<DialogTemplate> FindDialog(uint32_t id);
std::vector<uint32_t> DialogIds();

// Faults found in the bar, menu and dialog sources (empty when sound).
std::vector<std::string> LayoutErrors();

}  // namespace res
