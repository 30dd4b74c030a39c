#pragma once
// The cipher service that the engine library exports to the main program, which protects stored
// credentials with it. Records enciphered with one key can be read back only with the same key.
#include <cstdint>

#ifndef VELMO_EXPORT
#define VELMO_EXPORT __attribute__((visibility("default")))
#endif

// The key of the crypt service unless the settings hold another one.
inline constexpr char kDefaultCryptKey[] = "Rb8KwTq3Yd2N";

class ICryptService {
public:
    virtual ~ICryptService() = default;
    // Enciphers the buffer in place with the service's triple key, 8 bytes at a time. The last block
    // is padded with zero bytes, so the buffer must hold length rounded up to a multiple of 8.
    [[nodiscard]] virtual bool Encrypt(uint8_t* buffer, uint32_t length) = 0;
    // The inverse, with the same rounding: the buffer holds the whole last cipher block.
    [[nodiscard]] virtual bool Decrypt(uint8_t* buffer, uint32_t length) = 0;
    // The 32-bit wrapping sum of the buffer's little-endian 16-bit words, plus the last byte when
    // the length is odd.
    virtual int Checksum(const uint8_t* buffer, uint32_t length) = 0;

    // A service keyed with the given zero-terminated key text, or with kDefaultCryptKey when key is
    // null. Null only when memory is exhausted.
    VELMO_EXPORT static ICryptService* CreateCryptService(const char* key = nullptr);
};

// What CreateCryptService does; the library's export calls it.
ICryptService* NewCryptService(const char* key);
