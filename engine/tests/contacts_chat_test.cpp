// Contacts, search, chat and typing between two engines at one loopback service: the first in this
// process, the second in a process of its own, both driven only through IMessagingEngine.
#include <cstdlib>

#include "engine/tests/two_clients_fixture.h"
#include "platform/base/log.h"
#include "testing/service/features.h"

using velmo::test::WaitUntil;

namespace {

using engine_test::Hex;
using engine_test::TwoClientsTest;

TEST_F(TwoClientsTest, ContactRequestAnsweredThenPresenceUntilRemoved) {
    velmo::service::FeatureConfig config;
    config.presenceForAll = false;  // presence only between buddies
    service.GetFeatures().Configure(config);
    SignInAlice();
    SignInBob();

    // A refusal first: alice learns it, and nobody sees the other's presence.
    alice->engine->AddContact(u"bob");
    ASSERT_TRUE(bob->WaitForLine("AuthorizationRequest alice"));
    bob->Send("reject alice");
    ASSERT_TRUE(alice->WaitFor("AuthorizationResult 1 bob"));
    EXPECT_EQ(alice->CountOf("ContactStatus Bob|bob|1|1|1|0"), 0u);

    // Two requests from the same contact: each accept answers the next one.
    alice->engine->AddContact(u"bob");
    alice->engine->AddContact(u"bob");
    // The refused request's line is there already: wait for the next one before answering it.
    ASSERT_TRUE(bob->WaitForCount("AuthorizationRequest alice", 2));
    ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "U") == 3; }));
    bob->Send("accept alice");
    ASSERT_TRUE(alice->WaitFor("AuthorizationResult 0 bob"));
    EXPECT_TRUE(alice->WaitFor("ContactStatus Bob|bob|1|1|1|0"));
    EXPECT_TRUE(bob->WaitForLine("ContactStatus Alice|alice|1|1|1|0"));
    bob->Send("accept alice");
    EXPECT_TRUE(alice->WaitFor("AuthorizationResult 0 bob", 2));
    // No request is left: a third accept sends nothing (the search after it shows it was handled).
    bob->Send("accept alice");
    bob->Send("search " + Hex("zzz"));
    ASSERT_TRUE(bob->WaitForLine("SearchFinished"));
    EXPECT_EQ(Sent("bob", "U"), 3u);

    // Removed: each side sees the other go.
    alice->engine->RemoveContact(u"bob");
    EXPECT_TRUE(alice->WaitFor("ContactStatus Bob|bob|1|1|6|0"));
    EXPECT_TRUE(bob->WaitForLine("ContactStatus Alice|alice|1|1|6|0"));
}

TEST_F(TwoClientsTest, OneSearchAtATimeAndItsResults) {
    SignInAlice();
    service.GetFeatures().HoldSearches(true);
    alice->engine->SearchContact(u"BO");
    alice->engine->SearchContact(u"ali");  // dropped: the first search runs
    alice->engine->SetPrivacyValue(5);     // a later marker
    ASSERT_TRUE(alice->WaitFor("Privacy 2 1"));
    EXPECT_EQ(Sent("alice", "G"), 1u);
    EXPECT_EQ(service.GetFeatures().PrivacyFlags("alice"), 5u);
    EXPECT_EQ(alice->CountOf("Privacy 0 1"), 1u);  // the login query found them clear

    service.GetFeatures().HoldSearches(false);
    ASSERT_TRUE(alice->WaitFor("SearchFinished"));
    EXPECT_EQ(alice->CountOf("SearchResult 1 bob|Bob"), 1u);
    EXPECT_EQ(alice->CountOf("SearchResult 1 alice|Alice"), 0u);

    alice->engine->SearchContact(u"ali");  // the next search runs
    ASSERT_TRUE(alice->WaitFor("SearchFinished", 2));
    EXPECT_EQ(alice->CountOf("SearchResult 1 alice|Alice"), 1u);
}

TEST_F(TwoClientsTest, ChatAndTypingBothWaysInUtf8) {
    SignInAlice();
    // A peer that is offline gets the message when it signs in.
    alice->engine->SendChat(1, u"bob", u"sent while you were away");
    ASSERT_TRUE(WaitUntil([&] { return Sent("alice", "I") == 1; }));
    SignInBob();
    EXPECT_TRUE(bob->WaitForLine("Chat 1 alice|sent while you were away"));

    struct Case {
        const char* name;
        std::u16string wide;
        std::string utf8;
    };
    const Case cases[] = {
        {"plain", u"hello", "hello"},
        {"outside the BMP", u"clef \U0001D11E smile \U0001F600", "clef \xF0\x9D\x84\x9E smile \xF0\x9F\x98\x80"},
        {"right to left", u"\u05E9\u05DC\u05D5\u05DD world", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D world"},
        {"colon inside", u"a:b:c", "a:b:c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alice->engine->SendChat(1, u"bob", c.wide);
        EXPECT_TRUE(bob->WaitForLine("Chat 1 alice|" + c.utf8));
        bob->Send("chat 2 alice " + Hex(c.utf8));
        EXPECT_TRUE(alice->WaitFor("Chat 2 bob|" + c.utf8));
    }

    alice->engine->SendTypingNotification(1, u"bob", 1);
    EXPECT_TRUE(bob->WaitForLine("Typing 1 alice 1"));
    bob->Send("typing 1 alice 2");
    EXPECT_TRUE(alice->WaitFor("Typing 1 bob 2"));
}

TEST_F(TwoClientsTest, EmptyAndOversizedMessagesAreRefusedAndTheLargestArrives) {
    SignInAlice();
    SignInBob();
    // The forwarded body is [8-byte id][kind]["alice"][':'][text] and may be 1 MiB at most.
    const size_t largest = (1u << 20) - 8 - 1 - 5 - 1;
    const std::u16string big(largest, u'x');
    ::testing::internal::CaptureStderr();
    alice->engine->SendChat(1, u"bob", u"");
    alice->engine->SendChat(1, u"bob", big + u"x");
    alice->engine->SendChat(1, u"bob", big);
    alice->engine->SendChat(1, u"bob", u"after");
    const bool arrived = bob->WaitForLine("Chat 1 alice|after", 20000);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived);
    // Each refusal is a line of the engine's debug log, printed only when VELMO_LOG asks for it.
    const std::string log = plat::log::Recent();
    EXPECT_NE(log.find("engine: chat refused: empty message\n"), std::string::npos) << log;
    EXPECT_NE(log.find("engine: chat refused: message longer than the wire allows\n"), std::string::npos) << log;
    if (!std::getenv("VELMO_LOG")) {
        EXPECT_EQ(printed.find("chat refused"), std::string::npos) << printed;
    }
    EXPECT_TRUE(bob->WaitForLine("Chat 1 alice|" + std::string(largest, 'x'), 1));
    EXPECT_EQ(Sent("alice", "I"), 2u);
    EXPECT_EQ(alice->CountOf("ConnectionLost"), 0u);
}

}  // namespace
