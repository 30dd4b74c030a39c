#pragma once
// The program signed in as alice, with bob signed in from a process of his own and online in her list.
#include "app/module/tests/program_fixture.h"

namespace program_test {

class SignedInTest : public ProgramTest {
protected:
    void SignInWithBob(engine_test::PeerProcess& bob, ModuleOptions options = {},
                       const wnd::ScreenOptions& screen = {}) {
        ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(screen, std::move(options)));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil(
            [&] {
                const auto rows = Module().ContactsView()->RowTexts();
                return SessionStarted() && rows.size() == 1 && rows[0] == u"Bob - online";
            },
            "Bob online"));
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->buddyLock);
        std::vector<BuddyRecord*> buddies;
        storage->GetVisibleBuddyRange(0, 1, buddies);
        ASSERT_EQ(buddies.size(), 1u);
        kind = std::to_string(buddies[0]->kind);
    }
    void ExitAndStop() {
        Module().Exit(false);
        EXPECT_EQ(program.Run(), 0);
        program.Stop();
    }
    // Bob's service kind in alice's list, as the peer's commands take it.
    std::string kind;
};

}  // namespace program_test
