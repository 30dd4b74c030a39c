#pragma once
// Three-key triple DES (encipher K1, decipher K2, encipher K3) in ECB mode over the engine's DES.
#include <cstdint>

#include "engine/des.h"

// Three DES schedules K1, K2, K3.
struct TripleDesKey {
    DesKeySchedule k1;
    DesKeySchedule k2;
    DesKeySchedule k3;
};

// A triple key from three 56-bit keys packed into 7 bytes each.
TripleDesKey MakeTripleDesKey(const uint8_t k1[kDesKeyBytes], const uint8_t k2[kDesKeyBytes],
                              const uint8_t k3[kDesKeyBytes]);

// Enciphers *length bytes in place, 8 at a time; the last block is padded with zero bytes, so the
// buffer must hold *length rounded up to a multiple of 8. *length becomes that rounded length.
void TripleDesEncrypt(const TripleDesKey& key, uint8_t* buffer, uint32_t* length);
// The inverse, with the same rounding: the last block is read whole from the buffer.
void TripleDesDecrypt(const TripleDesKey& key, uint8_t* buffer, uint32_t* length);

// Rounds a length up to a whole number of cipher blocks.
inline uint32_t RoundUpToBlock(uint32_t length) { return (length + 7u) & ~7u; }
