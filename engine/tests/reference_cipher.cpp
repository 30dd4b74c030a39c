/*
 * Computes the engine's ciphers by converting keys and blocks to the standard bit order, running
 * OpenSSL's DES and converting the result back. TripleDesCrypt chains three such DES runs for each
 * block, and DeriveKeys folds a key text into the three keys it takes. The bit helpers and the two
 * tables carry all conversions, so an error there would affect every result.
 */
#define OPENSSL_SUPPRESS_DEPRECATED  // single DES is only in the deprecated low-level API
#include "engine/tests/reference_cipher.h"

#include <openssl/des.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "testing/service/server_keys.h"

namespace ref {
namespace {

// Engine bit i is standard bit kIp[i]. For i = 0 that is bit 58, which is mask 0x40 of byte 7.
constexpr uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                             14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                             27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

// Engine key bit j is standard key bit kPc1[j]. Bits 8, 16 and so on up to 64 do not occur, as
// they are the parity bits.
constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Standard order: bit 1 is the most significant bit of byte 0.
int StandardBit(const uint8_t* bytes, int number) { return (bytes[(number - 1) / 8] >> (7 - (number - 1) % 8)) & 1; }
// Only sets bits and never clears them, so the target must start as zeros.
void SetStandardBit(uint8_t* bytes, int number, int value) {
    if (value) bytes[(number - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((number - 1) % 8));
}
// Engine order: bit i is bit i % 8 (least significant first) of byte i / 8.
int EngineBit(const uint8_t* bytes, int index) { return (bytes[index / 8] >> (index % 8)) & 1; }
// Needs a zeroed target too, as it only sets bits.
void SetEngineBit(uint8_t* bytes, int index, int value) {
    if (value) bytes[index / 8] |= static_cast<uint8_t>(1 << (index % 8));
}

// The parity bits stay zero, so the result is in general not a key of correct parity.
void EngineKeyToStandard(const uint8_t engineKey[7], DES_cblock& standard) {
    std::memset(standard, 0, 8);
    for (int j = 0; j < 56; ++j) SetStandardBit(standard, kPc1[j], EngineBit(engineKey, j));
}

}  // namespace

void StandardKeyToEngineKey(const uint8_t standardKey[8], uint8_t engineKey[7]) {
    std::memset(engineKey, 0, 7);
    for (int j = 0; j < 56; ++j) SetEngineBit(engineKey, j, StandardBit(standardKey, kPc1[j]));
}

// Collects the result in a local buffer, so input and output may be the same array.
void StandardBlockToEngine(const uint8_t standard[8], uint8_t engine[8]) {
    uint8_t out[8] = {};
    for (int i = 0; i < 64; ++i) SetEngineBit(out, i, StandardBit(standard, kIp[i]));
    std::memcpy(engine, out, 8);
}

// Undoes StandardBlockToEngine with the same table by swapping the index read with the index
// written.
void EngineBlockToStandard(const uint8_t engine[8], uint8_t standard[8]) {
    uint8_t out[8] = {};
    for (int i = 0; i < 64; ++i) SetStandardBit(out, kIp[i], EngineBit(engine, i));
    std::memcpy(standard, out, 8);
}

// Works in place on one 8-byte block in engine order.
void DesCrypt(const uint8_t engineKey[7], uint8_t block[8], bool decrypt) {
    DES_cblock key;
    EngineKeyToStandard(engineKey, key);
    DES_key_schedule schedule;
    // The unchecked call is needed because the rebuilt key has no parity bits, which a checking
    // call would reject.
    DES_set_key_unchecked(&key, &schedule);
    DES_cblock in, out;
    EngineBlockToStandard(block, in);
    DES_ecb_encrypt(&in, &out, &schedule, decrypt ? DES_DECRYPT : DES_ENCRYPT);
    StandardBlockToEngine(out, block);
}

void TripleDesCrypt(const uint8_t keys[3][7], uint8_t* buffer, size_t length, bool decrypt) {
    for (size_t offset = 0; offset < length; offset += 8) {
        uint8_t block[8] = {};
        // A short last block is filled with zeros: with length 13 the second round copies 5 bytes,
        // yet 8 are written back, up to byte 16.
        std::memcpy(block, buffer + offset, std::min<size_t>(8, length - offset));
        if (decrypt) {
            // Undoes the encryption from its last step, so the keys run in reverse and the middle
            // step encrypts.
            DesCrypt(keys[2], block, true);
            DesCrypt(keys[1], block, false);
            DesCrypt(keys[0], block, true);
        } else {
            DesCrypt(keys[0], block, false);
            DesCrypt(keys[1], block, true);
            DesCrypt(keys[2], block, false);
        }
        std::memcpy(buffer + offset, block, 8);
    }
}

void DeriveKeys(std::string_view keyText, uint8_t keys[3][7]) {
    // Without a zero find returns npos, and the minimum then takes the whole text.
    std::string text(keyText.substr(0, std::min(keyText.find('\0'), keyText.size())));
    text.resize(48, '\0');  // beyond the text (and beyond 48 characters) zeros are folded
    // Not reset between keys, so the second and third keys also depend on all the folding before
    // them.
    uint8_t work[8] = {};
    for (int k = 0; k < 3; ++k) {
        for (int step = 0; step < 6; ++step) {
            // Engine bit 8j + t takes bit 7 - t of the character: the character reversed.
            for (int j = 0; j < 8; ++j) {
                const uint8_t c = static_cast<uint8_t>(text[8 * step + j]);
                uint8_t reversed = 0;
                // For example 'A', 0x41, becomes 0x82.
                for (int t = 0; t < 8; ++t) reversed |= static_cast<uint8_t>(((c >> (7 - t)) & 1) << t);
                work[j] ^= reversed;
            }
            // Each of the three keys folds the same 48 characters in six steps of eight, with a
            // different fold key each time.
            DesCrypt(velmo::service::ServerFoldKey(k, step).data(), work, false);
        }
        // A key takes seven of the eight bytes; the eighth still feeds the next key.
        std::memcpy(keys[k], work, 7);
    }
}

std::string Md5(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    // The raw 16 digest bytes, not hex, as the records embed them directly.
    return std::string(reinterpret_cast<char*>(digest), size);
}

}  // namespace ref
