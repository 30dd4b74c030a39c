#pragma once
// The service's side of the session cipher: the DES variant, three-key triple DES and the key
// set-up, built on OpenSSL's DES and MD5 so that a mistake in the client's own cipher shows.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmo::service {

using Digest = std::array<uint8_t, 16>;
using Key56 = std::array<uint8_t, 7>;  // key bits 0..55, least significant bit of each byte first

Digest Md5(const std::vector<uint8_t>& data);

class TripleKey {
public:
    // The key set-up over a text key read up to its first zero byte (at most 48 characters).
    static TripleKey Derive(std::string_view keyText);

    // Enciphers or deciphers in place; the buffer is zero-padded to a multiple of 8 first.
    void Encrypt(std::vector<uint8_t>& data) const;
    void Decrypt(std::vector<uint8_t>& data) const;

private:
    std::array<Key56, 3> keys_{};
};

// One block of the DES variant under a 56-bit key (exposed for the service's own tests).
void VariantDesBlock(const Key56& key, uint8_t block[8], bool encrypt);

}  // namespace velmo::service
