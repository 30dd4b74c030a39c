#include "platform/shell/instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "testing/support/temp_root.h"

namespace {

using plat::shell::NamedMutex;
using plat::shell::WindowBeacon;

// Whether the mutex exists, probed the way the tile and the starter do: create, look, close.
bool Probe(WStringView name) {
    uint32_t error = 0;
    auto handle = NamedMutex::Create(name, &error);
    EXPECT_NE(handle, nullptr);
    return error == plat::shell::kErrorAlreadyExists;
}

TEST(NamedMutex, ExistsWhileAnyHandleLivesAndProbesDoNotKeepIt) {
    velmo::test::TempRoot root;
    EXPECT_FALSE(Probe(u"velmo™"));
    EXPECT_FALSE(Probe(u"velmo™"));  // the first probe's handle is gone
    uint32_t error = 99;
    auto held = NamedMutex::Create(u"velmo™", &error);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(0u, error);
    EXPECT_TRUE(Probe(u"velmo™"));
    EXPECT_FALSE(Probe(u"other"));
    auto second = NamedMutex::Create(u"velmo™", &error);
    EXPECT_EQ(plat::shell::kErrorAlreadyExists, error);
    held.reset();
    EXPECT_TRUE(Probe(u"velmo™"));  // the second handle keeps it
    second.reset();
    EXPECT_FALSE(Probe(u"velmo™"));
}

TEST(NamedMutex, BadNamesGiveNoHandle) {
    velmo::test::TempRoot root;
    for (const WString& name : std::vector<WString>{WString(), WString(101, u'x')}) {
        uint32_t error = 0;
        EXPECT_EQ(nullptr, NamedMutex::Create(name, &error));
        EXPECT_EQ(plat::shell::kErrorInvalidHandle, error);
    }
    // Separators are only characters of the name: the lock stays in the run folder.
    uint32_t error = 0;
    EXPECT_NE(nullptr, NamedMutex::Create(u"../../escape", &error));
    EXPECT_NE(0, access((root.Path() + "/../escape.lock").c_str(), F_OK));
}

// A holder that dies without closing its handle no longer counts.
TEST(NamedMutex, ADeadHolderReleasesIt) {
    velmo::test::TempRoot root;
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint32_t error = 0;
        auto held = NamedMutex::Create(u"velmo™", &error);
        const char c = held ? 1 : 0;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    ASSERT_EQ(1, c);
    EXPECT_TRUE(Probe(u"velmo™"));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(Probe(u"velmo™"));
    close(ready[0]);
    close(ready[1]);
}

TEST(WindowBeacon, FoundWhileUpAndForwardRequestsReachItsOwner) {
    velmo::test::TempRoot root;
    EXPECT_FALSE(plat::shell::FindProgramWindow(u"velmo™"));
    EXPECT_FALSE(plat::shell::BringProgramWindowForward(u"velmo™"));
    std::atomic<int> activations{0};
    {
        auto beacon = WindowBeacon::Start(u"velmo™", [&] { ++activations; });
        ASSERT_NE(beacon, nullptr);
        EXPECT_TRUE(plat::shell::FindProgramWindow(u"velmo™"));
        EXPECT_FALSE(plat::shell::FindProgramWindow(u"Velmo"));
        ASSERT_TRUE(plat::shell::BringProgramWindowForward(u"velmo™"));
        ASSERT_TRUE(plat::shell::BringProgramWindowForward(u"velmo™"));
        EXPECT_TRUE(velmo::test::WaitUntil([&] { return activations == 2; })) << activations;
    }
    // A probe (FindProgramWindow) is no request to come forward; a closed beacon is gone.
    EXPECT_EQ(2, activations.load());
    EXPECT_FALSE(plat::shell::FindProgramWindow(u"velmo™"));
}

}  // namespace
