/*
 * Runs the sixteen DES rounds with each bit held in a byte of its own, so that a permutation is a
 * plain table lookup. A key is first expanded into a DesKeySchedule, and that one schedule serves
 * both directions, because deciphering only walks the round keys backwards. The byte-level
 * functions unpack into bits, call the bit-level ones and, for a block, pack the result again.
 * Nothing is remembered between calls: the lasting state is in the caller's schedule and block.
 */
#include "engine/des.h"

#include <cstring>

namespace {

// Tables of the standard DES round function and key schedule. Entries number bits from 1.
constexpr uint8_t kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// Scatters the output of the eight boxes: output bit 1, for example, is bit 16, the last bit of
// the fourth box.
constexpr uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                      2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 24 entries are at most 28 and so pick from C, the last 24 pick from D. Eight of the 56
// positions go unused in a round.
constexpr uint8_t kChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                  26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                  51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so after the last round both halves are back where they began. None
// exceeds 2, which RotateLeft relies on for its two-byte buffer.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Indexed by box, row and column; a value is 0 to 15 and gives four output bits.
constexpr uint8_t kSBoxes[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                        {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                        {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                        {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                       {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                        {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                        {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                        {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                       {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                        {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                        {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                        {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                       {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                        {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                        {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                        {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                       {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                        {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                        {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                        {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                       {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                        {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                        {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                        {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                       {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                        {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                        {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                        {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                       {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                        {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                        {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                        {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Rotates a 28-bit half left by count positions.
void RotateLeft(uint8_t* half, int count) {
    // The move overwrites the first count bits, so they are set aside and put back at the end.
    // Source and target overlap, hence memmove. With count 2, positions 0 and 1 end up at 26 and
    // 27.
    uint8_t saved[2];
    std::memcpy(saved, half, count);
    std::memmove(half, half + count, 28 - count);
    std::memcpy(half + 28 - count, saved, count);
}

// f(R, K) = P(S(E(R) xor K)).
void RoundFunction(const uint8_t right[32], const uint8_t roundKey[48], uint8_t out[32]) {
    uint8_t mixed[48];
    // The expansion uses 16 of the 32 bits twice to reach 48. Both operands are 0 or 1, so the
    // result is too, as the index arithmetic below needs.
    for (int i = 0; i < 48; ++i) mixed[i] = right[kExpansion[i] - 1] ^ roundKey[i];
    uint8_t substituted[32];
    for (int box = 0; box < 8; ++box) {
        const uint8_t* b = mixed + 6 * box;
        // The outer two bits choose the row, the inner four the column. In the first box, bits 1 0
        // 1 1 0 1 give row 3 and column 6, whose value is 1.
        const int row = 2 * b[0] + b[5];
        const int column = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
        const uint8_t value = kSBoxes[box][row][column];
        // Box values unpack most significant bit first, the opposite of BytesToBits: the value 1
        // becomes 0 0 0 1.
        for (int t = 0; t < 4; ++t) substituted[4 * box + t] = (value >> (3 - t)) & 1;
    }
    for (int i = 0; i < 32; ++i) out[i] = substituted[kPermutation[i] - 1];
}

}  // namespace

void BytesToBits(const uint8_t* bytes, size_t byteCount, uint8_t* bits) {
    // The byte 0x05 becomes 1 0 1 0 0 0 0 0.
    for (size_t i = 0; i < byteCount; ++i)
        for (int t = 0; t < 8; ++t) bits[8 * i + t] = (bytes[i] >> t) & 1;
}

void BitsToBytes(const uint8_t* bits, size_t bitCount, uint8_t* bytes) {
    for (size_t i = 0; i < bitCount / 8; ++i) {
        uint8_t value = 0;
        // Only the lowest bit of an element counts, so a stray higher bit cannot spill into its
        // neighbours.
        for (int t = 0; t < 8; ++t) value |= static_cast<uint8_t>((bits[8 * i + t] & 1) << t);
        bytes[i] = value;
    }
}

void DesMakeSchedule(const uint8_t keyBits[kDesKeyBits], DesKeySchedule& schedule) {
    uint8_t halves[56];  // C then D
    // The rotations work on a copy, which leaves the caller's key bits unchanged.
    std::memcpy(halves, keyBits, sizeof halves);
    for (int round = 0; round < 16; ++round) {
        // Rotations accumulate from round to round, so the round keys have to be made in order
        // from 0.
        RotateLeft(halves, kShifts[round]);
        RotateLeft(halves + 28, kShifts[round]);
        for (int i = 0; i < 48; ++i) schedule.roundKeys[round][i] = halves[kChoice2[i] - 1];
    }
}

void DesMakeScheduleFromBytes(const uint8_t key[kDesKeyBytes], DesKeySchedule& schedule) {
    uint8_t bits[kDesKeyBits];
    BytesToBits(key, kDesKeyBytes, bits);
    DesMakeSchedule(bits, schedule);
}

void DesCryptBits(const DesKeySchedule& schedule, uint8_t block[kDesBlockBits], bool decrypt) {
    uint8_t* left = block;
    uint8_t* right = block + 32;
    uint8_t f[32];
    for (int round = 0; round < 16; ++round) {
        // Deciphering uses the same rounds with the keys from 15 down to 0; nothing else differs.
        const uint8_t* key = schedule.roundKeys[decrypt ? 15 - round : round];
        RoundFunction(right, key, f);
        if (round < 15) {
            // (L, R) becomes (R, L xor f).
            for (int i = 0; i < 32; ++i) {
                // The new right half needs the old left bit, so it is computed before that bit is
                // overwritten.
                const uint8_t newRight = left[i] ^ f[i];
                left[i] = right[i];
                right[i] = newRight;
            }
        } else {
            // The last round leaves the halves where they are.
            for (int i = 0; i < 32; ++i) left[i] ^= f[i];
        }
    }
}

void DesCryptBlock(const DesKeySchedule& schedule, uint8_t block[8], bool decrypt) {
    uint8_t bits[kDesBlockBits];
    BytesToBits(block, 8, bits);
    DesCryptBits(schedule, bits, decrypt);
    BitsToBytes(bits, kDesBlockBits, block);
}
