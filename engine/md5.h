#pragma once
// MD5 message digest (RFC 1321).
#include <cstddef>
#include <cstdint>

inline constexpr size_t kMd5DigestSize = 16;

struct Md5Context {
    uint32_t state[4];
    uint32_t count[2];  // bits processed, low word first
    uint8_t buffer[64];
};

// Sets the context to the initial state with a count of 0.
void Md5Init(Md5Context& context);
void Md5Update(Md5Context& context, const void* data, size_t length);
// Appends the padding and the bit count, writes the digest and clears the whole context.
void Md5Final(uint8_t digest[kMd5DigestSize], Md5Context& context);
