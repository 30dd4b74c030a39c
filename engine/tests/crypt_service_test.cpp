// The triple-key set-up and the crypt service that protects stored credentials.
#include "engine/crypt_service.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/key_setup.h"
#include "engine/tests/reference_cipher.h"
#include "engine/tests/test_bytes.h"

using testbytes::Data;
using testbytes::ToHex;

namespace {

// Not a multiple of the 8-byte block: five full blocks and 4 bytes over, so each use also covers
// the padding, 44 bytes becoming 48.
const std::string kSample = "The quick brown fox jumps over the lazy dog!";  // 44 bytes

// Returns the whole padded ciphertext. The buffer grows before the call because encryption works
// in place and fills the last block.
std::string EncryptWith(const TripleDesKey& key, std::string text) {
    uint32_t length = static_cast<uint32_t>(text.size());
    text.resize(RoundUpToBlock(length), '\0');
    TripleDesEncrypt(key, Data(text), &length);
    return text;
}

std::string ReferenceEncrypt(std::string_view keyText, std::string text) {
    // Three keys of 7 bytes, the 56 bits that DES uses of each key.
    uint8_t keys[3][7];
    ref::DeriveKeys(keyText, keys);
    const size_t length = text.size();
    text.resize(RoundUpToBlock(static_cast<uint32_t>(length)), '\0');
    ref::TripleDesCrypt(keys, Data(text), length, false);
    return text;
}

TEST(KeySetupTest, MatchesTheReferenceFold) {
    // Keys are compared through their ciphertext. The lengths lie on both sides of the 8-byte
    // block and beyond the 48 characters that count; the last text has a byte above 0x7F, which is
    // negative where char is signed.
    const std::string keyTexts[] = {
        kDefaultCryptKey, "", "a", "abcdefgh", "abcdefghi", std::string(16, 'p'), std::string(60, 'z'), "p\xE4sswort"};
    for (const std::string& keyText : keyTexts) {
        SCOPED_TRACE(keyText);
        EXPECT_EQ(ToHex(EncryptWith(DeriveTripleDesKeys(keyText), kSample)), ToHex(ReferenceEncrypt(keyText, kSample)));
    }
}

TEST(KeySetupTest, KeyTextEndsAtZeroAndAfter48Characters) {
    auto same = [](std::string_view a, std::string_view b) {
        return EncryptWith(DeriveTripleDesKeys(a), kSample) == EncryptWith(DeriveTripleDesKeys(b), kSample);
    };
    // The explicit length of 12 keeps the zeros inside the view; built from the bare literal, it
    // would end at the first one.
    EXPECT_TRUE(same("abcdefgh", std::string_view("abcdefgh\0\0\0\0", 12)));
    EXPECT_TRUE(same("abcdefgh", std::string_view("abcdefgh\0xyz", 12)));
    const std::string prefix(48, 'k');
    EXPECT_TRUE(same(prefix + "first", prefix + "second"));
    // The difference sits in the 48th character, the last that counts.
    EXPECT_FALSE(same(prefix.substr(0, 47) + "a", prefix.substr(0, 47) + "b"));
    // 'h' and 'i' differ only in their lowest bit, so a set-up that dropped that bit as DES parity
    // would take these texts for the same key.
    EXPECT_FALSE(same("abcdefgh", "abcdefgi"));
}

TEST(CryptServiceTest, EncryptsWithTheDefaultKeyUnlessGivenOne) {
    std::unique_ptr<ICryptService> byDefault(NewCryptService(nullptr));
    std::unique_ptr<ICryptService> explicitDefault(NewCryptService("Rb8KwTq3Yd2N"));
    std::unique_ptr<ICryptService> other(NewCryptService("another key"));
    ASSERT_TRUE(byDefault && explicitDefault && other);

    // Four bytes of room behind the 44, as Encrypt writes the full 48 in place.
    std::string a = kSample + std::string(4, '\0'), b = a, c = a;
    EXPECT_TRUE(byDefault->Encrypt(Data(a), 44));
    EXPECT_TRUE(explicitDefault->Encrypt(Data(b), 44));
    EXPECT_TRUE(other->Encrypt(Data(c), 44));
    EXPECT_EQ(ToHex(a), ToHex(ReferenceEncrypt(kDefaultCryptKey, kSample)));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    EXPECT_TRUE(byDefault->Decrypt(Data(a), 44));
    EXPECT_EQ(a, kSample + std::string(4, '\0'));
}

TEST(CryptServiceTest, PadsTheLastBlockOnly) {
    std::unique_ptr<ICryptService> service(NewCryptService(nullptr));
    // 5 bytes touch 8; the byte behind them stays.
    std::string buffer = "hello" + std::string(3, '\x5A') + "!";
    service->Encrypt(Data(buffer), 5);
    EXPECT_EQ(buffer[8], '!');
    // Shows that the rest of the block was written too; the decryption below shows that it was
    // zeroed first, as 0x5A does not come back.
    EXPECT_NE(buffer.substr(5, 3), std::string(3, '\x5A'));
    service->Decrypt(Data(buffer), 5);
    EXPECT_EQ(buffer, std::string("hello\0\0\0!", 9));

    // 0 bytes change nothing.
    std::string untouched = "abcdefgh";
    service->Encrypt(Data(untouched), 0);
    EXPECT_EQ(untouched, "abcdefgh");
}

TEST(CryptServiceTest, ChecksumSumsLittleEndianWords) {
    std::unique_ptr<ICryptService> service(NewCryptService(nullptr));
    struct Case {
        std::string bytes;
        // Compared as an int, so 0xFFFF has to come back as 65535 and not as -1.
        int sum;
    };
    // An odd last byte counts as the low half of a word: 01 02 03 gives 0x0201 + 0x0003 = 0x0204.
    // The sum is kept to 16 bits, where 0xFFFF equals -1, so 65538 such words give -65538, which
    // is -2 or 0xFFFE. Adding the carries back in would give 0xFFFF instead.
    const Case cases[] = {
        {"", 0},
        {"\x01\x02\x03", 0x0204},
        {"\x01\x02\x03\x04", 0x0201 + 0x0403},
        {std::string(2, '\xFF'), 0xFFFF},
        {std::string(131076, '\xFF'), 0xFFFE},  // 65538 words of 0xFFFF: the sum wraps
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            service->Checksum(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size())),
            c.sum)
            << c.bytes.size();
}

}  // namespace
