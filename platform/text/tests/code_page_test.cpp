#include "platform/text/code_page.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, WideToWindows1252) {
    struct Case {
        WString in;
        std::string out;
    };
    // Expected bytes as Python's str.encode('cp1252', 'replace') gives them.
    const Case cases[] = {
        {u"", ""},
        {u"user01", "user01"},
        {u"caf\u00E9", "caf\xE9"},
        {u"\u20AC\u0152\u017E\u2122\u0178", "\x80\x8C\x9E\x99\x9F"},
        {u"\u00FF\u00A0", "\xFF\xA0"},
        {u"a\u4E2Db", "a?b"},                   // no CJK in the code page
        {u"\u0436", "?"},                       // nor Cyrillic
        {{u'x', 0xD83D, 0xDE00, u'y'}, "x?y"},  // a surrogate pair is one character, one '?'
        {{0xD800, u'z'}, "?z"},                 // an unpaired surrogate
        {{u'e', 0xDC00}, "e?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(plat::Utf16ToAnsi(c.in), c.out);
    }
}

TEST(CodePage, Windows1252ToWide) {
    EXPECT_EQ(plat::AnsiToUtf16("caf\xE9"), u"caf\u00E9");
    EXPECT_EQ(plat::AnsiToUtf16("\x80\x9F\xFF"), u"\u20AC\u0178\u00FF");
    EXPECT_EQ(plat::AnsiToUtf16(""), u"");
}

TEST(CodePage, EveryByteSurvivesARoundTrip) {
    // Includes the five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const WString wide = plat::AnsiToUtf16(all);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(wide[0x81 - 1], u'\u0081');
    EXPECT_EQ(plat::Utf16ToAnsi(wide), all);
}

}  // namespace
