#include "platform/text/utf.h"

#include <gtest/gtest.h>

namespace {

struct UtfCase {
    const char16_t* utf16;
    const char* utf8;
};

// Expected bytes as Python's str.encode('utf-8') gives them.
const UtfCase kValid[] = {
    {u"", ""},
    {u"A", "\x41"},
    {u"\u00E9", "\xC3\xA9"},
    {u"\u07FF", "\xDF\xBF"},
    {u"\u20AC", "\xE2\x82\xAC"},
    {u"\uFFFF", "\xEF\xBF\xBF"},
    {u"\U00010000", "\xF0\x90\x80\x80"},  // D800 DC00
    {u"\U0001F600", "\xF0\x9F\x98\x80"},  // D83D DE00
    {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},  // DBFF DFFF
    {u"a\U0001F600b\u0436",
     "a\xF0\x9F\x98\x80"
     "b\xD0\xB6"},
};

TEST(Utf, ValidTextRoundTrips) {
    for (const auto& c : kValid) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(plat::Utf16ToUtf8(c.utf16), c.utf8);
        EXPECT_EQ(plat::Utf8ToUtf16(c.utf8), c.utf16);
    }
}

TEST(Utf, SurrogatePairIsOneFourByteCharacter) {
    const WString pair = {0xD83D, 0xDE00};
    EXPECT_EQ(plat::Utf16ToUtf8(pair).size(), 4u);
    EXPECT_EQ(plat::Utf8ToUtf16("\xF0\x9F\x98\x80"), pair);
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        WString in;
        std::string out;
    };
    const Case cases[] = {
        {{0xD800}, fffd},                 // high at the end
        {{0xD800, u'a'}, fffd + "a"},     // high before a non-surrogate
        {{0xDC00, u'a'}, fffd + "a"},     // low alone
        {{0xDC00, 0xD800}, fffd + fffd},  // reversed pair
    };
    for (const auto& c : cases) EXPECT_EQ(plat::Utf16ToUtf8(c.in), c.out);
}

TEST(Utf, InvalidUtf8BecomesReplacementCharacter) {
    const WString fffd = u"\uFFFD";
    struct Case {
        std::string in;
        WString out;
    };
    const Case cases[] = {
        {"\x80", fffd},                 // stray continuation byte
        {"\xC3", fffd},                 // truncated at the end
        {"\xC3(", fffd + u"("},         // continuation missing
        {"\xE2\x82", fffd},             // truncated three-byte sequence
        {"\xF8\x88\x80\x80\x80", u""},  // five-byte form (checked below)
        {"\xED\xA0\x80", fffd},         // an encoded surrogate
        {"\xF4\x90\x80\x80", fffd},     // above U+10FFFF
        {"a\xFF"
         "b",
         u"a" + fffd + u"b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const WString got = plat::Utf8ToUtf16(c.in);
        if (!c.out.empty()) {
            EXPECT_EQ(got, c.out);
        }
        EXPECT_NE(got.find(u'\uFFFD'), WString::npos);
        for (WChar unit : got) EXPECT_FALSE(unit >= 0xD800 && unit <= 0xDFFF);
    }
}

TEST(Utf, OverlongFormsNeverDecodeToTheirCharacter) {
    // "/" hidden in two- and three-byte overlong forms must not come back as a path separator.
    for (const std::string in : {"\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF"}) {
        const WString got = plat::Utf8ToUtf16(in);
        EXPECT_EQ(got.find(u'/'), WString::npos);
        EXPECT_NE(got.find(u'\uFFFD'), WString::npos);
    }
}

}  // namespace
