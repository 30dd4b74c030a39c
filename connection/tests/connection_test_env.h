#pragma once
// What the connection tests share: a scripted program around the manager (questions answered from
// a script, every request written to a log), a sink for what the manager reports, and a loopback
// world of broker and hotspot gateway on the simulated networks.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connection/connection_config.h"
#include "connection/connection_host.h"
#include "connection/wispr_info.h"
#include "testing/hotspot/hotspot_gateway.h"
#include "testing/service/broker.h"
#include "testing/support/temp_root.h"

namespace conntest {

// A log that tests wait on: every line is one thing the manager did through the program.
class EventLog {
public:
    void Add(const std::string& line);
    std::vector<std::string> Lines() const;
    // Waits (real time, bounded) until a line equal to text appears at or after from; the index.
    bool WaitFor(const std::string& text, size_t from = 0, int timeoutMs = 10000);
    size_t Count(const std::string& text) const;
    std::string Dump() const;

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class ScriptedHost : public IConnectionHost {
public:
    explicit ScriptedHost(EventLog& log);

    std::vector<TSavedConnection> saved;
    int priority = 0;
    bool activeSyncAllowed = false;
    uint32_t quirks = 0;
    std::map<int, std::deque<bool>> answers;     // question id -> answers in turn (default no)
    std::map<std::string, WString> networkKeys;  // SSID -> key the user types
    bool credentialsGiven = false;               // the credentials screen: OK with these, else Cancel
    WString credentialUser, credentialPassword;
    std::deque<TConnectionEntry> choices;  // the connection-choice screen's picks
    std::function<void(int)> whileAsking;  // runs on the asking thread while a question is up
    CWISPrInfo store;

    std::vector<TSavedConnection> SortedConnections() override;
    int ConnectionPriority() override { return priority; }
    bool ActiveSyncAllowed() override { return activeSyncAllowed; }
    bool FindConnectionEntry(const WString& name) override;
    void AddConnectionEntry(const WString& name, uint32_t kind, uint16_t providerId) override;
    uint32_t DeviceQuirks() override { return quirks; }
    CWISPrInfo& HotspotProviders() override { return store; }
    void SetWISPrCredentials(const std::string& ssid, const WString& userName, const WString& password) override;
    WString LoadString(int id) override;
    bool AskYesNo(int textId) override;
    bool AskYesNoText(int textId, const WString& argument) override;
    void ShowError(int textId, const WString& detail) override;
    void ShowWait(int textId, int kind) override;
    void EndWait() override;
    void AskNetworkKey(const std::string& ssid, IEnterNetworkKeyResult* result) override;
    void ShowConnectionChoice(IChangeConnectionResult* result) override;
    void ShowHotspotCredentials(const std::string& ssid, ICredentialsCallback* requester) override;
    void WithdrawHotspotCredentials(ICredentialsCallback*) override {}
    void LeaveHotspotCredentials() override;
    void ShowCurrentConnection() override;
    void ExitProgram() override;

private:
    bool Answer(int textId);
    EventLog& log_;
    std::mutex lock_;
};

// What the manager reports to the program: "connected <bearer>" and "disconnected".
class Sink : public IInternetConnectionCallback {
public:
    explicit Sink(EventLog& log) : log_(log) {}
    void OnConnected(EBearerKind bearer) override;
    void OnDisconnected() override;

private:
    EventLog& log_;
};

// The loopback world: device root, broker, hotspot gateway and a configuration pointing at them.
class World {
public:
    // loginUrlHost: the host the gateway's login URL names; empty: its own. scheme: the URL's scheme.
    explicit World(velmo::test::HotspotGateway::Login login = velmo::test::HotspotGateway::Login::Wispr,
                   const std::string& loginUrlHost = {}, const std::string& scheme = "https");
    ~World();

    // Adds a hotspot provider whose networks match ssids, with stored credentials (may be empty).
    void AddProvider(uint16_t id, const std::string& ssids, const WString& name, const WString& user,
                     const WString& password);
    // Lines of the simulated network's join history, joined with ','.
    static std::string Attempts();
    // The number of threads of this process.
    static size_t ThreadCount();

    velmo::test::TempRoot root;
    EventLog log;
    ScriptedHost host{log};
    Sink sink{log};
    velmo::service::Broker broker;
    std::unique_ptr<velmo::test::HotspotGateway> gateway;
    ConnectionConfig config;
};

}  // namespace conntest
