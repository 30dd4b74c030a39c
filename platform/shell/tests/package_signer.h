/*
 * Holds one key pair and builds packages with it. SignedPackage signs the content and passes the
 * result to Package, which appends it with the trailer. Package needs no key and takes any
 * signature bytes, so a test can also build a package with an empty one. When signing fails, Sign
 * returns an empty signature.
 */
#pragma once
// Makes publisher keys and signed packages for the tests of the installer check.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::test {

class PackageSigner {
public:
    // "ED25519" or "EC" (P-256).
    explicit PackageSigner(const char* type = "ED25519")
        : key_(std::string(type) == "EC" ? EVP_EC_gen("P-256") : EVP_PKEY_Q_keygen(nullptr, nullptr, type)) {}
    ~PackageSigner() { EVP_PKEY_free(key_); }
    // A copy would free the same key twice.
    PackageSigner(const PackageSigner&) = delete;
    PackageSigner& operator=(const PackageSigner&) = delete;

    std::string PublicKeyPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key_);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The BIO owns this memory, so the text is copied out before BIO_free.
        std::string pem(data, size_t(size));
        BIO_free(bio);
        return pem;
    }
    std::vector<uint8_t> Sign(const std::vector<uint8_t>& content) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 does its own hashing and must be given no digest; the EC key signs a SHA-256
        // hash.
        const EVP_MD* digest = EVP_PKEY_get_id(key_) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
        size_t size = 0;
        std::vector<uint8_t> signature;
        // The call with a null buffer only asks for the largest size. The second call writes the
        // signature and sets its real size, which can be smaller for EC keys.
        if (EVP_DigestSignInit(ctx, nullptr, digest, nullptr, key_) == 1 &&
            EVP_DigestSign(ctx, nullptr, &size, content.data(), content.size()) == 1) {
            signature.resize(size);
            if (EVP_DigestSign(ctx, signature.data(), &size, content.data(), content.size()) == 1)
                signature.resize(size);
            else
                signature.clear();
        }
        EVP_MD_CTX_free(ctx);
        return signature;
    }
    // content | signature | u32 LE signature length | "VSIG"
    static std::vector<uint8_t> Package(const std::vector<uint8_t>& content, const std::vector<uint8_t>& signature) {
        std::vector<uint8_t> out = content;
        out.insert(out.end(), signature.begin(), signature.end());
        const uint32_t n = uint32_t(signature.size());
        // Lowest byte first: a length of 64 is written as 40 00 00 00 in hex.
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
        for (char c : {'V', 'S', 'I', 'G'}) out.push_back(uint8_t(c));
        return out;
    }
    std::vector<uint8_t> SignedPackage(const std::vector<uint8_t>& content) const {
        return Package(content, Sign(content));
    }

private:
    EVP_PKEY* key_;
};

}  // namespace velmo::test
