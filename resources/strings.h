#pragma once
// String tables: the client's 21 language blocks and the status tile's 8 blocks.
// Sources: resources/strings/NN-code.txt and resources/tile_strings/NN-code.txt (NN = language index).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace res {

class StringTable {
public:
    // The client's table (21 blocks) and the status tile's table (8 blocks). Built on first use from
    // the embedded sources and never changed afterwards, so any thread may read them.
    static const StringTable& Client();
    static const StringTable& Tile();

    // Builds a table from (language index, file text) pairs. Base ids below `neutralLimit` are the
    // same in every block and are taken from block 0 only. Parse faults also go to `errors`.
    static StringTable Build(const std::vector<std::pair<int, std::string_view>>& files, uint32_t neutralLimit,
                             std::vector<std::string>* errors);

    // The text of an absolute string id, or null when there is none.
    const WString* Find(uint32_t id) const;
    // The text of an absolute string id; empty when there is none.
    WString Get(uint32_t id) const;
    // The text of base id `baseId` in language `languageIndex` (the 700 x L rule; an index outside
    // the table's blocks falls back to English).
    WString Localised(uint32_t baseId, int languageIndex) const;

    // Base ids of block 0, in order.
    std::vector<uint32_t> BaseIds() const;
    int BlockCount() const { return blockCount_; }
    // Problems found while building (duplicate ids, bad lines); empty for a sound table.
    const std::vector<std::string>& Errors() const { return errors_; }

private:
    std::map<uint32_t, WString> texts_;
    std::set<uint32_t> baseIds_;
    int blockCount_ = 0;
    uint32_t neutralLimit_ = 0;
    std::vector<std::string> errors_;
};

// Decodes the escapes of a resource text: \n, \t, \\.
std::string UnescapeText(std::string_view text);

}  // namespace res
