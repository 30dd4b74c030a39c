/*
 * Converts, parses, formats and edits text in free functions that share no state. The integer
 * readers run along one path: wide text is first narrowed to ASCII, ParseUnsigned then accumulates
 * digits under a limit, and the public function casts the result to its own width. Number writers
 * produce ASCII and, for wide results, widen it unit by unit, while code-page and UTF conversions
 * go to the platform. Where input can be refused, the public readers write their output only on
 * success, so a caller's default survives a false.
 */
#include "foundation/strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/device/device_info.h"
#include "platform/text/code_page.h"
#include "platform/text/utf.h"

namespace {

constexpr size_t kDeviceTextChars = 259;  // the device's text queries fill 260 characters with the zero

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 99 lies above the highest base, 36, so the digit loop's single comparison with the base also
// stops at characters that are no digits at all.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads an unsigned number the way strtoul does, but refuses a sign of '-', anything left behind
// the number and any value above `max` (so that a 64-bit platform rejects what a 32-bit one does).
bool ParseUnsigned(std::string_view text, int base, uint64_t max, uint64_t& value) {
    // Base 0 passes this check because it asks for the base to be taken from the prefix.
    if (base != 0 && (base < 2 || base > 36)) return false;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    // The prefix counts only with a hexadecimal digit behind it. In base 16, "0x1F" skips two
    // characters and gives 31, while a bare "0x" is read as the digit 0 and then refused for the x
    // left over.
    const bool hexPrefix = i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                           HexDigit(text[i + 2]) >= 0;
    if ((base == 0 || base == 16) && hexPrefix) {
        i += 2;
        base = 16;
    } else if (base == 0) {
        // "010" is read as octal and gives 8, "10" gives 10; a lone "0" is octal too, with the
        // same value 0.
        base = i < text.size() && text[i] == '0' ? 8 : 10;
    }
    uint64_t result = 0;
    size_t digits = 0;
    for (; i < text.size() && DigitValue(text[i]) < base; ++i, ++digits) {
        result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(text[i]));
        // Checked after each digit, so result enters the next step no larger than max. With the
        // 32-bit limits used here and a base of at most 36, the 64-bit product cannot wrap.
        if (result > max) return false;
    }
    // Leading spaces are skipped but trailing ones are not: " 12" gives 12, "12 " is refused. A
    // lone "+" fails for want of digits.
    if (digits == 0 || i != text.size()) return false;
    value = result;
    return true;
}

// Wide digits are ASCII; any other character makes the text not a number.
bool Narrow(WStringView text, std::string& out) {
    out.reserve(text.size());
    for (const WChar c : text) {
        // A zero character is refused here and does not end the text, so the wide readers reject
        // an embedded zero where the narrow ones cut the text at it.
        if (c == 0 || c > 0x7F) return false;
        out += static_cast<char>(c);
    }
    return true;
}

bool ParseWide(WStringView text, int base, uint64_t max, uint64_t& value) {
    std::string narrow;
    return Narrow(text, narrow) && ParseUnsigned(narrow, base, max, value);
}

// Each char becomes one unit without decoding, which suits the ASCII number texts passed in; other
// text needs Utf8ToWide or AnsiToWide.
WString Widen(std::string_view text) { return WString(text.begin(), text.end()); }

std::string FixedText(double value, int precision) {
    // The precision is the first digit of its decimal text; a '-' there means no decimals.
    const std::string digits = std::to_string(precision);
    const int decimals = digits[0] == '-' ? 0 : digits[0] - '0';
    char buffer[400];  // the longest double in fixed notation with 9 decimals fits
    // to_chars ignores the locale, so the decimal separator is a point on every device.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

}  // namespace

// Without a zero character find returns npos, and substr then keeps the whole text.
std::string WideToAnsi(WStringView text) { return plat::Utf16ToAnsi(text.substr(0, text.find(u'\0'))); }

WString AnsiToWide(std::string_view text) { return plat::AnsiToUtf16(text.substr(0, text.find('\0'))); }

// Unlike the ANSI pair, the UTF-8 pair passes the text on in full, embedded zeros included.
std::string WideToUtf8(WStringView text) { return plat::Utf16ToUtf8(text); }

WString Utf8ToWide(std::string_view text) { return plat::Utf8ToUtf16(text); }

// "1A2" gives the bytes 0x1A and 0x02; "1AG0" gives 0x1A alone. Bad input is not reported, so a
// caller who must notice it has to compare the number of bytes with the length of the text.
std::vector<uint8_t> HexToBytes(std::string_view hex) {
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2 + 1);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        if (high < 0) break;
        if (i + 1 == hex.size()) {
            bytes.push_back(static_cast<uint8_t>(high));
            break;
        }
        const int low = HexDigit(hex[i + 1]);
        if (low < 0) break;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::string ByteToHex(uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The high half comes first: 0x2F gives "2F". The braces build the string from the two
    // characters as a list.
    return {kDigits[value >> 4], kDigits[value & 0xF]};
}

std::string BytesToHex(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) text += ByteToHex(b);
    return text;
}

// text must not point into buffer, because the first insert may move the buffer's storage before
// the characters are copied. On a little-endian machine "ab" is appended as 02 00 00 00 61 62.
bool AppendLengthPrefixed(std::vector<uint8_t>& buffer, std::string_view text) {
    if (text.size() > UINT32_MAX) return false;
    const auto count = static_cast<uint32_t>(text.size());
    uint8_t prefix[sizeof count];
    std::memcpy(prefix, &count, sizeof count);
    buffer.insert(buffer.end(), prefix, prefix + sizeof prefix);
    buffer.insert(buffer.end(), text.begin(), text.end());
    return true;
}

bool AppendLengthPrefixedUtf8(std::vector<uint8_t>& buffer, WStringView text) {
    // The prefix counts UTF-8 bytes, not wide characters: a single U+00E9 is stored with the count
    // 2.
    return AppendLengthPrefixed(buffer, WideToUtf8(text));
}

bool ReadLengthPrefixed(std::span<const uint8_t> buffer, size_t& offset, std::string& text) {
    uint32_t count = 0;
    // The offset is compared first because the subtraction is unsigned: an offset of 10 in a
    // buffer of 8 bytes would wrap to a huge remainder and pass the second test.
    if (offset > buffer.size() || buffer.size() - offset < sizeof count) return false;
    std::memcpy(&count, buffer.data() + offset, sizeof count);
    // Compares with what is left instead of adding count to the offset, so a huge count cannot
    // overflow the sum. With 10 bytes and offset 2, 4 bytes remain behind the prefix, and a count
    // of 5 is refused.
    if (buffer.size() - offset - sizeof count < count) return false;
    const auto* start = reinterpret_cast<const char*>(buffer.data() + offset + sizeof count);
    text.assign(start, count);
    // Moved last, and past prefix and text together, so repeated calls walk through consecutive
    // strings.
    offset += sizeof count + count;
    return true;
}

bool ReadLengthPrefixedUtf8(std::span<const uint8_t> buffer, size_t& offset, WString& text) {
    std::string utf8;
    if (!ReadLengthPrefixed(buffer, offset, utf8)) return false;
    text = Utf8ToWide(utf8);
    return true;
}

bool StringToUInt32(WStringView text, uint32_t& value) {
    uint64_t result = 0;
    if (!ParseWide(text, 10, 0xFFFFFFFEu, result)) return false;
    value = static_cast<uint32_t>(result);
    return true;
}

bool StringToUInt16(WStringView text, int base, uint16_t& value) {
    uint64_t result = 0;
    if (!ParseWide(text, base, 0xFFFF, result)) return false;
    value = static_cast<uint16_t>(result);
    return true;
}

bool StringToUInt32A(std::string_view text, int base, uint32_t& value) {
    uint64_t result = 0;
    // Cut at the first zero before parsing, so characters behind it do not count as text left
    // over.
    if (!ParseUnsigned(text.substr(0, text.find('\0')), base, 0xFFFFFFFEu, result)) return false;
    value = static_cast<uint32_t>(result);
    return true;
}

bool StringToUInt16A(std::string_view text, int base, uint16_t& value) {
    uint64_t result = 0;
    if (!ParseUnsigned(text.substr(0, text.find('\0')), base, 0xFFFF, result)) return false;
    value = static_cast<uint16_t>(result);
    return true;
}

bool StringToDoubleA(std::string_view text, double& value) {
    if (text.empty()) return false;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    // from_chars does not accept a '+', so it is skipped by hand. In "+-5" it stays, which makes
    // the text unreadable and gives 0 instead of -5.
    if (i < text.size() && text[i] == '+' && (i + 1 == text.size() || text[i + 1] != '-')) ++i;
    double result = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, result);
    // from_chars leaves result unchanged on a range error but still reports where the number ends,
    // so sign and exponent are read from its text: "1e999" becomes infinity and "-1e-999" negative
    // zero.
    if (error == std::errc::result_out_of_range) {
        // Too large becomes infinity and too small zero, as the C library reads them.
        const std::string_view number(first, static_cast<size_t>(end - first));
        const size_t exponent = number.find_first_of("eE");
        const bool tiny =
            exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
        const bool negative = !number.empty() && number[0] == '-';
        result = tiny ? 0.0 : HUGE_VAL;
        if (negative) result = -result;
    } else if (error != std::errc()) {
        // Text without a number, such as "abc", still returns true with 0, so the return value
        // does not show that a number was found.
        result = 0;
    }
    value = result;
    return true;
}

std::string IntToString(int32_t value) { return std::to_string(value); }

std::string SmallIntToString(int32_t value) { return std::to_string(value); }

WString IntToWString(int32_t value) { return Widen(std::to_string(value)); }

WString SmallIntToWString(int32_t value) { return Widen(std::to_string(value)); }

std::string IntToStringRadix(int32_t value, int radix) {
    if (radix < 2 || radix > 36) return {};
    const bool negative = radix == 10 && value < 0;
    // Negated as unsigned because the lowest int32_t has no positive counterpart: -2147483648
    // becomes 2147483648 without overflow. In base 16, -1 keeps its bits and gives "ffffffff".
    uint32_t rest = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    std::string digits;
    // The body runs at least once, so 0 gives "0". Remainders come lowest digit first and are
    // therefore put in front: 26 in base 16 yields 'a', then '1', hence "1a".
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[rest % static_cast<uint32_t>(radix)]);
        rest /= static_cast<uint32_t>(radix);
    } while (rest != 0);
    if (negative) digits.insert(digits.begin(), '-');
    return digits;
}

WString DoubleToWString(double value, int precision) { return Widen(FixedText(value, precision)); }

std::string DoubleToString(double value, int precision) { return FixedText(value, precision); }

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatStringV(format, args);
    va_end(args);
    return text;
}

std::string FormatStringV(const char* format, va_list args) {
    char small[4096];
    va_list copy;
    // vsnprintf uses up the list it is given. Working on a copy keeps args intact for the second
    // pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return {};
    // length leaves out the terminating zero, so 4095 characters still fit the stack buffer, while
    // 4096 need the second pass.
    if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));
    try {
        // One character more than the text, for the zero that vsnprintf writes; the resize below
        // removes it.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        va_copy(copy, args);
        std::vsnprintf(text.data(), text.size(), format, copy);
        va_end(copy);
        text.resize(static_cast<size_t>(length));
        return text;
    } catch (...) {  // no exception leaves the library
        return {};
    }
}

WChar FoldCase(WChar c) {
    if (c >= u'A' && c <= u'Z') return static_cast<WChar>(c + 32);
    // In these blocks a small letter lies 32 above its capital, as in ASCII. 0xD7 is the
    // multiplication sign and 0x3A2 is unassigned, so both stay as they are.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F)) {
        return static_cast<WChar>(c + 32);
    }
    // This Cyrillic row has its small letters 80 higher: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return static_cast<WChar>(c + 80);
    return c;
}

bool EqualsNoCase(WStringView a, WStringView b) {
    // Folding maps one unit to one unit, so texts of different length cannot match; a sharp s, for
    // example, does not equal "ss".
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

WString ReplaceAll(WStringView source, WStringView search, WStringView replacement) {
    WString result(source);
    // An empty search text would be found at every position, and with an empty replacement the
    // loop below would not advance.
    if (source.empty() || search.empty()) return result;
    size_t at = 0;
    while ((at = result.find(search, at)) != WString::npos) {
        result.replace(at, search.size(), replacement);
        // Continues behind the inserted text: replacing "a" by "aa" in "aaa" gives six letters and
        // ends, where searching the replacement again would go on without end.
        at += replacement.size();
    }
    return result;
}

WString NormalizeLineBreaks(WStringView text) {
    WString result;
    // An estimate with room for one added character in eight; text with more breaks than that just
    // makes the string grow.
    result.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const WChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            result += u"\r\n";
            // Skips the LF of a CR LF pair, so the pair counts as one break. LF followed by CR is
            // not a pair and gives two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            result += c;
        }
    }
    return result;
}

WString RemoveSeparatorChars(WStringView text) {
    // '+', '#', '.' and '/' are not in the set and stay in the text: "+1 (555) 01-02" becomes
    // "+15550102".
    static constexpr WStringView kSeparators = u" ()*-_&$!<>%=";
    WString result;
    result.reserve(text.size());
    for (const WChar c : text) {
        if (kSeparators.find(c) == WStringView::npos) result += c;
    }
    return result;
}

namespace {
// Gives both device questions the same rules: the answer is cut at its first zero, then to
// kDeviceTextChars, and text is assigned only when the query succeeded.
bool DeviceText(bool (*query)(WString&), WString& text) {
    WString value;
    if (!query(value)) return false;
    value = value.substr(0, value.find(u'\0'));
    if (value.size() > kDeviceTextChars) value.resize(kDeviceTextChars);
    text = std::move(value);
    return true;
}
}  // namespace

bool GetOemInfo(WString& text) { return DeviceText(plat::device::QueryOemInfo, text); }

bool GetPlatformManufacturer(WString& text) { return DeviceText(plat::device::QueryPlatformManufacturer, text); }

// An exact comparison, not a ranking: a result other than kTrustFull gives false.
bool IsFullyTrusted() { return plat::device::QueryTrustLevel() == plat::device::kTrustFull; }
