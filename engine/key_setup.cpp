#include "engine/key_setup.h"

#include <algorithm>
#include <cstring>

#include "engine/key_setup_keys.h"

TripleDesKey DeriveTripleDesKeys(std::string_view keyText) {
    const size_t end = std::min(keyText.find('\0'), keyText.size());
    const std::string_view text = keyText.substr(0, end);

    TripleDesKey result;
    DesKeySchedule* schedules[3] = {&result.k1, &result.k2, &result.k3};
    // One work block for all three schedules: it is not cleared between them.
    uint8_t work[kDesBlockBits] = {};
    for (int k = 0; k < 3; ++k) {
        size_t position = 0;
        for (int step = 0; step < 6; ++step) {
            // Fold the next 8 characters in, most significant bit first; past the end, zeros.
            for (int j = 0; j < 8; ++j) {
                const uint8_t c = position < text.size() ? static_cast<uint8_t>(text[position]) : 0;
                for (int t = 0; t < 8; ++t) work[8 * j + t] ^= (c >> (7 - t)) & 1;
                if (c != 0) ++position;
            }
            DesKeySchedule fold;
            DesMakeScheduleFromBytes(kKeySetupFoldKeys[k][step], fold);
            DesCryptBits(fold, work, false);
        }
        DesMakeSchedule(work, *schedules[k]);
    }
    std::memset(work, 0, sizeof work);
    return result;
}
