// The engine's DES variant and triple DES against the standard DES (known answers and OpenSSL).
#include "engine/des.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/tests/reference_cipher.h"
#include "engine/tests/test_bytes.h"
#include "engine/triple_des.h"

using testbytes::FromHex;
using testbytes::ToHex;

namespace {

// Checks the engine's block cipher against fixed standard vectors, then against a reference on
// pseudo-random input, and last checks how the triple cipher chains keys and handles lengths. The
// fixed vectors are in standard bit order, so key and block pass through converters before the
// engine sees them and the result is converted back for comparison. The random tests hand the same
// engine-order bytes to both implementations and need no conversion. A schedule is built from the
// key first, and blocks are then transformed in place.
DesKeySchedule ScheduleFromStandardKey(const std::string& standardKey) {
    // The standard key's 8 bytes carry 56 key bits plus 8 parity bits; PC-1 drops the parity, so 7
    // bytes are enough.
    uint8_t key[7];
    ref::StandardKeyToEngineKey(reinterpret_cast<const uint8_t*>(standardKey.data()), key);
    DesKeySchedule schedule;
    DesMakeScheduleFromBytes(key, schedule);
    return schedule;
}

// Known answers of the standard DES (key, plaintext, ciphertext), seen through the bit-order
// adapter: the engine enciphers IP(P) under PC-1(K) into IP(C).
TEST(DesTest, MatchesStandardKnownAnswers) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},  // variable plaintext
        {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
        {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},  // variable key
        {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
        {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},  // permutation operation
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},  // substitution tables
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const DesKeySchedule schedule = ScheduleFromStandardKey(FromHex(c.key));
        const std::string plain = FromHex(c.plain);
        uint8_t block[8];
        ref::StandardBlockToEngine(reinterpret_cast<const uint8_t*>(plain.data()), block);

        DesCryptBlock(schedule, block, false);
        uint8_t standard[8];
        ref::EngineBlockToStandard(block, standard);
        // The expected value goes through FromHex and ToHex too, so both sides have the same hex
        // formatting.
        EXPECT_EQ(ToHex(std::string_view(reinterpret_cast<char*>(standard), 8)), ToHex(FromHex(c.cipher)));

        // The block still holds the engine-order ciphertext, because the conversion above wrote to
        // a separate array. The same schedule serves both directions; only the flag differs.
        DesCryptBlock(schedule, block, true);
        ref::EngineBlockToStandard(block, standard);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(standard), 8), plain);
    }
}

TEST(DesTest, AgreesWithOpenSslOnRandomKeysAndBlocks) {
    // The fixed seed makes each run produce the same cases, so the index in a failure message
    // identifies a repeatable input.
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        uint8_t key[7], block[8], expected[8];
        for (uint8_t& b : key) b = static_cast<uint8_t>(random());
        for (uint8_t& b : block) b = static_cast<uint8_t>(random());
        // Even cases encrypt and odd ones decrypt, 150 each. Any 8 bytes are a valid ciphertext
        // block, so decryption needs no prior encryption.
        const bool decrypt = i % 2 == 1;
        std::memcpy(expected, block, 8);
        ref::DesCrypt(key, expected, decrypt);

        DesKeySchedule schedule;
        DesMakeScheduleFromBytes(key, schedule);
        DesCryptBlock(schedule, block, decrypt);
        ASSERT_EQ(0, std::memcmp(block, expected, 8)) << "case " << i;
    }
}

TEST(TripleDesTest, AgreesWithOpenSslAndRoundTrips) {
    std::mt19937 random(11);
    uint8_t keys[3][7];
    for (auto& key : keys)
        for (uint8_t& b : key) b = static_cast<uint8_t>(random());
    const TripleDesKey tripleKey = MakeTripleDesKey(keys[0], keys[1], keys[2]);

    std::string plain(37, '\0');
    for (char& c : plain) c = static_cast<char>(random());
    std::string ours = plain + std::string(3, '\0');  // room for the padding
    std::string theirs = ours;
    uint32_t length = 37;
    TripleDesEncrypt(tripleKey, testbytes::Data(ours), &length);
    EXPECT_EQ(length, 40u);
    ref::TripleDesCrypt(keys, testbytes::Data(theirs), 37, false);
    EXPECT_EQ(ToHex(ours), ToHex(theirs));

    TripleDesDecrypt(tripleKey, testbytes::Data(ours), &length);
    EXPECT_EQ(length, 40u);
    EXPECT_EQ(ours, plain + std::string(3, '\0'));
}

TEST(TripleDesTest, ThreeEqualKeysGiveSingleDes) {
    const uint8_t key[7] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A};
    // With equal keys the middle decryption cancels the first encryption, leaving one single DES
    // encryption.
    const TripleDesKey tripleKey = MakeTripleDesKey(key, key, key);
    DesKeySchedule single;
    DesMakeScheduleFromBytes(key, single);

    std::string buffer = FromHex("0011223344556677 8899AABBCCDDEEFF 0123456789ABCDEF");
    std::string expected = buffer;
    for (size_t offset = 0; offset < expected.size(); offset += 8)
        DesCryptBlock(single, testbytes::Data(expected) + offset, false);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    TripleDesEncrypt(tripleKey, testbytes::Data(buffer), &length);
    EXPECT_EQ(ToHex(buffer), ToHex(expected));
}

TEST(TripleDesTest, LengthRoundingAndEcbBlocks) {
    const uint8_t key[7] = {1, 2, 3, 4, 5, 6, 7};
    const TripleDesKey tripleKey = MakeTripleDesKey(key, key, key);

    // Nothing to do for 0 bytes.
    std::string guard = "\xAA";
    // The buffer holds one byte, so processing even one block would run past it.
    uint32_t length = 0;
    TripleDesEncrypt(tripleKey, testbytes::Data(guard), &length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(guard, "\xAA");

    // Identical blocks give identical cipher blocks; every block is independent.
    std::string blocks(16, 'x');
    length = 16;
    TripleDesEncrypt(tripleKey, testbytes::Data(blocks), &length);
    EXPECT_EQ(blocks.substr(0, 8), blocks.substr(8, 8));
    // Without this check, a buffer left unencrypted would also pass the equality test above.
    EXPECT_NE(blocks.substr(0, 8), std::string(8, 'x'));
}

}  // namespace
