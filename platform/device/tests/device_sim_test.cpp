/*
 * Exercises the simulated device through its public functions: code pages from the profile, the
 * SMS store and its listeners, and the protected data files. Each test starts with a TempRoot,
 * which gives it a device root of its own; a second TempRoot plays another device. The protected
 * data tests also look at the files under the root, to check their modes and bytes and to plant
 * copied or changed ones.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/device/device_info.h"
#include "platform/device/profile.h"
#include "platform/device/protected_data.h"
#include "platform/device/sms.h"
#include "testing/support/temp_root.h"

namespace dev = plat::device;

namespace {

TEST(DeviceSim, CodePagesFromTheProfileOrTheSystemLibrary) {
    velmo::test::TempRoot root;
    std::vector<uint32_t> pages;
    ASSERT_TRUE(dev::QueryInstalledCodePages(pages));
    EXPECT_NE(std::find(pages.begin(), pages.end(), 1252u), pages.end());  // glibc converts Windows-1252
    // 28591 is ISO 8859-1, which adds nothing once 1252 is in the list, and "x" is no number; the
    // other two come back in the order given.
    ASSERT_TRUE(dev::SetProfileValue(dev::kCodePagesKey, "1252, 28591,1250,x"));
    ASSERT_TRUE(dev::QueryInstalledCodePages(pages));
    EXPECT_EQ(pages, (std::vector<uint32_t>{1252, 1250}));  // families, each once
    ASSERT_TRUE(dev::SetProfileValue(dev::kCodePagesKey, "none"));
    EXPECT_FALSE(dev::QueryInstalledCodePages(pages));
    // The profile sets no system_lcid here, so this is the default.
    EXPECT_EQ(dev::QuerySystemDefaultLcid(), 1033u);
}

TEST(DeviceSim, SmsStoreDeliversSendsAndNotifies) {
    velmo::test::TempRoot root;
    std::vector<uint32_t> created;
    // The listener runs on the calling thread before SmsDeliver or SmsSend returns, so the plain
    // vector needs no lock and can be checked straight away.
    const uint32_t connection = dev::SmsAdvise([&](uint32_t id) { created.push_back(id); });
    ASSERT_NE(connection, 0u);
    const uint32_t in = dev::SmsDeliver(u"+4917012345", u"hello");
    ASSERT_TRUE(dev::SmsSend(u"+4917099999", u"reply"));
    dev::SmsSetSendFails(true);
    EXPECT_FALSE(dev::SmsSend(u"+4917099999", u"lost"));
    // One delivery and one send; the refused send stored no message and so told no listener.
    ASSERT_EQ(created.size(), 2u);
    dev::SmsMessage message;
    ASSERT_TRUE(dev::SmsReadMessage(created[1], message));
    EXPECT_TRUE(message.fromMe);
    EXPECT_EQ(dev::SmsInboxCount(), 1u);  // only received messages
    ASSERT_TRUE(dev::SmsReadInbox(0, message));
    EXPECT_EQ(message.id, in);
    EXPECT_EQ(message.address, u"+4917012345");
    EXPECT_EQ(dev::SmsSentMessages().size(), 1u);
    dev::SmsUnadvise(connection);
    // The message is still stored, but with the connection ended the count of calls stays at two.
    dev::SmsDeliver(u"+1", u"late");
    EXPECT_EQ(created.size(), 2u);

    velmo::test::TempRoot other;  // another device has its own store
    EXPECT_EQ(dev::SmsInboxCount(), 0u);
    ASSERT_TRUE(dev::SetProfileValue(dev::kSmsServiceKey, "0"));
    EXPECT_EQ(dev::SmsAdvise([](uint32_t) {}), 0u);
    EXPECT_FALSE(dev::SmsSend(u"+1", u"x"));
}

// Holds a listener inside its call on one thread while a second thread ends the connection. The
// flags fix the order: the call is entered, the closer blocks, the call is released, and only then
// may SmsUnadvise return.
TEST(DeviceSim, SmsUnadviseWaitsForACallOnAnotherThread) {
    velmo::test::TempRoot root;
    std::atomic<bool> inside{false}, release{false}, finished{false};
    const uint32_t connection = dev::SmsAdvise([&](uint32_t) {
        inside = true;
        while (!release) std::this_thread::yield();
        // Set as the call's last step, so the closer seeing it true shows that SmsUnadvise
        // outlasted the call.
        finished = true;
    });
    std::thread deliverer([] { dev::SmsDeliver(u"+1", u"x"); });
    // Closing earlier could remove the listener before the delivery lists it, and there would be
    // no call to wait for.
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return inside.load(); }));
    velmo::test::ProbedThread closer([&] {
        dev::SmsUnadvise(connection);
        EXPECT_TRUE(finished.load());
    });
    ASSERT_TRUE(closer.WaitBlocked());  // waiting for the call to end
    release = true;
    closer.Join();
    deliverer.join();
}

TEST(DeviceSim, ProtectedDataIsTheOwnersOnly) {
    velmo::test::TempRoot root;
    ASSERT_TRUE(dev::ProtectData("wispr-60001", "pw"));
    std::string secret;
    ASSERT_TRUE(dev::ReadProtectedData("wispr-60001", secret));
    EXPECT_EQ(secret, "pw");
    struct stat info {};
    ASSERT_EQ(::stat((root.Path() + "/protected/wispr-60001").c_str(), &info), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root.Path() + "/protected").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Fails on the leading '.' already; '/' is not an allowed character either.
    EXPECT_FALSE(dev::ProtectData("../escape", "x"));
    EXPECT_FALSE(dev::ProtectData("", "x"));
    EXPECT_TRUE(dev::DeleteProtectedData("wispr-60001"));
    EXPECT_FALSE(dev::ReadProtectedData("wispr-60001", secret));
    // The file is gone by now, and deleting a missing secret counts as success.
    EXPECT_TRUE(dev::DeleteProtectedData("wispr-60001"));
}

// The files hold no secret in the clear; a file read under another name, altered, or taken to
// another device does not read; a secret an earlier version kept in the clear still reads, and is
// enciphered from then on.
TEST(DeviceSim, ProtectedDataIsEncipheredWithTheDevicesKey) {
    const std::string secret = "s3cret-hotspot-pw";
    const auto fileOf = [](const velmo::test::TempRoot& r, const std::string& name) {
        std::ifstream in(r.Path() + "/protected/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Creates no folder, so a ProtectData call on the same root has to come first.
    const auto put = [](const velmo::test::TempRoot& r, const std::string& name, const std::string& bytes) {
        std::ofstream(r.Path() + "/protected/" + name, std::ios::binary) << bytes;
    };
    std::string stored, read;
    {
        velmo::test::TempRoot root;
        ASSERT_TRUE(dev::ProtectData("wispr-1", secret));
        ASSERT_TRUE(dev::ProtectData("wispr-2", secret));
        stored = fileOf(root, "wispr-1");
        EXPECT_EQ(stored.find(secret), std::string::npos);
        EXPECT_NE(stored, fileOf(root, "wispr-2"));  // a fresh nonce each time
        ASSERT_TRUE(dev::ReadProtectedData("wispr-1", read));
        EXPECT_EQ(read, secret);

        // The name is authenticated along with the data, so the tag no longer matches under
        // "wispr-3".
        put(root, "wispr-3", stored);  // the same bytes under another name
        EXPECT_FALSE(dev::ReadProtectedData("wispr-3", read));
        std::string altered = stored;
        // The last byte belongs to the enciphered text: a header of 4 + 12 + 16 = 32 bytes comes
        // before the 17 bytes of this secret. One flipped bit is enough to fail the tag check.
        altered.back() = static_cast<char>(altered.back() ^ 1);
        put(root, "wispr-1", altered);
        EXPECT_FALSE(dev::ReadProtectedData("wispr-1", read));

        // Does not begin with the store's four marker bytes, so it is taken as a clear secret and
        // written back enciphered; the second read below goes through decryption.
        put(root, "wispr-4", "plain-pw");
        ASSERT_TRUE(dev::ReadProtectedData("wispr-4", read));
        EXPECT_EQ(read, "plain-pw");
        EXPECT_EQ(fileOf(root, "wispr-4").find("plain-pw"), std::string::npos);
        ASSERT_TRUE(dev::ReadProtectedData("wispr-4", read));
        EXPECT_EQ(read, "plain-pw");
    }
    velmo::test::TempRoot other;
    // Without this the read could fail for want of a folder; now it fails because the key differs.
    ASSERT_TRUE(dev::ProtectData("wispr-0", "x"));  // this device's folder and key
    put(other, "wispr-1", stored);
    EXPECT_FALSE(dev::ReadProtectedData("wispr-1", read));
}

}  // namespace
