#pragma once
// Reference implementations for the engine's cipher tests, built on OpenSSL's standard DES and MD5
// and on the standard DES bit order. They share no code with the engine.
//
// The engine's DES works on the standard DES rounds without the initial and final permutations,
// with the 56 key bits entering after PC-1 and data bits least significant first in each byte. So:
//   engine(k56, x) = IP(DES_K(IP^-1(x'))), x' = x read in standard bit order, PC-1(K) = k56.
#include <cstdint>
#include <string>
#include <string_view>

namespace ref {

// A standard 64-bit DES key (parity bits ignored) as the engine's 7-byte 56-bit key: PC-1(K).
void StandardKeyToEngineKey(const uint8_t standardKey[8], uint8_t engineKey[7]);
// A standard block as the engine sees it after the initial permutation, and back.
void StandardBlockToEngine(const uint8_t standard[8], uint8_t engine[8]);
void EngineBlockToStandard(const uint8_t engine[8], uint8_t standard[8]);

// The engine's single DES computed with OpenSSL through the bit-order adapter.
void DesCrypt(const uint8_t engineKey[7], uint8_t block[8], bool decrypt);
// Triple DES EDE, ECB, zero padding to 8 (the buffer must hold the rounded length).
void TripleDesCrypt(const uint8_t keys[3][7], uint8_t* buffer, size_t length, bool decrypt);
// The triple-key set-up with the server's 18 fold keys, read as the key text up to a zero, 48 at most.
void DeriveKeys(std::string_view keyText, uint8_t keys[3][7]);

// MD5 of a byte string.
std::string Md5(std::string_view data);

}  // namespace ref
