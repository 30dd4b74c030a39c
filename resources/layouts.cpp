/*
 * Parses the three embedded layout sources once, on first use, into one shared set of base-block
 * records and answers lookups from it. A lookup splits the requested id into a base id and a
 * language block, copies the matching record and moves the copy's ids into that block; menus and
 * dialogs also get their texts then. Rejected lines are collected as errors while parsing goes on.
 * Soft-key bars can also be turned into a binary record and back.
 */
#include "resources/layouts.h"

#include <map>
#include <sstream>

#include "resources/embedded.h"
#include "resources/language.h"
#include "resources/strings.h"
#include "resources/text_lines.h"

namespace res {
namespace {

struct BaseMenu {
    uint32_t id = 0;
    std::vector<MenuItem> items;  // string ids and commands of the base block, no texts
};

// The parsed base-block sources; built once, read-only afterwards.
struct Layouts {
    std::vector<SoftKeyBar> bars;
    std::vector<BaseMenu> menus;
    std::vector<DialogTemplate> dialogs;
    std::vector<std::string> errors;

    Layouts() {
        ParseBars(FindEmbeddedFile("softkeys.txt"));
        ParseMenus(FindEmbeddedFile("menus.txt"));
        ParseDialogs(FindEmbeddedFile("dialogs.txt"));
    }

    void Error(const char* file, int lineNo, const std::string& what) {
        errors.push_back(std::string(file) + ":" + std::to_string(lineNo) + ": " + what);
    }

    // A line holds the bar id, a menu id or -, a colon, then buttons of command, style and string
    // id with semicolons between them, such as 308 - : 10 plain 400 ; 11 dropdown 401. The colon
    // needs a space on both sides, as it is read as a token of its own.
    void ParseBars(std::string_view text) {
        ForEachLine(text, [&](int lineNo, std::string_view line) {
            std::istringstream in{std::string(line)};
            SoftKeyBar bar;
            std::string menu, colon;
            if (!(in >> bar.id >> menu >> colon) || colon != ":") return Error("softkeys.txt", lineNo, "bad bar");
            bar.menuId = menu == "-" ? kNoMenu : static_cast<uint16_t>(std::stoul(menu));
            do {
                SoftKeyButton button;
                std::string style;
                if (!(in >> button.command >> style >> button.stringId))
                    return Error("softkeys.txt", lineNo, "bad button");
                if (style == "dropdown") {
                    button.style = kStyleDropDown;
                    button.popup = 0;
                } else if (style != "plain") {
                    return Error("softkeys.txt", lineNo, "bad style " + style);
                }
                bar.buttons.push_back(button);
                std::string separator;
                if (!(in >> separator)) break;
                if (separator != ";") return Error("softkeys.txt", lineNo, "expected ;");
            } while (true);
            // Reached only when every button has parsed, so one bad button drops the whole bar.
            bars.push_back(bar);
        });
    }

    void ParseMenus(std::string_view text) {
        // levels[d - 1] takes the items indented by 2 x d spaces. The pointers reach into the menu
        // tree, so a list must not grow while a pointer to a list inside one of its elements is
        // still in use.
        std::vector<std::vector<MenuItem>*> levels;  // item lists by indentation depth
        ForEachLine(text, [&](int lineNo, std::string_view line) {
            size_t indent = line.find_first_not_of(' ');
            std::istringstream in{std::string(line.substr(indent))};
            std::string kind;
            in >> kind;
            if (kind == "menu") {
                BaseMenu menu;
                in >> menu.id;
                menus.push_back(menu);
                // The push above may have moved the earlier menus in memory; replacing all the
                // pointers here leaves no stale one.
                levels.assign(1, &menus.back().items);
                return;
            }
            // 2 spaces give depth 1, the menu's own items; 4 spaces give depth 2, which needs an
            // open popup at depth 1.
            const size_t depth = indent / 2;
            if (levels.empty() || indent % 2 || depth == 0 || depth > levels.size())
                return Error("menus.txt", lineNo, "bad indentation");
            // Closes the deeper popups before a sibling is added, because growing this list can
            // move the items that own those deeper lists.
            levels.resize(depth);
            MenuItem item;
            if (kind == "separator") {
                item.separator = true;
            } else if (kind == "popup") {
                item.popup = true;
                in >> item.stringId;
            } else if (kind == "item") {
                in >> item.command >> item.stringId;
            } else {
                return Error("menus.txt", lineNo, "bad kind " + kind);
            }
            if (in.fail()) return Error("menus.txt", lineNo, "bad item");
            levels.back()->push_back(item);
            // The pointer must come from the stored element: item is a local copy that ends with
            // this line.
            if (item.popup) levels.push_back(&levels.back()->back().items);
        });
    }

    // A static line belongs to the dialog read last, so one that comes before any dialog is a bad
    // line.
    void ParseDialogs(std::string_view text) {
        ForEachLine(text, [&](int lineNo, std::string_view line) {
            std::istringstream in{std::string(line)};
            std::string kind;
            in >> kind;
            if (kind == "dialog") {
                DialogTemplate dialog;
                in >> dialog.id >> dialog.cx >> dialog.cy >> dialog.captionId >> dialog.pointSize >> dialog.fontFace;
                if (in.fail()) return Error("dialogs.txt", lineNo, "bad dialog");
                dialogs.push_back(dialog);
            } else if (kind == "static" && !dialogs.empty()) {
                DialogControl control;
                std::string align;
                in >> control.id >> control.x >> control.y >> control.cx >> control.cy >> align >> control.stringId;
                if (in.fail() || (align != "left" && align != "center"))
                    return Error("dialogs.txt", lineNo, "bad static");
                control.centred = align == "center";
                dialogs.back().controls.push_back(control);
            } else {
                Error("dialogs.txt", lineNo, "bad line");
            }
        });
    }
};

// The first call parses everything; the language makes concurrent first callers wait until that is
// done.
const Layouts& TheLayouts() {
    static const Layouts layouts;
    return layouts;
}

// Splits an absolute id into (base id, block) for a given list of base ids.
template <typename Ids>
bool SplitId(uint32_t id, const Ids& baseIds, uint32_t* base, int* block) {
    // The first base id that fits wins. With base 308, id 1708 is 1400 above it, which gives block
    // 2; a distance of 21 blocks or more is no match.
    for (const auto candidate : baseIds) {
        // The comparison comes first because the unsigned subtraction would wrap for a smaller id.
        if (id < candidate || (id - candidate) % kLanguageStep) continue;
        const uint32_t l = (id - candidate) / kLanguageStep;
        if (l < static_cast<uint32_t>(kLanguageCount)) {
            *base = candidate;
            *block = static_cast<int>(l);
            return true;
        }
    }
    return false;
}

WString TextOf(uint32_t id) { return id ? StringTable::Client().Get(id) : WString(); }

// Works in place and down through nested popups. Call it once, on a copy of base-block items: a
// second call would offset the ids again.
void Localise(std::vector<MenuItem>& items, int block) {
    for (auto& item : items) {
        if (item.stringId) item.stringId = LocalisedId(item.stringId, block);
        item.text = TextOf(item.stringId);
        Localise(item.items, block);
    }
}

}  // namespace

std::vector<uint16_t> SoftKeyBarIds() {
    std::vector<uint16_t> ids;
    for (const auto& bar : TheLayouts().bars) ids.push_back(bar.id);
    return ids;
}

std::optional<SoftKeyBar> FindSoftKeyBar(uint32_t id) {
    uint32_t base = 0;
    int block = 0;
    if (!SplitId(id, SoftKeyBarIds(), &base, &block)) return std::nullopt;
    // Iterates by value, so the changes below leave the shared base bar as it was.
    for (SoftKeyBar bar : TheLayouts().bars) {
        if (bar.id != base) continue;
        bar.id = static_cast<uint16_t>(id);
        // kNoMenu must not be offset: in block 1, 0xFFFF + 700 would wrap to 699 in 16 bits and
        // look like a real menu id.
        if (bar.menuId != kNoMenu) bar.menuId = static_cast<uint16_t>(LocalisedId(bar.menuId, block));
        for (auto& button : bar.buttons) button.stringId = static_cast<uint16_t>(LocalisedId(button.stringId, block));
        return bar;
    }
    return std::nullopt;
}

std::vector<uint8_t> EncodeSoftKeyBar(const SoftKeyBar& bar) {
    std::vector<uint8_t> bytes;
    auto word = [&](uint16_t w) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    };
    word(bar.menuId);
    word(static_cast<uint16_t>(bar.buttons.size()));
    for (const auto& b : bar.buttons) {
        word(b.image);
        word(b.command);
        word(b.state);
        word(b.style);
        word(b.stringId);
        // A filler word that keeps popup at byte 12 of the 14-byte button; decoding skips it.
        word(0);
        word(b.popup);
    }
    return bytes;
}

// The record carries no bar id, so the result's id stays 0.
std::optional<SoftKeyBar> DecodeSoftKeyBar(const std::vector<uint8_t>& bytes) {
    auto word = [&](size_t offset) { return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8); };
    if (bytes.size() < 4) return std::nullopt;
    SoftKeyBar bar;
    bar.menuId = word(0);
    const size_t count = word(2);
    // Checked before any button is read: two buttons need 4 + 28 = 32 bytes. Extra bytes at the
    // end are ignored.
    if (bytes.size() < 4 + 14 * count) return std::nullopt;
    for (size_t n = 0; n < count; ++n) {
        const size_t at = 4 + 14 * n;
        bar.buttons.push_back({word(at), word(at + 2), word(at + 4), word(at + 6), word(at + 8), word(at + 12)});
    }
    return bar;
}

std::vector<uint32_t> MenuIds() {
    std::vector<uint32_t> ids;
    for (const auto& menu : TheLayouts().menus) ids.push_back(menu.id);
    return ids;
}

std::optional<MenuResource> FindMenu(uint32_t id) {
    uint32_t base = 0;
    int block = 0;
    if (!SplitId(id, MenuIds(), &base, &block)) return std::nullopt;
    for (const auto& menu : TheLayouts().menus) {
        if (menu.id != base) continue;
        // Copies the base items, which have no texts yet, and keeps the requested absolute id.
        MenuResource out{id, menu.items};
        Localise(out.items, block);
        return out;
    }
    return std::nullopt;
}

std::vector<uint32_t> DialogIds() {
    std::vector<uint32_t> ids;
    for (const auto& dialog : TheLayouts().dialogs) ids.push_back(dialog.id);
    return ids;
}

std::optional<DialogTemplate> FindDialog(uint32_t id) {
    uint32_t base = 0;
    int block = 0;
    if (!SplitId(id, DialogIds(), &base, &block)) return std::nullopt;
    for (DialogTemplate dialog : TheLayouts().dialogs) {
        if (dialog.id != base) continue;
        dialog.id = id;
        // A caption id of 0 is below the neutral limit, so it stays 0 and gives an empty caption.
        dialog.captionId = LocalisedId(dialog.captionId, block);
        dialog.caption = TextOf(dialog.captionId);
        for (auto& control : dialog.controls) {
            if (control.stringId) control.stringId = LocalisedId(control.stringId, block);
            control.text = TextOf(control.stringId);
        }
        return dialog;
    }
    return std::nullopt;
}

std::vector<std::string> LayoutErrors() { return TheLayouts().errors; }

}  // namespace res
