/*
 * Moves base ids into a language block by arithmetic: 308 in block 2 becomes 1708, 299 stays 299.
 */
#include "resources/language.h"

namespace res {

int NormaliseLanguageIndex(int index) { return index >= 0 && index < kLanguageCount ? index : 0; }

uint32_t LocalisedId(uint32_t baseId, int languageIndex) {
    if (baseId < kNeutralIdLimit) return baseId;
    return baseId + kLanguageStep * static_cast<uint32_t>(NormaliseLanguageIndex(languageIndex));
}

}  // namespace res
