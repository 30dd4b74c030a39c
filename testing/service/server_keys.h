#pragma once
// The server's copy of the 18 fixed keys of the triple-key set-up, kept apart from the client's table
// so that a slip in either fails the tests. Each key is a 56-bit number: key bit i is bit i.
#include <array>
#include <cstdint>

namespace velmo::service {

inline constexpr uint64_t kServerFoldKeys[3][6] = {
    {0x4CAA4AA2570C44, 0xC9DAA109B596DA, 0x16DF29885EF2A6, 0xCA721E8FFAF4ED, 0x3BB64B9F93D189, 0x61DE6B02B82A2B},
    {0xF10D8991F5F4EA, 0x66E1E542EFD8C2, 0x79582030039BC8, 0xED6153FB62EFB0, 0x1002388F0D660C, 0x9940C2C49FE448},
    {0x1A0F3E40FC717B, 0xD56DBE1C36F2C7, 0xBC902A5E053B0A, 0x0BB2D1E912AF89, 0xA69556D0A287F2, 0xD267770D8E2D8A},
};

// Key (schedule, step) as 7 bytes, low bits first.
inline std::array<uint8_t, 7> ServerFoldKey(int schedule, int step) {
    std::array<uint8_t, 7> bytes{};
    for (int i = 0; i < 7; ++i) bytes[size_t(i)] = uint8_t(kServerFoldKeys[schedule][step] >> (8 * i));
    return bytes;
}

}  // namespace velmo::service
