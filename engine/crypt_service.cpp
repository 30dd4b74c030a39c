/*
 * Encrypts and decrypts caller buffers in place with Triple DES and computes a simple sum over
 * them. The keys are derived once from a text key at construction and reused by every call.
 */
#include "engine/crypt_service.h"

#include <new>
#include <string_view>

#include "engine/key_setup.h"
#include "engine/triple_des.h"

namespace {

class CCryptService : public ICryptService {
public:
    explicit CCryptService(std::string_view key) : key_(DeriveTripleDesKeys(key)) {}

    bool Encrypt(uint8_t* buffer, uint32_t length) override {
        TripleDesEncrypt(key_, buffer, &length);
        return true;
    }

    bool Decrypt(uint8_t* buffer, uint32_t length) override {
        TripleDesDecrypt(key_, buffer, &length);
        return true;
    }

    int Checksum(const uint8_t* buffer, uint32_t length) override {
        uint32_t sum = 0;
        // Adds 16-bit little-endian words; an odd last byte is added alone. Bytes 1, 2, 3 give
        // 0x0201 + 3 = 516.
        for (uint32_t i = 0; i + 1 < length; i += 2) sum += uint32_t(buffer[i]) | uint32_t(buffer[i + 1]) << 8;
        if (length % 2 != 0) sum += buffer[length - 1];
        return static_cast<int>(sum);
    }

private:
    TripleDesKey key_;
};

}  // namespace

ICryptService* NewCryptService(const char* key) {
    // Returns null when memory runs out.
    return new (std::nothrow) CCryptService(key != nullptr ? key : kDefaultCryptKey);
}
