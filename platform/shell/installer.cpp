/*
 * Checks a signed package against a publisher's key and writes content into the installer's
 * folder. ReadSignedPackage parses the key, loads the whole file into memory and works backwards
 * from its end: magic, signature length, signature, and what is left is the content.
 * OpenWithInstaller takes bytes rather than a path, so a caller can pass on the very buffer that
 * was verified. It checks no signature itself, so call it only after PackageCheck::Ok.
 */
#include "platform/shell/installer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>

#include "platform/fs/files.h"

namespace plat::shell {

namespace {

constexpr char kMagic[4] = {'V', 'S', 'I', 'G'};
constexpr size_t kTrailer = sizeof(kMagic) + 4;
constexpr uint32_t kMaxSignatureBytes = 16384;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// On false, `failure` is set and `bytes` may hold a partial read.
bool ReadWhole(WStringView path, std::vector<uint8_t>& bytes, PackageCheck& failure) {
    fs::Handle file = fs::kInvalidHandle;
    if (fs::OpenFile(path, fs::Access::Read, fs::Disposition::OpenExisting, file) != 0) {
        failure = PackageCheck::Unreadable;
        return false;
    }
    uint64_t size = 0;
    bool ok = fs::GetFileSize(file, size) == 0;
    // Tested before the resize, so an oversized file costs no memory; the limit also keeps the
    // cast to uint32_t below lossless.
    if (ok && size > kMaxPackageBytes) {
        failure = PackageCheck::TooLarge;
        fs::CloseFile(file);
        return false;
    }
    uint32_t read = 0;
    if (ok) {
        // One read of the open file: the bytes checked are the bytes handed on, whatever happens
        // to the file by its name meanwhile.
        bytes.resize(size_t(size));
        ok = fs::ReadFile(file, bytes.data(), uint32_t(size), read) == 0 && read == size;
    }
    fs::CloseFile(file);
    if (!ok) failure = PackageCheck::Unreadable;
    return ok;
}

// Refuses separators, colons and control characters, so the name stays a single entry directly
// inside the installer folder: "a.cab" passes, "x\a.cab" does not.
bool IsPlainName(WStringView name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 32) return false;
    return true;
}

}  // namespace

PackageCheck ReadSignedPackage(WStringView path, std::string_view publisherKeyPem, std::vector<uint8_t>& content) {
    content.clear();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(publisherKeyPem.data(), int(publisherKeyPem.size())));
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        publisherKeyPem.empty() || !bio ? nullptr : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return PackageCheck::BadKey;

    std::vector<uint8_t> bytes;
    PackageCheck failure = PackageCheck::Unreadable;
    if (!ReadWhole(path, bytes, failure)) return failure;
    if (bytes.size() < kTrailer ||
        std::memcmp(bytes.data() + bytes.size() - sizeof(kMagic), kMagic, sizeof(kMagic)) != 0)
        return PackageCheck::Unsigned;
    const uint8_t* length = bytes.data() + bytes.size() - kTrailer;
    const uint32_t signatureSize =
        uint32_t(length[0]) | uint32_t(length[1]) << 8 | uint32_t(length[2]) << 16 | uint32_t(length[3]) << 24;
    // The size test above keeps this subtraction from wrapping, and this bound does the same for
    // contentSize. A signature that fills all the rest passes and leaves empty content.
    if (signatureSize == 0 || signatureSize > kMaxSignatureBytes || signatureSize > bytes.size() - kTrailer)
        return PackageCheck::Unsigned;
    // A 172-byte file with a 64-byte signature has 172 - 8 - 64 = 100 content bytes, so the
    // signature starts at offset 100.
    const size_t contentSize = bytes.size() - kTrailer - signatureSize;
    const uint8_t* signature = bytes.data() + contentSize;

    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    // OpenSSL wants a null digest for Ed25519, which takes the whole message in one call; hence
    // the one-shot EVP_DigestVerify.
    const EVP_MD* digest = EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
    // Only 1 means success: a mismatch gives 0 and other errors may be negative, so a plain truth
    // test would accept some errors.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, digest, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), signature, signatureSize, bytes.data(), contentSize) != 1)
        return PackageCheck::BadSignature;
    // Cuts off signature and trailer in place. `content` was cleared at the start and is filled
    // only here, so it stays empty on every failure.
    bytes.resize(contentSize);
    content = std::move(bytes);
    return PackageCheck::Ok;
}

WString InstallerFolder() { return u"\\Windows\\Installer\\"; }

bool OpenWithInstaller(WStringView fileName, const std::vector<uint8_t>& content) {
    if (!IsPlainName(fileName) || content.size() > kMaxPackageBytes) return false;
    // Existing folders answer "already exists"; a missing one fails the file's opening below.
    (void)fs::CreateDirectory(u"\\Windows");
    (void)fs::CreateDirectory(InstallerFolder().substr(0, InstallerFolder().size() - 1));
    const WString path = InstallerFolder() + WString(fileName);
    fs::Handle file = fs::kInvalidHandle;
    if (fs::OpenFile(path, fs::Access::Write, fs::Disposition::CreateAlways, file) != 0) return false;
    uint32_t written = 0;
    const bool ok =
        fs::WriteFile(file, content.data(), uint32_t(content.size()), written) == 0 && written == content.size();
    fs::CloseFile(file);
    if (!ok) (void)fs::DeleteFile(path);  // best effort: a partial package is never opened
    return ok;
}

}  // namespace plat::shell
