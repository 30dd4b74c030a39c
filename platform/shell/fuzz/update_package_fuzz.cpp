// The update package check on any file: a package is installed only when its signature is the
// publisher's over exactly the content handed on. The input is checked as it is, and signed with
// the target's own key and then changed at a place the input chooses.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/device_path.h"
#include "platform/shell/installer.h"
#include "testing/support/temp_root.h"

namespace {

struct Publisher {
    Publisher() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        pem.assign(data, size_t(size));
        BIO_free(bio);
    }
    std::vector<uint8_t> Sign(const std::vector<uint8_t>& content) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t size = 0;
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, nullptr, &size, content.data(), content.size());
        std::vector<uint8_t> signature(size);
        EVP_DigestSign(ctx, signature.data(), &size, content.data(), content.size());
        EVP_MD_CTX_free(ctx);
        std::vector<uint8_t> package = content;
        package.insert(package.end(), signature.begin(), signature.end());
        for (int i = 0; i < 4; ++i) package.push_back(uint8_t(size >> (8 * i)));
        package.insert(package.end(), {'V', 'S', 'I', 'G'});
        return package;
    }
    EVP_PKEY* key;
    std::string pem;
};

const WString kPath = u"\\Temp\\velmo.cab";

plat::shell::PackageCheck Check(const std::vector<uint8_t>& file, const std::string& pem,
                                std::vector<uint8_t>& content) {
    std::ofstream(plat::fs::ToRealPath(kPath), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return plat::shell::ReadSignedPackage(kPath, pem, content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static velmo::test::TempRoot root;
    static const bool made = std::filesystem::create_directories(plat::fs::ToRealPath(u"\\Temp"));
    static const Publisher publisher;
    (void)made;
    if (size < 3 || size > 1u << 16) return 0;
    const uint8_t mode = data[0];
    const size_t at = size_t(data[1]) << 8 | data[2];
    const std::vector<uint8_t> input(data + 3, data + size);
    std::vector<uint8_t> content;
    if (mode % 3 == 0) {
        // Whatever the file holds, only the publisher's signature passes.
        if (Check(input, publisher.pem, content) == plat::shell::PackageCheck::Ok) __builtin_trap();
    } else if (mode % 3 == 1) {
        // Signed: it passes, with exactly its content; any byte changed: it fails.
        std::vector<uint8_t> package = publisher.Sign(input);
        if (Check(package, publisher.pem, content) != plat::shell::PackageCheck::Ok || content != input)
            __builtin_trap();
        package[at % package.size()] ^= 0x5A;
        content.clear();
        if (Check(package, publisher.pem, content) == plat::shell::PackageCheck::Ok) __builtin_trap();
    } else {
        // The publisher key comes from a stored setting: any text there is read without harm.
        const std::string pem(input.begin(), input.end());
        if (Check(publisher.Sign(input), pem, content) == plat::shell::PackageCheck::Ok && content != input)
            __builtin_trap();
    }
    return 0;
}
