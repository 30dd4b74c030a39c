// MD5 against the RFC 1321 test suite and OpenSSL.
#include "engine/md5.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/tests/reference_cipher.h"
#include "engine/tests/test_bytes.h"

namespace {

// Splits data into updates of at most chunk bytes, the last one shorter, so a test chooses where
// the calls cut the input. chunk must not be 0, or the loop would never advance. Empty data makes
// no update at all, and the result then comes from init and final alone. Returns the 16 raw bytes,
// not hex.
std::string Digest(std::string_view data, size_t chunk) {
    Md5Context context;
    Md5Init(context);
    for (size_t offset = 0; offset < data.size(); offset += chunk)
        Md5Update(context, data.data() + offset, std::min(chunk, data.size() - offset));
    uint8_t digest[kMd5DigestSize];
    Md5Final(digest, context);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

TEST(Md5Test, Rfc1321Suite) {
    struct Case {
        const char* input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Fed whole and in pieces that cross the 64-byte block boundaries.
        for (size_t chunk : {size_t(1000), size_t(1), size_t(7), size_t(63)})
            EXPECT_EQ(testbytes::ToHex(Digest(c.input, chunk)), testbytes::ToHex(testbytes::FromHex(c.digest)));
    }
}

TEST(Md5Test, AgreesWithOpenSslAroundThePaddingBoundary) {
    // The fixed seed gives the same bytes on each run, so a failing size can be repeated.
    std::mt19937 random(3);
    // Padding adds one byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block, while 56
    // needs a second. 119 and 120 are the same border one block later.
    for (size_t size : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 100000u}) {
        std::string data(size, '\0');
        for (char& c : data) c = static_cast<char>(random());
        EXPECT_EQ(Digest(data, 13), ref::Md5(data)) << size;
    }
}

TEST(Md5Test, FinalClearsTheContext) {
    Md5Context context;
    Md5Init(context);
    Md5Update(context, "secret", 6);
    uint8_t digest[kMd5DigestSize];
    Md5Final(digest, context);
    // Looks at the raw bytes of the whole object, so no field can be missed.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&context);
    for (size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

}  // namespace
