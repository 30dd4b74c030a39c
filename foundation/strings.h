#pragma once
// Text helpers used everywhere: code-page and UTF-8 conversions, hexadecimal text, length-prefixed
// strings for binary stores, numbers, formatting, replacement, line breaks, dialled numbers, and
// three questions to the device. Every function is reentrant, keeps no state and throws nothing.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

// Conversions. Ansi is the device's ANSI code page (characters it lacks become '?'); the Ansi
// functions stop at the first zero character. Invalid UTF-16 or UTF-8 becomes U+FFFD.
std::string WideToAnsi(WStringView text);
WString AnsiToWide(std::string_view text);
std::string WideToUtf8(WStringView text);
WString Utf8ToWide(std::string_view text);

// Hexadecimal text. HexToBytes reads pairs of digits until a pair does not read completely; an odd
// last digit is read alone. ByteToHex and BytesToHex write two upper-case digits per byte.
std::vector<uint8_t> HexToBytes(std::string_view hex);
std::string ByteToHex(uint8_t value);
std::string BytesToHex(std::span<const uint8_t> bytes);

// Length-prefixed strings: a u32 byte count in host order, then the bytes; wide text as UTF-8.
// Append is false (and appends nothing) for a text of 4 GiB or more. Read takes the string at
// `offset` and moves `offset` behind it; it is false, leaving `offset` and `text` alone, when the
// count or the bytes would run past the end of the buffer.
[[nodiscard]] bool AppendLengthPrefixed(std::vector<uint8_t>& buffer, std::string_view text);
bool AppendLengthPrefixedUtf8(std::vector<uint8_t>& buffer, WStringView text);
[[nodiscard]] bool ReadLengthPrefixed(std::span<const uint8_t> buffer, size_t& offset, std::string& text);
[[nodiscard]] bool ReadLengthPrefixedUtf8(std::span<const uint8_t> buffer, size_t& offset, WString& text);

// Text to number. Leading white space and a '+' are allowed; a '-', an empty text, text left behind
// the number and a value out of range give false and leave `value` alone. StringToUInt32 reads base
// 10 and refuses 0xFFFFFFFF; the UInt16 forms refuse values above 65535. Bases as for strtoul.
[[nodiscard]] bool StringToUInt32(WStringView text, uint32_t& value);
[[nodiscard]] bool StringToUInt16(WStringView text, int base, uint16_t& value);
[[nodiscard]] bool StringToUInt32A(std::string_view text, int base, uint32_t& value);
[[nodiscard]] bool StringToUInt16A(std::string_view text, int base, uint16_t& value);
// Reads a decimal floating-point number, ignoring what follows it (0 when none); false only for an
// empty text.
[[nodiscard]] bool StringToDoubleA(std::string_view text, double& value);

// Number to text.
std::string IntToString(int32_t value);
std::string SmallIntToString(int32_t value);
WString IntToWString(int32_t value);
WString SmallIntToWString(int32_t value);
// Digits above 9 in lower case; outside base 10 a negative value is written as its 32-bit two's
// complement. An unknown radix (outside 2 to 36) gives an empty text.
std::string IntToStringRadix(int32_t value, int radix);
// Fixed notation with as many decimals as the FIRST digit of `precision` says (12 gives 1, 255
// gives 2: callers count on it); a negative precision gives none.
WString DoubleToWString(double value, int precision);
std::string DoubleToString(double value, int precision);

// printf-style formatting of any length. A format error or a failed allocation gives an empty text.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Lower case of a Latin-1, Greek or Cyrillic letter; any other unit unchanged.
WChar FoldCase(WChar c);
// Equal length and equal ignoring case (Latin, Greek and Cyrillic letters).
bool EqualsNoCase(WStringView a, WStringView b);
// Every occurrence of `search` replaced; a replacement is not searched again.
WString ReplaceAll(WStringView source, WStringView search, WStringView replacement);
// Every line break (CR, LF or CR LF) as CR LF.
WString NormalizeLineBreaks(WStringView text);
// The text without any of the characters " ()*-_&$!<>%=" (used on dialled numbers).
WString RemoveSeparatorChars(WStringView text);

// The device's OEM text (its model name) and platform manufacturer; false when it has none.
[[nodiscard]] bool GetOemInfo(WString& text);
bool GetPlatformManufacturer(WString& text);
// True when the calling process runs fully trusted.
bool IsFullyTrusted();
