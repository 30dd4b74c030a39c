/*
 * Pins down the text helpers: code page and UTF-8 conversion, hex, length-prefixed records, number
 * parsing and printing, formatting, comparison and clean-up of text, and a few device queries.
 * Most tests run a table whose rows pair an input with its exact result, so a new edge case is
 * usually a new row. Output variables are often preset to a recognisable value, to show that a
 * refused input leaves them alone. The device test is the one that depends on stored state, which
 * it keeps under a temporary root.
 */
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/device/profile.h"
#include "testing/support/temp_root.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Strings, CodePageConversionsStopAtZero) {
    // The bytes are those of Windows-1252, where é is E9 and the euro sign is 80. A letter without
    // a code there, such as the Cyrillic one below, becomes a question mark.
    EXPECT_EQ(WideToAnsi(u"caf\u00E9 \u20AC"), "caf\xE9 \x80");
    EXPECT_EQ(WideToAnsi(u"\u0436x"), "?x");
    // The explicit length puts the zero and the text behind it into the input; without it the
    // literal would already end at the zero and the test would show nothing.
    EXPECT_EQ(WideToAnsi(WString(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(AnsiToWide(std::string("caf\xE9\0zz", 7)), u"caf\u00E9");
    EXPECT_EQ(AnsiToWide(""), u"");
}

TEST(Strings, Utf8ConversionsKeepEverything) {
    // The pair D83D DE00 is one character and becomes the four bytes F0 9F 98 80, so the total is
    // 1 + 1 + 4 + 2 = 8. The zero is kept, unlike in the code page conversions.
    const WString text = {u'a', 0, 0xD83D, 0xDE00, u'\u0436'};
    const std::string utf8("a\0\xF0\x9F\x98\x80\xD0\xB6", 8);
    EXPECT_EQ(WideToUtf8(text), utf8);
    EXPECT_EQ(Utf8ToWide(utf8), text);
    EXPECT_EQ(WideToUtf8(u""), "");
}

TEST(Strings, Hex) {
    struct Case {
        const char* hex;
        Bytes bytes;
    };
    // Digits are read in pairs and reading stops at the first bad one. A single digit left at the
    // very end counts as a byte, so ABC gives AB and 0C, but a digit followed by a bad character
    // is dropped: 1z34 gives nothing.
    const Case cases[] = {
        {"0aFF", {0x0A, 0xFF}},
        {"ABC", {0xAB, 0x0C}},
        {"12zz34", {0x12}},
        {"1z34", {}},
        {"", {}},
        {"ABz", {0xAB}},
        {"-1", {}},  // a sign is not a digit
        {" 1", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToBytes(c.hex), c.bytes) << c.hex;

    EXPECT_EQ(BytesToHex(Bytes{0x00, 0x0F, 0xA0}), "000FA0");
    EXPECT_EQ(ByteToHex(0x05), "05");
    EXPECT_EQ(ByteToHex(0xAB), "AB");
    // Every byte value makes the round trip, so both digits of each byte are covered in both
    // directions.
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    EXPECT_EQ(HexToBytes(BytesToHex(all)), all);
}

TEST(Strings, LengthPrefixedRoundTrip) {
    const WString wide = {u'x', 0xD83D, 0xDE00, u'\u00E9'};  // 1 + 4 + 2 UTF-8 bytes
    Bytes buffer;
    ASSERT_TRUE(AppendLengthPrefixed(buffer, "abc"));
    ASSERT_TRUE(AppendLengthPrefixedUtf8(buffer, wide));
    ASSERT_TRUE(AppendLengthPrefixed(buffer, ""));
    // Each record is a 4-byte count followed by its bytes, which makes 7 + 11 + 4 = 22. Empty text
    // still takes up its count.
    ASSERT_EQ(buffer.size(), 4u + 3 + 4 + 7 + 4);
    const Bytes head(buffer.begin(), buffer.begin() + 7);
    uint32_t count = 3;
    // Copied from the integer's own memory, so the expected bytes are right on a host of either
    // byte order.
    Bytes expected(reinterpret_cast<const uint8_t*>(&count), reinterpret_cast<const uint8_t*>(&count) + 4);
    expected.insert(expected.end(), {'a', 'b', 'c'});
    EXPECT_EQ(head, expected);  // host-order count, then the bytes

    size_t offset = 0;
    std::string narrow;
    WString back;
    ASSERT_TRUE(ReadLengthPrefixed(buffer, offset, narrow));
    EXPECT_EQ(narrow, "abc");
    EXPECT_EQ(offset, 7u);
    // The count is in UTF-8 bytes, 7, and not in the 4 wide units, so the offset moves from 7 to
    // 18.
    ASSERT_TRUE(ReadLengthPrefixedUtf8(buffer, offset, back));
    EXPECT_EQ(back, wide);
    EXPECT_EQ(offset, 7u + 4 + 7);
    ASSERT_TRUE(ReadLengthPrefixed(buffer, offset, narrow));
    EXPECT_EQ(narrow, "");
    EXPECT_EQ(offset, buffer.size());
    EXPECT_FALSE(ReadLengthPrefixed(buffer, offset, narrow));  // nothing left
}

TEST(Strings, LengthPrefixedCountPastTheEndIsAnError) {
    // Damaged stores: each buffer is exactly its own size on the heap, so ASan sees any over-read.
    auto withCount = [](uint32_t count, size_t payload) {
        Bytes b(reinterpret_cast<const uint8_t*>(&count), reinterpret_cast<const uint8_t*>(&count) + 4);
        b.resize(4 + payload, 'z');
        return b;
    };
    // Added to the 4 bytes of the count in 32 bits, 0xFFFFFFFF wraps to 3 and 0xFFFFFFFC to 0.
    // Both would seem to lie inside the buffer, so a check based on such a sum would let them
    // through.
    const Bytes cases[] = {
        withCount(6, 5),             // one byte short
        withCount(0xFFFFFFFFu, 10),  // a count that would wrap a 32-bit sum
        withCount(0xFFFFFFFCu, 0),
        Bytes{1, 0, 0},  // not even a whole count
        Bytes{},
    };
    for (const Bytes& damaged : cases) {
        const auto exact = std::make_unique<uint8_t[]>(damaged.size() + (damaged.empty() ? 1 : 0));
        std::copy(damaged.begin(), damaged.end(), exact.get());
        const std::span<const uint8_t> view(exact.get(), damaged.size());
        size_t offset = 0;
        std::string text = "kept";
        WString wide = u"kept";
        EXPECT_FALSE(ReadLengthPrefixed(view, offset, text));
        EXPECT_FALSE(ReadLengthPrefixedUtf8(view, offset, wide));
        // A refused read moves neither the offset nor the output, which is why one offset serves
        // both readers here.
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(wide, u"kept");
    }
    Bytes good;
    ASSERT_TRUE(AppendLengthPrefixed(good, "ok"));
    // The buffer has 6 bytes and the offset is 7. With unsigned sizes, 6 - 7 wraps to a huge
    // remainder, so the offset has to be checked on its own.
    size_t past = good.size() + 1;  // an offset already beyond the buffer
    std::string text;
    EXPECT_FALSE(ReadLengthPrefixed(good, past, text));
}

TEST(Strings, TextToUnsigned) {
    struct Case {
        const char* text;
        int base;
        bool ok32;  // StringToUInt32A with that base (StringToUInt32 when base 10)
        uint32_t value32;
        bool ok16;
    };
    // Leading blanks and a plus sign are accepted, while anything after the digits is refused. The
    // 32-bit readers stop at 4294967294, one below the type's maximum, whereas the 16-bit readers
    // take the full range up to 65535.
    const Case cases[] = {
        {"0", 10, true, 0, true},
        {"12", 10, true, 12, true},
        {"12a", 10, false, 0, false},
        {"", 10, false, 0, false},
        {"4294967294", 10, true, 4294967294u, false},
        {"4294967295", 10, false, 0, false},   // 0xFFFFFFFF is refused
        {"4294967296", 10, false, 0, false},   // wraps to 0 on a 32-bit reader; refused
        {"99999999999", 10, false, 0, false},  // fits 64 bits; still refused
        {"65535", 10, true, 65535, true},
        {"65536", 10, true, 65536, false},
        {"FFFF", 16, true, 0xFFFF, true},
        {"0x1F", 16, true, 0x1F, true},
        {"10000", 16, true, 0x10000, false},
        {"  7", 10, true, 7, true},
        {"+7", 10, true, 7, true},
        {"-2", 10, false, 0, false},  // would give 4294967294 as strtoul reads it
        {"7 ", 10, false, 0, false},
        {"0x", 16, false, 0, false},
        {"12", 1, false, 0, false},  // no such base
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const WString wide(c.text, c.text + std::strlen(c.text));
        // 77 appears in no row, so finding it afterwards proves that a refused text left the
        // variable untouched.
        uint32_t v32 = 77;
        uint16_t v16 = 77;
        EXPECT_EQ(StringToUInt32A(c.text, c.base, v32), c.ok32);
        EXPECT_EQ(v32, c.ok32 ? c.value32 : 77u);
        EXPECT_EQ(StringToUInt16A(c.text, c.base, v16), c.ok16);
        EXPECT_EQ(StringToUInt16(wide, c.base, v16), c.ok16);
        EXPECT_EQ(v16, c.ok16 ? static_cast<uint16_t>(c.value32) : 77u);
        // The wide 32-bit reader takes no base argument, so only the decimal rows apply to it.
        if (c.base == 10) {
            v32 = 77;
            EXPECT_EQ(StringToUInt32(wide, v32), c.ok32);
            EXPECT_EQ(v32, c.ok32 ? c.value32 : 77u);
        }
    }
    uint32_t v = 0;
    EXPECT_FALSE(StringToUInt32(u"\uFF11", v));  // a full-width digit is not a digit
}

TEST(Strings, TextToDouble) {
    struct Case {
        const char* text;
        double value;
    };
    // The number at the start is used and the rest ignored, so 1e3x gives 1000. Text without a
    // number still succeeds with 0; overflow gives HUGE_VAL and underflow 0. Only empty text
    // fails, as checked after the loop.
    const Case cases[] = {
        {"2.5", 2.5}, {" -0.25kg", -0.25}, {"+3", 3}, {"abc", 0}, {"1e3x", 1000}, {"1e999", HUGE_VAL}, {"1e-999", 0},
    };
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_TRUE(StringToDoubleA(c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    double v = 42;
    EXPECT_FALSE(StringToDoubleA("", v));
    EXPECT_EQ(v, 42);
}

TEST(Strings, NumbersToText) {
    // The smallest value has no positive counterpart in 32 bits, so code that flips the sign
    // before taking digits would overflow here.
    EXPECT_EQ(IntToString(INT32_MIN), "-2147483648");
    EXPECT_EQ(SmallIntToString(INT32_MAX), "2147483647");
    EXPECT_EQ(IntToWString(-5), u"-5");
    EXPECT_EQ(SmallIntToWString(0), u"0");
    EXPECT_EQ(IntToWString(1000000000), u"1000000000");

    struct Radix {
        int32_t value;
        int radix;
        const char* text;
    };
    // Only base 10 prints a sign; in base 16, -1 shows its 32-bit pattern. Ten digits and 26
    // letters allow bases up to 36, so 37 gives empty text.
    const Radix radix[] = {
        {255, 16, "ff"}, {-255, 10, "-255"}, {-1, 16, "ffffffff"}, {5, 2, "101"}, {INT32_MIN, 10, "-2147483648"},
        {35, 36, "z"},   {0, 8, "0"},        {10, 37, ""},
    };
    for (const auto& r : radix) EXPECT_EQ(IntToStringRadix(r.value, r.radix), r.text);

    struct Fixed {
        double value;
        int precision;
        const char* text;
    };
    // A precision of 12 counts as 1, so a third prints as 0.3, and 255 counts as 2. A negative
    // precision prints no decimals. 1e20 is beyond any 64-bit integer, so the whole part cannot be
    // printed by way of one.
    const Fixed fixed[] = {
        {2.5, 2, "2.50"},
        {2.5, 0, "2"},  // halves round to even, as printf does
        {1.0 / 3, 9, "0.333333333"},
        {1.0 / 3, 12, "0.3"},    // the first digit of the precision counts
        {12.345, 255, "12.35"},  // byte-size texts pass 255 for two decimals
        {-7.77, -1, "-8"},
        {1e20, 1, "100000000000000000000.0"},
    };
    for (const auto& f : fixed) {
        EXPECT_EQ(DoubleToString(f.value, f.precision), f.text);
        EXPECT_EQ(DoubleToWString(f.value, f.precision), WString(f.text, f.text + std::strlen(f.text)));
    }
}

TEST(Strings, FormatAnyLength) {
    EXPECT_EQ(FormatString("%s=%d;%02u", "a", -3, 7u), "a=-3;07");
    // The brackets add two characters, so the first three sizes give 4095, 4096 and 4097, on both
    // sides of a 4096-byte boundary. The larger ones show that long text is not cut.
    for (size_t size : {4093u, 4094u, 4095u, 10000u, 70000u}) {
        const std::string big(size, 'q');
        EXPECT_EQ(FormatString("[%s]", big.c_str()), "[" + big + "]") << size;
    }
}

TEST(Strings, EqualsNoCase) {
    EXPECT_TRUE(EqualsNoCase(u"User01", u"uSER01"));
    EXPECT_TRUE(EqualsNoCase(u"\u00C9t\u00C9", u"\u00E9T\u00E9"));
    // These two pairs lie 0x20 and 0x50 apart, so adding one fixed offset cannot fold both.
    EXPECT_TRUE(EqualsNoCase(u"\u0416\u0401", u"\u0436\u0451"));
    EXPECT_TRUE(EqualsNoCase(u"", u""));
    EXPECT_FALSE(EqualsNoCase(u"abc", u"abcd"));
    EXPECT_FALSE(EqualsNoCase(u"a", u"b"));
    // The codes D7 and F7 differ by 0x20, just like É and é, yet they are not a case pair. Folding
    // that whole range blindly would make them equal.
    EXPECT_FALSE(EqualsNoCase(u"\u00D7", u"\u00F7"));  // multiplication and division signs
}

TEST(Strings, ReplaceAll) {
    struct Case {
        const char16_t* source;
        const char16_t* search;
        const char16_t* replacement;
        const char16_t* result;
    };
    // Inserted text is not searched again, or replacing a with aa would never end. An empty search
    // text leaves the source as it is.
    const Case cases[] = {
        {u"aaa", u"a", u"aa", u"aaaaaa"}, {u"a.b.c", u".", u"\\", u"a\\b\\c"},
        {u"abcabc", u"bc", u"", u"aa"},   {u"abc", u"", u"x", u"abc"},
        {u"", u"a", u"x", u""},           {u"xyz", u"q", u"r", u"xyz"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.source, c.search, c.replacement), c.result);
}

TEST(Strings, NormalizeLineBreaks) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    // A carriage return directly followed by a line feed is one break. In the opposite order they
    // are two, and in the third row the first return stands alone, so two breaks result.
    const Case cases[] = {
        {u"a\rb\nc\r\nd", u"a\r\nb\r\nc\r\nd"},
        {u"\n\n", u"\r\n\r\n"},
        {u"\r\r\n", u"\r\n\r\n"},
        {u"\n\r", u"\r\n\r\n"},
        {u"x\r", u"x\r\n"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeLineBreaks(c.in), c.out);
}

TEST(Strings, RemoveSeparatorChars) {
    EXPECT_EQ(RemoveSeparatorChars(u"+1 (555) 123-45_67"), u"+15551234567");
    EXPECT_EQ(RemoveSeparatorChars(u" ()*-_&$!<>%=9"), u"9");
    // The star is removed but the hash and the plus sign stay, so a dialled code such as this one
    // comes back changed.
    EXPECT_EQ(RemoveSeparatorChars(u"#*31#"), u"#31#");
}

TEST(Strings, DeviceQueries) {
    velmo::test::TempRoot root;
    WString text = u"unchanged";
    EXPECT_FALSE(GetOemInfo(text));
    EXPECT_EQ(text, u"unchanged");
    // With no trust level stored the device counts as fully trusted; the stored level 1 below
    // turns that off.
    EXPECT_TRUE(IsFullyTrusted());

    ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kOemInfoKey, "HTC Touch Diamond"));
    ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kPlatformManufacturerKey, std::string(300, 'M')));
    ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kTrustLevelKey, "1"));
    EXPECT_TRUE(GetOemInfo(text));
    EXPECT_EQ(text, u"HTC Touch Diamond");
    EXPECT_TRUE(GetPlatformManufacturer(text));
    EXPECT_EQ(text, WString(259, u'M'));  // the device's 260-character buffer
    EXPECT_FALSE(IsFullyTrusted());
}

}  // namespace
