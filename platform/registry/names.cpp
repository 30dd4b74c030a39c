/*
 * Brings registry names into a comparable form and cuts subkey paths into names. Folding maps each
 * UTF-16 unit to exactly one unit, so the length never changes and surrogates pass through;
 * splitting keeps the case as given.
 */
#include "platform/registry/names.h"

namespace plat::reg::detail {
namespace {

// Upper-case form of one UTF-16 unit.
WChar FoldChar(WChar c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? WChar(c - 0x20) : c;
    // 0xF7 is the division sign, not a letter; subtracting would turn it into the multiplication
    // sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return WChar(c - 0x20);
    if (c == 0xFF) return 0x178;
    // Latin Extended-A alternates upper and lower case, upper first or lower first by block.
    auto upperEven = [c] { return (c & 1) ? WChar(c - 1) : c; };
    // For example, 0x13A becomes 0x139, while 0x139 stays.
    auto upperOdd = [c] { return (c & 1) ? c : WChar(c - 1); };
    if (c >= 0x100 && c <= 0x12F) return upperEven();
    if (c >= 0x132 && c <= 0x137) return upperEven();
    if (c >= 0x139 && c <= 0x148) return upperOdd();
    if (c >= 0x14A && c <= 0x177) return upperEven();
    if (c >= 0x179 && c <= 0x17E) return upperOdd();
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return WChar(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return WChar(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return WChar(c - 0x50);
    return c;
}

}  // namespace

WString FoldName(WStringView name) {
    WString folded(name);
    for (WChar& c : folded) c = FoldChar(c);
    return folded;
}

std::vector<WString> SplitPath(WStringView path) {
    std::vector<WString> parts;
    size_t start = 0;
    // An end at path.size() moves start past it and stops the loop; an empty path gives no names.
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == WStringView::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace plat::reg::detail
