// Every character a user of the 21 languages reads must have a glyph in the window system's font
// chain: the locale exemplar characters (CLDR data as ICU ships it) and every character of the
// client's and the status tile's string tables.
#include <gtest/gtest.h>
#include <unicode/ulocdata.h>
#include <unicode/uset.h>

#include <set>
#include <string>

#include "platform/ui/fonts.h"
#include "resources/language.h"
#include "resources/strings.h"

namespace ui {
namespace {

// CLDR locales of the language blocks, in block order (Norwegian is Bokmål).
constexpr const char* kLocales[res::kLanguageCount] = {"en",      "ru", "fr", "de", "es", "it", "zh_Hans",
                                                       "zh_Hant", "hr", "cs", "da", "el", "fi", "hu",
                                                       "nl",      "nb", "pl", "pt", "ro", "sv", "sk"};

std::set<char32_t> Exemplars(const char* locale) {
    std::set<char32_t> out;
    UErrorCode status = U_ZERO_ERROR;
    ULocaleData* data = ulocdata_open(locale, &status);
    if (U_FAILURE(status)) return out;
    for (auto type : {ULOCDATA_ES_STANDARD, ULOCDATA_ES_PUNCTUATION}) {
        status = U_ZERO_ERROR;
        USet* set = ulocdata_getExemplarSet(data, nullptr, USET_ADD_CASE_MAPPINGS, type, &status);
        if (U_FAILURE(status) || !set) continue;
        for (int32_t i = 0; i < uset_getItemCount(set); ++i) {
            UChar32 start = 0, end = 0;
            UChar text[64];
            status = U_ZERO_ERROR;
            const int32_t length = uset_getItem(set, i, &start, &end, text, 64, &status);
            if (length == 0) {
                for (UChar32 c = start; c <= end; ++c) out.insert(char32_t(c));
            } else {
                for (int32_t k = 0; k < length; ++k)  // multi-character exemplars: each BMP character
                    if (!U16_IS_SURROGATE(text[k])) out.insert(char32_t(text[k]));
            }
        }
        uset_close(set);
    }
    ulocdata_close(data);
    return out;
}

std::string Hex(char32_t c) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "U+%04X", unsigned(c));
    return buffer;
}

TEST(FontCoverageTest, ExemplarCharactersOfEveryLanguageHaveGlyphs) {
    for (int l = 0; l < res::kLanguageCount; ++l) {
        const auto exemplars = Exemplars(kLocales[l]);
        ASSERT_GT(exemplars.size(), 20u) << kLocales[l];
        int missing = 0;
        std::string sample;
        for (char32_t c : exemplars) {
            // Vertical and small presentation forms of CJK punctuation (U+FE30-FE6F) are for vertical
            // text, which the client never lays out; no font of the chain has them.
            if (c < 0x20 || (c >= 0xFE30 && c <= 0xFE6F) || wnd::FontForCharacter(c) >= 0) continue;
            if (++missing <= 10) sample += Hex(c) + " ";
        }
        EXPECT_EQ(missing, 0) << kLocales[l] << ": " << sample;
    }
}

TEST(FontCoverageTest, EveryCharacterOfTheStringTablesHasAGlyph) {
    std::set<char32_t> characters;
    for (const res::StringTable* table : {&res::StringTable::Client(), &res::StringTable::Tile()}) {
        for (uint32_t base : table->BaseIds()) {
            for (int l = 0; l < table->BlockCount(); ++l) {
                const WString text = table->Localised(base, l);
                for (size_t i = 0; i < text.size(); ++i) {
                    char32_t c = text[i];
                    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
                        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
                    characters.insert(c);
                }
            }
        }
    }
    ASSERT_GT(characters.size(), 500u);
    std::string missing;
    for (char32_t c : characters)
        if (c >= 0x20 && wnd::FontForCharacter(c) < 0) missing += Hex(c) + " ";
    EXPECT_TRUE(missing.empty()) << missing;
}

}  // namespace
}  // namespace ui
