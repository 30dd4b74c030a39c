#pragma once
// An engine signed in at the loopback service, driven only through IMessagingEngine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/messaging_engine_impl.h"
#include "engine/tests/recording_callback.h"
#include "platform/base/clock.h"
#include "testing/service/service.h"
#include "testing/support/http_test_server.h"
#include "testing/support/temp_root.h"

namespace engine_test {

// One client: its callback outlives its engine.
struct SessionClient {
    RecordingCallback callback;
    std::unique_ptr<IMessagingEngine> engine;

    size_t CountOf(const std::string& line) {
        const auto calls = callback.Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), line));
    }
    bool WaitFor(const std::string& line, size_t times = 1, int timeoutMs = 20000) {
        if (velmo::test::WaitUntil([&] { return CountOf(line) >= times; }, timeoutMs)) return true;
        std::string seen;
        for (const std::string& call : callback.Calls()) seen += "  " + call + "\n";
        ADD_FAILURE() << "waited for " << times << " x \"" << line << "\"; the callback saw:\n" << seen;
        return false;
    }
};

class SessionTest : public ::testing::Test {
protected:
    static velmo::service::Config MakeConfig() {
        velmo::service::Config config;
        config.accounts = {{"alice", "secret1", "Alice"}, {"bob", "secret2", "Bob"}};
        return config;
    }

    void SetUp() override { ASSERT_TRUE(service.Start()); }

    MessagingEngineParams Params() const {
        MessagingEngineParams params;
        params.firstDatabaseUrl = service.BaseUrl();
        params.secondDatabaseUrl = service.BaseUrl();
        params.statisticsUrl = service.BaseUrl() + "/stat";
        params.imei = "123456789012345";
        params.sessionOption = u"1";
        params.languageCode = "EN";
        return params;
    }

    std::unique_ptr<SessionClient> StartClient(const MessagingEngineParams& params) {
        auto client = std::make_unique<SessionClient>();
        client->engine.reset(NewMessagingEngine(&client->callback));
        EXPECT_EQ(client->engine->Initialize(params), 0);
        return client;
    }
    std::unique_ptr<SessionClient> StartClient() { return StartClient(Params()); }

    static void Stop(SessionClient& client) {
        client.engine->Shutdown();
        client.engine.reset();
    }

    size_t Lookups() const {
        size_t n = 0;
        for (const std::string& path : service.DatabaseRequests())
            n += path.find("genGetPCServerA11") != std::string::npos;
        return n;
    }

    // Waits until every engine thread sleeps: whatever the last call, answer or advance of the
    // manual clock made the engine do is done, and an advance reaches its timers.
    static bool Settle() { return plat::AwaitIdle(); }

    // Proves that the engine sent nothing more than the service has seen: once the engine has
    // settled, the marker (the inactivity flag, raised) must be the next message the service gets.
    void ExpectNothingMoreFrom(SessionClient& client, const std::string& userId) {
        ASSERT_TRUE(Settle());
        const std::vector<std::string> before = service.MessagesFrom(userId);
        client.engine->SetInactivity(true);
        ASSERT_TRUE(velmo::test::WaitUntil([&] { return service.MessagesFrom(userId).size() > before.size(); }));
        std::vector<std::string> expected = before;
        expected.push_back("F");
        EXPECT_EQ(service.MessagesFrom(userId), expected);
    }

    velmo::test::TempRoot root;
    velmo::service::Service service{MakeConfig()};
};

}  // namespace engine_test
