#pragma once
// Little-endian integers and length-prefixed fields of the session protocol. A field longer than
// its length prefix can count is never written with a cut length: the Put*Len functions refuse it.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/strings.h"
#include "platform/base/types.h"

namespace wire {

inline void PutU8(std::string& out, uint8_t value) { out.push_back(static_cast<char>(value)); }

inline void PutU16(std::string& out, uint16_t value) {
    PutU8(out, static_cast<uint8_t>(value));
    PutU8(out, static_cast<uint8_t>(value >> 8));
}

inline void PutU32(std::string& out, uint32_t value) {
    PutU16(out, static_cast<uint16_t>(value));
    PutU16(out, static_cast<uint16_t>(value >> 16));
}

inline void SetU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// One length byte, then the bytes; false (nothing written) when they are more than 255.
[[nodiscard]] inline bool PutLen8(std::string& out, std::string_view bytes) {
    if (bytes.size() > 0xFF) return false;
    PutU8(out, static_cast<uint8_t>(bytes.size()));
    out.append(bytes);
    return true;
}

// A u16 length, then the bytes; false when they are more than 65535.
[[nodiscard]] inline bool PutLen16(std::string& out, std::string_view bytes) {
    if (bytes.size() > 0xFFFF) return false;
    PutU16(out, static_cast<uint16_t>(bytes.size()));
    out.append(bytes);
    return true;
}

// Three length bytes, low first, then the bytes; false when they are more than 2^24 - 1.
[[nodiscard]] inline bool PutLen24(std::string& out, std::string_view bytes) {
    if (bytes.size() > 0xFFFFFF) return false;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    PutU16(out, static_cast<uint16_t>(size));
    PutU8(out, static_cast<uint8_t>(size >> 16));
    out.append(bytes);
    return true;
}

// Wire texts: UTF-8 of the whole text.
inline std::string Utf8(WStringView text) { return WideToUtf8(text); }

// Texts in the system's ANSI code page, converted up to the first zero character.
inline std::string Ansi(WStringView text) { return WideToAnsi(text); }

}  // namespace wire
