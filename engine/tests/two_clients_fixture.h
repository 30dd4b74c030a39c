#pragma once
// Two clients at one loopback service: alice in this process, bob in a process of its own (see
// tests/peer/session_peer.cpp for the lines it takes).
#include "engine/tests/peer_process.h"
#include "engine/tests/session_fixture.h"

namespace engine_test {

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class TwoClientsTest : public SessionTest {
protected:
    void SignInAlice() {
        alice = StartClient();
        alice->engine->Connect(u"alice", u"Alice", u"secret1");
        ASSERT_TRUE(alice->WaitFor("LoggedIn"));
    }
    void SignInBob() {
        bob = std::make_unique<PeerProcess>(std::vector<std::string>{service.BaseUrl(), "bob", "Bob", "secret2"});
        ASSERT_TRUE(bob->IsRunning());
        ASSERT_TRUE(bob->WaitForLine("LoggedIn"));
    }
    size_t Sent(const std::string& user, const std::string& name) {
        const auto messages = service.MessagesFrom(user);
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), name));
    }
    void TearDown() override {
        if (bob) {
            EXPECT_EQ(bob->Finish(), 0);
        }
        if (alice) Stop(*alice);
    }

    std::unique_ptr<SessionClient> alice;
    std::unique_ptr<PeerProcess> bob;
};

}  // namespace engine_test
