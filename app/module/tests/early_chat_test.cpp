// A peer who chats the moment the user is signed in: the message comes before the client has
// applied the presence batch that lists the sender, and must still be kept and shown.
#include <algorithm>

#include "app/module/tests/program_fixture.h"

namespace {

using namespace program_test;

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(ProgramTest, AChatRightAfterSignInIsShownThoughTheSenderWasNotListedYet) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    ASSERT_EQ(program.Claim(), -1);
    ASSERT_TRUE(program.Start(wnd::ScreenOptions{}, ModuleOptions{}));
    SubmitLoginForm(u"alice", u"secret");
    ASSERT_TRUE(PumpUntil([&] { return Contains(service.SignedIn(), "alice"); }, "alice signed in at the service"));

    // From here the client's screen is not served, so its presence batch cannot be applied before
    // Bob's line reaches it.
    ASSERT_TRUE(bob.Send("chat 1 alice 6869"));  // "hi"
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return Contains(service.MessagesFrom("bob"), "I"); }))
        << "the service never had Bob's line";

    CChatView* chat = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            chat = Module().ChatViews().empty() ? nullptr : Module().ChatViews().front();
            return chat && chat->HistoryText() == u"Bob: hi\r\n";
        },
        "Bob's first line in a chat view"));
    EXPECT_EQ(chat->Title(), u"Bob");
    EXPECT_EQ(Module().ContactsView()->RowTexts(), std::vector<WString>{u"Bob - online *"});
    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
}

}  // namespace
