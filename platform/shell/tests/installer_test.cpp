// The publisher check of update packages and the hand-off to the installer stand-in.
#include "platform/shell/installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/device_path.h"
#include "platform/shell/tests/package_signer.h"
#include "testing/support/temp_root.h"

namespace {

using plat::shell::PackageCheck;
using velmo::test::PackageSigner;

void WriteDeviceFile(const WString& devicePath, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the code under test opens it.
    std::ofstream(plat::fs::ToRealPath(devicePath), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadDeviceFile(const WString& devicePath) {
    std::ifstream in(plat::fs::ToRealPath(devicePath), std::ios::binary);
    // istreambuf_iterator takes raw bytes without skipping white space. A file that cannot be
    // opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(InstallerTest, OnlyThePublishersSignatureOverTheWholeContentPasses) {
    velmo::test::TempRoot root;
    // Opening a stream makes no folders, so this one must exist before WriteDeviceFile runs.
    std::filesystem::create_directories(plat::fs::ToRealPath(plat::fs::InstallFolder()));
    const PackageSigner publisher, stranger, ecPublisher("EC");
    // The content itself ends in the VSIG marker. Without a signature, the bytes 1, 2, 3, 0xFF
    // before the marker read as the little-endian length 0xFF030201, far more than the 13 bytes
    // there, so the file must count as Unsigned.
    const std::vector<uint8_t> content = {'M', 'S', 'C', 'F', 0, 1, 2, 3, 0xFF, 'V', 'S', 'I', 'G'};
    std::vector<uint8_t> tampered = publisher.SignedPackage(content);
    // Turns a content byte from 0 to 1 and leaves signature and length intact, so only the
    // verification can notice.
    tampered[4] ^= 1;
    std::vector<uint8_t> longLength = publisher.SignedPackage(content);
    // Four length bytes and four marker bytes end the file, so size - 5 is the last length byte. A
    // 64-byte signature then claims 0x7F000040 bytes.
    longLength[longLength.size() - 5] = 0x7F;  // the length's high byte: more than the file holds
    const struct {
        const char* name;
        std::vector<uint8_t> file;  // empty: no file at all
        std::string key;
        PackageCheck expected;
    } cases[] = {
        {"signed by the publisher", publisher.SignedPackage(content), publisher.PublicKeyPem(), PackageCheck::Ok},
        {"EC publisher", ecPublisher.SignedPackage(content), ecPublisher.PublicKeyPem(), PackageCheck::Ok},
        {"signed by someone else", stranger.SignedPackage(content), publisher.PublicKeyPem(),
         PackageCheck::BadSignature},
        {"one content bit changed", tampered, publisher.PublicKeyPem(), PackageCheck::BadSignature},
        {"no signature at all", content, publisher.PublicKeyPem(), PackageCheck::Unsigned},
        {"length beyond the file", longLength, publisher.PublicKeyPem(), PackageCheck::Unsigned},
        {"empty signature", PackageSigner::Package(content, {}), publisher.PublicKeyPem(), PackageCheck::Unsigned},
        {"no publisher key set", publisher.SignedPackage(content), "", PackageCheck::BadKey},
        {"key that is not a key", publisher.SignedPackage(content), "-----BEGIN PUBLIC KEY-----\nAAAA\n",
         PackageCheck::BadKey},
        {"missing file", {}, publisher.PublicKeyPem(), PackageCheck::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WString path = plat::fs::InstallFolder() + u"velmo.cab";
        // The cases share one path; without this, "missing file" would find the package of the
        // case before it.
        std::remove(plat::fs::ToRealPath(path).c_str());
        if (!c.file.empty()) WriteDeviceFile(path, c.file);
        // Starts with a stale byte, so a failed check must be seen to empty the output.
        std::vector<uint8_t> checked = {9};
        EXPECT_EQ(plat::shell::ReadSignedPackage(path, c.key, checked), c.expected);
        EXPECT_EQ(checked, c.expected == PackageCheck::Ok ? content : std::vector<uint8_t>{});
    }
}

TEST(InstallerTest, TheInstallerGetsExactlyTheBytesHandedOnUnderAPlainName) {
    velmo::test::TempRoot root;
    const std::vector<uint8_t> content(100000, 0xA5);
    ASSERT_TRUE(plat::shell::OpenWithInstaller(u"velmo.cab", content));
    EXPECT_EQ(ReadDeviceFile(plat::shell::InstallerFolder() + u"velmo.cab"), content);
    // Each name is empty, is "..", or holds a separator or a colon, so none is a plain file name.
    for (const char16_t* name : {u"", u"..", u"..\\velmo.cab", u"a/b.cab", u"c:x.cab"})
        EXPECT_FALSE(plat::shell::OpenWithInstaller(name, content))
            << std::string(name, name + std::char_traits<char16_t>::length(name));
}

}  // namespace
