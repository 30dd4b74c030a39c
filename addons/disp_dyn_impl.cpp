// Name matching of the dispatch tables.
#include "addons/disp_dyn_impl.h"

namespace addons {

// Folds only A to Z, by adding 32 ('Q', 81, becomes 'q', 113); other letters must match exactly.
// Unequal lengths fail at once.
bool SameNameNoCase(WStringView a, WStringView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? static_cast<char16_t>(a[i] + 32) : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? static_cast<char16_t>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

}  // namespace addons
