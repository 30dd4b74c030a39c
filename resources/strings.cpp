/*
 * Parses the embedded text files of one folder into a map from absolute string id to UTF-16 text,
 * and answers lookups from it. Client() and Tile() go through FilesOf and Build on their first
 * call; after that, lookups only read the map. Build places a line's base id in its language block
 * by adding kLanguageStep times the block index, and Localised repeats that sum, so the two must
 * stay in step. Base ids below the neutral limit are stored unshifted, from block 0 alone.
 */
#include "resources/strings.h"

#include <algorithm>
#include <charconv>

#include "platform/text/utf.h"
#include "resources/embedded.h"
#include "resources/language.h"
#include "resources/text_lines.h"

namespace res {
namespace {

// Embedded files "<folder>/NN-code.txt", with NN their language index.
std::vector<std::pair<int, std::string_view>> FilesOf(std::string_view folder) {
    std::vector<std::pair<int, std::string_view>> files;
    for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
        std::string_view name = kEmbeddedFiles[i].name;
        // The size test comes first: it guarantees a slash, two index characters and at least one
        // more, so the reads below stay inside the name.
        if (name.size() <= folder.size() + 3 || name.substr(0, folder.size()) != folder || name[folder.size()] != '/')
            continue;
        // Stays -1 when no digit follows the slash; Build then reports the file instead of filing
        // it under a language.
        int index = -1;
        const char* first = name.data() + folder.size() + 1;
        std::from_chars(first, first + 2, index);
        files.emplace_back(index, std::string_view(kEmbeddedFiles[i].data, kEmbeddedFiles[i].size));
    }
    return files;
}

StringTable BuildFrom(std::string_view folder, uint32_t neutralLimit) {
    return StringTable::Build(FilesOf(folder), neutralLimit, nullptr);
}

}  // namespace

std::string UnescapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it is. Taking both
        // characters of a pair at once keeps an escaped backslash followed by n from turning into
        // a line break.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

StringTable StringTable::Build(const std::vector<std::pair<int, std::string_view>>& files, uint32_t neutralLimit,
                               std::vector<std::string>* errors) {
    StringTable table;
    table.neutralLimit_ = neutralLimit;
    for (const auto& file : files) {
        const auto block = file.first;  // a plain variable: clang cannot capture a structured binding
        const auto& text = file.second;
        if (block < 0 || block >= kLanguageCount) {
            table.errors_.push_back("string file with language index " + std::to_string(block));
            continue;
        }
        // Highest index plus one, not the number of files: blocks 0 and 3 alone give 4.
        table.blockCount_ = std::max(table.blockCount_, block + 1);
        ForEachLine(text, [&](int lineNo, std::string_view line) {
            const size_t tab = line.find('\t');
            uint32_t base = 0;
            // Parsing must stop exactly at the tab, so an id with trailing characters such as
            // "60x" is a bad line.
            const auto parsed =
                std::from_chars(line.data(), line.data() + (tab == line.npos ? line.size() : tab), base);
            if (tab == line.npos || parsed.ptr != line.data() + tab) {
                table.errors_.push_back("block " + std::to_string(block) + " line " + std::to_string(lineNo) +
                                        ": bad line");
                return;
            }
            if (base < neutralLimit && block != 0) return;  // neutral ids live in the base block only
            // With a step of 700, base 612 in block 9 becomes 612 + 6300 = 6912.
            const uint32_t id = base < neutralLimit ? base : base + kLanguageStep * static_cast<uint32_t>(block);
            if (block == 0) table.baseIds_.insert(base);
            // emplace keeps the first text of a repeated id. Absolute ids are compared, so base
            // 1300 in block 0 would also clash with base 600 in block 1.
            if (!table.texts_.emplace(id, plat::Utf8ToUtf16(UnescapeText(line.substr(tab + 1)))).second)
                table.errors_.push_back("block " + std::to_string(block) + ": id " + std::to_string(id) + " twice");
        });
    }
    if (errors) *errors = table.errors_;
    return table;
}

const StringTable& StringTable::Client() {
    static const StringTable table = BuildFrom("strings", kNeutralIdLimit);
    return table;
}

const StringTable& StringTable::Tile() {
    // With a limit of 0 no id is neutral, so even low ids move with the language: 155 in block 1
    // is 855.
    static const StringTable table = BuildFrom("tile_strings", 0);
    return table;
}

const WString* StringTable::Find(uint32_t id) const {
    const auto it = texts_.find(id);
    return it == texts_.end() ? nullptr : &it->second;
}

WString StringTable::Get(uint32_t id) const {
    const WString* text = Find(id);
    return text ? *text : WString();
}

WString StringTable::Localised(uint32_t baseId, int languageIndex) const {
    // The bound is this table's own block count, so an index valid for the client can still fall
    // back to block 0 in the tile's table.
    if (languageIndex < 0 || languageIndex >= blockCount_) languageIndex = 0;
    if (baseId < neutralLimit_) return Get(baseId);
    return Get(baseId + kLanguageStep * static_cast<uint32_t>(languageIndex));
}

std::vector<uint32_t> StringTable::BaseIds() const {
    std::vector<uint32_t> ids(baseIds_.begin(), baseIds_.end());
    return ids;
}

}  // namespace res
