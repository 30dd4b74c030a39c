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
    bool WaitFor(const std::string& line, size_t times = 1, int timeoutMs = 5000) {
        return velmo::test::WaitUntil([&] { return CountOf(line) >= times; }, timeoutMs);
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
        for (const std::string& path : service.DatabaseRequests()) n += path.find("genGetPCServerA11") != std::string::npos;
        return n;
    }

    // With the manual clock: waits until the engine's threads sit in their timed waits, so that an
    // advance reaches them.
    static bool WaitForTimedWaits(size_t count = 1) {
        return velmo::test::WaitUntil([&] { return plat::TimedWaitCount() >= count; });
    }

    velmo::test::TempRoot root;
    velmo::service::Service service{MakeConfig()};
};

}  // namespace engine_test
