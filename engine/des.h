#pragma once
// The engine's DES variant: the DES rounds without the initial and final permutations, the 56 key
// bits entering directly as C0 and D0, and data bits taken least significant first within each byte.
// Every bit is kept in a byte of its own (0 or 1), for blocks, keys and round keys alike.
#include <cstddef>
#include <cstdint>

inline constexpr size_t kDesBlockBits = 64;
inline constexpr size_t kDesKeyBits = 56;
inline constexpr size_t kDesKeyBytes = 7;  // a 56-bit key packed like data: byte i holds bits 8i..8i+7

// The 16 round keys of one DES key, 48 one-byte bits each.
struct DesKeySchedule {
    uint8_t roundKeys[16][48];
};

// Byte i gives bits 8i..8i+7, bit 8i+t being bit t of the byte (t = 0 the least significant).
void BytesToBits(const uint8_t* bytes, size_t byteCount, uint8_t* bits);
// The inverse: bitCount must be a multiple of 8.
void BitsToBytes(const uint8_t* bits, size_t bitCount, uint8_t* bytes);

// Makes the schedule of a key given as 56 one-byte bits.
void DesMakeSchedule(const uint8_t keyBits[kDesKeyBits], DesKeySchedule& schedule);
// The same for a key packed into 7 bytes.
void DesMakeScheduleFromBytes(const uint8_t key[kDesKeyBytes], DesKeySchedule& schedule);

// Enciphers or deciphers a block of 64 one-byte bits in place.
void DesCryptBits(const DesKeySchedule& schedule, uint8_t block[kDesBlockBits], bool decrypt);
// The same for an 8-byte block.
void DesCryptBlock(const DesKeySchedule& schedule, uint8_t block[8], bool decrypt);
