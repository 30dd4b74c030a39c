/*
 * Enciphers or deciphers a buffer in place with three DES key schedules, one 8-byte block at a
 * time and with no chaining, so each block depends only on its own bytes and the keys.
 */
#include "engine/triple_des.h"

#include <cstring>

namespace {

void CryptBuffer(const TripleDesKey& key, uint8_t* buffer, uint32_t* length, bool decrypt) {
    const uint32_t total = *length;
    for (uint32_t offset = 0; offset < total; offset += 8) {
        // Take the block's bytes (clearing them). Enciphering pads a short last block with zeros;
        // deciphering reads it whole, since it holds the cipher bytes of that padding.
        uint8_t block[8] = {};
        // Enciphering 13 bytes takes 8 at offset 0 and 5 at offset 8.
        const uint32_t take = decrypt || total - offset >= 8 ? 8 : total - offset;
        std::memcpy(block, buffer + offset, take);
        std::memset(buffer + offset, 0, take);
        if (decrypt) {
            // Undoes the enciphering passes last first, each with its direction flag flipped.
            DesCryptBlock(key.k3, block, true);
            DesCryptBlock(key.k2, block, false);
            DesCryptBlock(key.k1, block, true);
        } else {
            DesCryptBlock(key.k1, block, false);
            DesCryptBlock(key.k2, block, true);
            DesCryptBlock(key.k3, block, false);
        }
        // Writes a whole block even after a short take, so 13 bytes need room for 16.
        std::memcpy(buffer + offset, block, 8);
    }
    *length = RoundUpToBlock(total);
}

}  // namespace

TripleDesKey MakeTripleDesKey(const uint8_t k1[kDesKeyBytes], const uint8_t k2[kDesKeyBytes],
                              const uint8_t k3[kDesKeyBytes]) {
    TripleDesKey key;
    DesMakeScheduleFromBytes(k1, key.k1);
    DesMakeScheduleFromBytes(k2, key.k2);
    DesMakeScheduleFromBytes(k3, key.k3);
    return key;
}

void TripleDesEncrypt(const TripleDesKey& key, uint8_t* buffer, uint32_t* length) {
    CryptBuffer(key, buffer, length, false);
}

// Padding zeros stay in the output, so the caller must know the original length.
void TripleDesDecrypt(const TripleDesKey& key, uint8_t* buffer, uint32_t* length) {
    CryptBuffer(key, buffer, length, true);
}
