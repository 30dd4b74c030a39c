#include "platform/device/protected_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/fs/device_path.h"

namespace plat::device {

namespace {

// The store is a folder of the device root that only the owner may enter; each secret is a file
// that only the owner may read, replaced atomically. The files hold the secrets enciphered
// (AES-256-GCM, the secret's name bound in) with the device's own key, made at random on first use
// and kept in the same folder; a copied or altered file does not read.
constexpr char kMagic[4] = {'V', 'P', 'D', '1'};
constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;
constexpr size_t kHeader = sizeof kMagic + kNonceSize + kTagSize;
constexpr const char* kKeyName = ".device-key";

bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string Folder() { return fs::DeviceRoot() + "/protected"; }

bool EnsureFolder() {
    const std::string folder = Folder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, p + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// The whole file; false when it cannot be opened or read.
bool ReadAll(const std::string& path, std::string& data) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    data.clear();
    char buffer[512];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Writes the file under a temporary name and moves it into place.
bool ReplaceFile(const std::string& path, std::string_view bytes) {
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// The device's key. The first user makes it; a process that loses the race to another takes the
// other's (the key is linked into place, never replaced).
bool DeviceKey(std::string& key) {
    const std::string path = Folder() + "/" + kKeyName;
    if (ReadAll(path, key) && key.size() == kKeySize) return true;
    unsigned char fresh[kKeySize];
    if (RAND_bytes(fresh, sizeof fresh) != 1) return false;
    const std::string temp = path + "." + std::to_string(::getpid()) + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, fresh, sizeof fresh) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = ok && ::link(temp.c_str(), path.c_str()) == 0;
    std::remove(temp.c_str());
    if (linked) {
        key.assign(reinterpret_cast<const char*>(fresh), sizeof fresh);
        return true;
    }
    return ReadAll(path, key) && key.size() == kKeySize;
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool Seal(const std::string& key, std::string_view name, std::string_view secret, std::string& sealed) {
    unsigned char nonce[kNonceSize];
    if (RAND_bytes(nonce, sizeof nonce) != 1) return false;
    Cipher ctx(EVP_CIPHER_CTX_new());
    std::string body(secret.size(), '\0');
    unsigned char tag[kTagSize];
    int n = 0, tail = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, Bytes(name), static_cast<int>(name.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(body.data()), &n, Bytes(secret),
                          static_cast<int>(secret.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(body.data()) + n, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
        return false;
    }
    sealed.assign(kMagic, sizeof kMagic);
    sealed.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    sealed.append(reinterpret_cast<const char*>(tag), sizeof tag);
    sealed += body;
    return true;
}

bool Open(const std::string& key, std::string_view name, const std::string& sealed, std::string& secret) {
    if (sealed.size() < kHeader) return false;
    const auto* nonce = Bytes(sealed) + sizeof kMagic;
    std::string tag = sealed.substr(sizeof kMagic + kNonceSize, kTagSize);
    const std::string_view body = std::string_view(sealed).substr(kHeader);
    Cipher ctx(EVP_CIPHER_CTX_new());
    std::string plain(body.size(), '\0');
    int n = 0, tail = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n, Bytes(name), static_cast<int>(name.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n, Bytes(body),
                          static_cast<int>(body.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n, &tail) != 1) {
        return false;
    }
    secret = std::move(plain);
    return true;
}

}  // namespace

bool ProtectData(std::string_view name, std::string_view secret) {
    std::string key, sealed;
    if (!ValidName(name) || !EnsureFolder() || !DeviceKey(key) || !Seal(key, name, secret, sealed)) return false;
    return ReplaceFile(Folder() + "/" + std::string(name), sealed);
}

bool ReadProtectedData(std::string_view name, std::string& secret) {
    if (!ValidName(name)) return false;
    std::string data, key;
    if (!ReadAll(Folder() + "/" + std::string(name), data)) return false;
    if (data.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) {
        // Kept in the clear by an earlier version: read as it is, and enciphered from now on.
        (void)ProtectData(name, data);
        secret = std::move(data);
        return true;
    }
    return DeviceKey(key) && Open(key, name, data, secret);
}

bool DeleteProtectedData(std::string_view name) {
    if (!ValidName(name)) return false;
    const std::string path = Folder() + "/" + std::string(name);
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace plat::device
