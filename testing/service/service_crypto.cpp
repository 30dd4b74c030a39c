#include "testing/service/service_crypto.h"

#include <openssl/des.h>
#include <openssl/md5.h>

#include <cstring>

#include "testing/service/server_keys.h"

namespace velmo::service {

namespace {

// FIPS 46-3 tables, 1-based bit positions.
constexpr int kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                         14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                         27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
constexpr int kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                          35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                          46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Bits of a FIPS-numbered block (bit 1 = most significant bit of byte 0).
bool FipsBit(const uint8_t* bytes, int pos) { return (bytes[(pos - 1) / 8] >> (7 - (pos - 1) % 8)) & 1; }
void SetFipsBit(uint8_t* bytes, int pos, bool v) {
    if (v) bytes[(pos - 1) / 8] |= static_cast<uint8_t>(1 << (7 - (pos - 1) % 8));
}
// Bits of a variant-numbered block (bit 0 = least significant bit of byte 0).
bool VarBit(const uint8_t* bytes, int i) { return (bytes[i / 8] >> (i % 8)) & 1; }
void SetVarBit(uint8_t* bytes, int i, bool v) {
    if (v) bytes[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
}

// The variant skips IP, FP and PC-1 and numbers bits from the least significant end. Standard DES
// computes FP(rounds(IP(y))); with y = FP(v) that is FP(rounds(v)), so rounds(v) = IP(DES(FP(v))).
void ToStandardKey(const Key56& key, DES_cblock& out) {
    std::memset(out, 0, sizeof(out));
    for (int i = 0; i < 56; ++i) SetFipsBit(out, kPC1[i], VarBit(key.data(), i));
}

}  // namespace

void VariantDesBlock(const Key56& key, uint8_t block[8], bool encrypt) {
    DES_cblock k;
    ToStandardKey(key, k);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&k, &schedule);

    // v in FIPS numbering: FIPS bit p+1 carries variant bit p. y = FP(v), i.e. IP(y) = v.
    uint8_t v[8] = {};
    for (int p = 0; p < 64; ++p) SetFipsBit(v, p + 1, VarBit(block, p));
    DES_cblock y = {};
    for (int p = 1; p <= 64; ++p) SetFipsBit(y, kIP[p - 1], FipsBit(v, p));
    DES_cblock z;
    DES_ecb_encrypt(&y, &z, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
    uint8_t r[8] = {};
    for (int p = 1; p <= 64; ++p) SetFipsBit(r, p, FipsBit(z, kIP[p - 1]));
    std::memset(block, 0, 8);
    for (int p = 0; p < 64; ++p) SetVarBit(block, p, FipsBit(r, p + 1));
}

Digest Md5(const std::vector<uint8_t>& data) {
    Digest d;
    MD5(data.data(), data.size(), d.data());
    return d;
}

TripleKey TripleKey::Derive(std::string_view keyText) {
    TripleKey key;
    uint8_t w[8] = {};
    for (int k = 0; k < 3; ++k) {
        size_t pos = 0;
        for (int step = 0; step < 6; ++step) {
            for (int j = 0; j < 8; ++j) {
                const uint8_t c = pos < keyText.size() ? static_cast<uint8_t>(keyText[pos]) : 0;
                for (int t = 0; t < 8; ++t) {
                    if ((c >> (7 - t)) & 1) w[j] ^= static_cast<uint8_t>(1 << t);
                }
                if (c != 0) ++pos;
            }
            VariantDesBlock(ServerFoldKey(k, step), w, true);
        }
        std::memcpy(key.keys_[k].data(), w, 7);
    }
    return key;
}

void TripleKey::Encrypt(std::vector<uint8_t>& data) const {
    data.resize((data.size() + 7) / 8 * 8, 0);
    for (size_t i = 0; i < data.size(); i += 8) {
        VariantDesBlock(keys_[0], &data[i], true);
        VariantDesBlock(keys_[1], &data[i], false);
        VariantDesBlock(keys_[2], &data[i], true);
    }
}

void TripleKey::Decrypt(std::vector<uint8_t>& data) const {
    data.resize((data.size() + 7) / 8 * 8, 0);
    for (size_t i = 0; i < data.size(); i += 8) {
        VariantDesBlock(keys_[2], &data[i], false);
        VariantDesBlock(keys_[1], &data[i], true);
        VariantDesBlock(keys_[0], &data[i], false);
    }
}

}  // namespace velmo::service
