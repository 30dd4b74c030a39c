#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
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
    ASSERT_TRUE(dev::SetProfileValue(dev::kCodePagesKey, "1252, 28591,1250,x"));
    ASSERT_TRUE(dev::QueryInstalledCodePages(pages));
    EXPECT_EQ(pages, (std::vector<uint32_t>{1252, 1250}));  // families, each once
    ASSERT_TRUE(dev::SetProfileValue(dev::kCodePagesKey, "none"));
    EXPECT_FALSE(dev::QueryInstalledCodePages(pages));
    EXPECT_EQ(dev::QuerySystemDefaultLcid(), 1033u);
}

TEST(DeviceSim, SmsStoreDeliversSendsAndNotifies) {
    velmo::test::TempRoot root;
    std::vector<uint32_t> created;
    const uint32_t connection = dev::SmsAdvise([&](uint32_t id) { created.push_back(id); });
    ASSERT_NE(connection, 0u);
    const uint32_t in = dev::SmsDeliver(u"+4917012345", u"hello");
    ASSERT_TRUE(dev::SmsSend(u"+4917099999", u"reply"));
    dev::SmsSetSendFails(true);
    EXPECT_FALSE(dev::SmsSend(u"+4917099999", u"lost"));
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
    dev::SmsDeliver(u"+1", u"late");
    EXPECT_EQ(created.size(), 2u);

    velmo::test::TempRoot other;  // another device has its own store
    EXPECT_EQ(dev::SmsInboxCount(), 0u);
    ASSERT_TRUE(dev::SetProfileValue(dev::kSmsServiceKey, "0"));
    EXPECT_EQ(dev::SmsAdvise([](uint32_t) {}), 0u);
    EXPECT_FALSE(dev::SmsSend(u"+1", u"x"));
}

TEST(DeviceSim, SmsUnadviseWaitsForACallOnAnotherThread) {
    velmo::test::TempRoot root;
    std::atomic<bool> inside{false}, release{false}, finished{false};
    const uint32_t connection = dev::SmsAdvise([&](uint32_t) {
        inside = true;
        while (!release) std::this_thread::yield();
        finished = true;
    });
    std::thread deliverer([] { dev::SmsDeliver(u"+1", u"x"); });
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
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root.Path() + "/protected").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(dev::ProtectData("../escape", "x"));
    EXPECT_FALSE(dev::ProtectData("", "x"));
    EXPECT_TRUE(dev::DeleteProtectedData("wispr-60001"));
    EXPECT_FALSE(dev::ReadProtectedData("wispr-60001", secret));
    EXPECT_TRUE(dev::DeleteProtectedData("wispr-60001"));
}

}  // namespace
