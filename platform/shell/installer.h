#pragma once
// The system installer, reached with the "Open" verb on a package, and the publisher check that
// comes before it.
//
// A signed package is its content followed by a signature over that content, the signature's
// length (u32, little-endian) and the four bytes "VSIG". The signature is checked against the
// publisher's public key (PEM): an Ed25519 key signs the content itself, any other key type its
// SHA-256 digest.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace plat::shell {

enum class PackageCheck {
    Ok,
    Unreadable,    // the file cannot be read
    TooLarge,      // over kMaxPackageBytes
    Unsigned,      // no signature trailer, or one that does not fit the file
    BadKey,        // the publisher key is missing or cannot be read
    BadSignature,  // the signature is not the publisher's over this content
};

inline constexpr uint64_t kMaxPackageBytes = 64ull << 20;

// Reads the file once and checks it; on Ok `content` holds exactly the bytes that were checked.
PackageCheck ReadSignedPackage(WStringView path, std::string_view publisherKeyPem, std::vector<uint8_t>& content);

// Hands the content to the installer under the given plain file name: the stand-in writes it into
// the device's installer folder ("\Windows\Installer\"), where the installer takes it.
// False when the name is not plain or the package cannot be handed on.
[[nodiscard]] bool OpenWithInstaller(WStringView fileName, const std::vector<uint8_t>& content);

// The device path of the installer folder, ending with a backslash.
WString InstallerFolder();

}  // namespace plat::shell
