/*
 * Checks the two built-in string tables for completeness and for the id arithmetic between
 * language blocks, then feeds Build small faulty sources to see what it reports. The first test
 * compares each translation with its block 0 text; the following ones pin single ids, fallbacks
 * and known texts. Most comparisons go through UTF-8 so that failures print readable text.
 */
#include <gtest/gtest.h>

#include "platform/text/utf.h"
#include "resources/language.h"
#include "resources/strings.h"

namespace res {
namespace {

std::string Utf8(const WString& text) { return plat::Utf16ToUtf8(text); }

// The printf-style placeholders of a text, in order ("%S", "%s").
std::vector<std::string> Placeholders(const std::string& text) {
    std::vector<std::string> out;
    // Writing i + 1 < size() keeps the look-ahead in range and also handles an empty text, where
    // size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'S' || text[i + 1] == 'd'))
            out.push_back(text.substr(i, 2));
    return out;
}

TEST(StringTableTest, EveryBaseIdHasATextInEveryLanguage) {
    const StringTable& table = StringTable::Client();
    ASSERT_TRUE(table.Errors().empty()) << table.Errors().front();
    ASSERT_EQ(table.BlockCount(), kLanguageCount);
    const auto ids = table.BaseIds();
    // Keeps the loop below from passing on a nearly empty table.
    ASSERT_GT(ids.size(), 250u);
    for (uint32_t id : ids) {
        const std::string english = Utf8(table.Get(id));
        // 869 is empty in English on purpose: the English box shows the server's reply alone.
        if (id != 869) {
            EXPECT_FALSE(english.empty()) << id;
        }
        // Neutral ids exist in block 0 alone; adding a language offset would reach a different
        // string or none.
        if (id < kNeutralIdLimit) continue;
        for (int l = 1; l < kLanguageCount; ++l) {
            const WString* text = table.Find(id + kLanguageStep * l);
            ASSERT_NE(text, nullptr) << "id " << id << " language " << l;
            EXPECT_FALSE(text->empty()) << "id " << id << " language " << l;
            // The order counts as well as the set: printf-style arguments are matched by position,
            // so a translation that swaps "%s" and "%d" would read the wrong argument.
            EXPECT_EQ(Placeholders(Utf8(*text)), Placeholders(english)) << "id " << id << " language " << l;
            // Texts that are joined to others keep their outer spaces.
            if (!english.empty()) {
                EXPECT_EQ(text->front() == u' ', english.front() == ' ') << "id " << id << " language " << l;
                EXPECT_EQ(text->back() == u' ', english.back() == ' ') << "id " << id << " language " << l;
            }
        }
    }
}

TEST(StringTableTest, LanguageBlocksFollowTheSevenHundredRule) {
    const StringTable& table = StringTable::Client();
    struct Case {
        uint32_t base;
        int language;
        uint32_t absolute;
    };
    // The offset is 700 per language: 300 + 20 * 700 = 14300 and 16010 + 11 * 700 = 23710. The
    // last pair shows that a base id may itself lie above the shifted ids of smaller ones.
    for (const Case& c :
         {Case{612, 0, 612}, Case{612, 9, 6912}, Case{606, 1, 1306}, Case{300, 20, 14300}, Case{16010, 11, 23710}}) {
        EXPECT_EQ(LocalisedId(c.base, c.language), c.absolute);
        // Two missing ids would both give an empty text and compare equal, so the literal texts
        // below are needed as well.
        EXPECT_EQ(table.Localised(c.base, c.language), table.Get(c.absolute));
    }
    EXPECT_EQ(Utf8(table.Localised(612, 0)), "Cancel");
    EXPECT_EQ(Utf8(table.Localised(612, 1)), "Отмена");
    EXPECT_EQ(Utf8(table.Localised(612, 11)), "Άκυρο");
    EXPECT_EQ(Utf8(table.Localised(606, 6)), "错误");
    EXPECT_EQ(Utf8(table.Localised(606, 7)), "錯誤");
    // The product name is the same in every block: 1 + 700 is another string.
    EXPECT_EQ(Utf8(table.Localised(1, 1)), "velmo™");
    EXPECT_EQ(Utf8(table.Get(701)), "No server response received");
    // Texts keep their escapes decoded; 610 is a single space (a disabled soft key).
    EXPECT_NE(Utf8(table.Get(665)).find("New user\n\nIf you"), std::string::npos);
    EXPECT_EQ(Utf8(table.Localised(610, 15)), " ");
}

TEST(StringTableTest, LanguageIndexOutsideTheBlocksFallsBackToEnglish) {
    const StringTable& table = StringTable::Client();
    // 21 is the first index past the end; the check of 20 further down covers the last valid one.
    for (int bad : {-1, 21, 999, 1 << 30}) {
        EXPECT_EQ(NormaliseLanguageIndex(bad), 0) << bad;
        EXPECT_EQ(Utf8(table.Localised(612, bad)), "Cancel") << bad;
        EXPECT_EQ(LocalisedId(612, bad), 612u) << bad;
    }
    EXPECT_EQ(NormaliseLanguageIndex(20), 20);
    EXPECT_TRUE(table.Get(999999).empty());
}

TEST(StringTableTest, StatusTileHasEightBlocks) {
    const StringTable& tile = StringTable::Tile();
    ASSERT_TRUE(tile.Errors().empty());
    EXPECT_EQ(tile.BlockCount(), kTileLanguageCount);
    // These ids shift although they are small, because the tile's table has no neutral range: 156
    // in block 7 is 156 + 4900 = 5056.
    for (uint32_t id = 151; id <= 156; ++id)
        for (int l = 0; l < kTileLanguageCount; ++l)
            EXPECT_FALSE(tile.Get(id + kLanguageStep * l).empty()) << id << " " << l;
    EXPECT_EQ(Utf8(tile.Localised(152, 0)), "Velmo is currently online");
    EXPECT_EQ(tile.Localised(155, 1), tile.Get(855));
    EXPECT_EQ(tile.Localised(155, 8), tile.Get(155));  // only eight blocks: English
}

TEST(StringTableTest, BuildReportsBadSources) {
    std::vector<std::string> errors;
    const std::string en = "# comment\n600\tExit\n601 no tab\n600\tAgain\n";
    const std::string de = "600\tBeenden\\njetzt\n1\tignored\n";
    // Index 3 puts "Beenden" at 600 + 2100 = 2700. Its line with id 1 is below the limit of 300
    // and is dropped without an error, which is why three errors are expected and not four.
    const StringTable table = StringTable::Build({{0, en}, {3, de}, {25, "600\tx\n"}}, 300, &errors);
    EXPECT_EQ(errors.size(), 3u);  // bad line, duplicate, bad index
    EXPECT_EQ(Utf8(table.Get(600)), "Exit");
    EXPECT_EQ(Utf8(table.Get(2700)), "Beenden\njetzt");
    // Id 1 in block 3 would have been 2101. Find tells a missing entry from an empty text, which
    // Get cannot.
    EXPECT_EQ(table.Find(2101), nullptr);
}

}  // namespace
}  // namespace res
