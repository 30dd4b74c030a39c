#pragma once
// The client's language blocks: a resource of language L has the id base + 700 x L.
#include <cstdint>

namespace res {

inline constexpr int kLanguageCount = 21;
inline constexpr int kTileLanguageCount = 8;
inline constexpr uint32_t kLanguageStep = 700;
// Ids below this are the same in every block (the product name) and are never offset.
inline constexpr uint32_t kNeutralIdLimit = 300;

// A stored language index outside 0-20 falls back to English (0), so a bad registry value
// cannot blank every text of the client.
int NormaliseLanguageIndex(int index);

// The id of base id `baseId` in language block `languageIndex` (normalised first).
uint32_t LocalisedId(uint32_t baseId, int languageIndex);

}  // namespace res
