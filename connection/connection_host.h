#pragma once
// What the connection subsystem needs of the program around it: the saved connections and
// settings, the hotspot provider store, strings, and the questions and screens that run on the
// GUI thread. The program's module implements it; tests give a scripted one. Calls that ask the
// user block the calling thread until answered.
#include <cstdint>
#include <string>
#include <vector>

#include "connection/connection_types.h"

class CWISPrInfo;

struct TSavedConnection {
    WString name;
    uint32_t kind = 0;
    uint16_t providerId = kNoProvider;
};

class IConnectionHost {
public:
    // Settings.
    virtual std::vector<TSavedConnection> SortedConnections() = 0;  // by priority
    virtual int ConnectionPriority() = 0;                           // "ConnectionPriority", 0-6
    virtual bool ActiveSyncAllowed() = 0;
    virtual bool FindConnectionEntry(const WString& name) = 0;
    virtual void AddConnectionEntry(const WString& name, uint32_t kind, uint16_t providerId) = 0;
    virtual uint32_t DeviceQuirks() = 0;
    // The hotspot provider store, and the credentials kept for a network.
    virtual CWISPrInfo& HotspotProviders() = 0;
    virtual void SetWISPrCredentials(const std::string& ssid, const WString& userName, const WString& password) = 0;
    virtual WString LoadString(int id) = 0;

    // Questions, boxes and waits (GUI thread; block until answered).
    virtual bool AskYesNo(int textId) = 0;
    virtual bool AskYesNoText(int textId, const WString& argument) = 0;
    virtual void ShowError(int textId, const WString& detail) = 0;
    virtual void ShowWait(int textId, int kind) = 0;
    virtual void EndWait() = 0;
    // The network-key popup (the key field hides what is typed); the answer comes through result.
    virtual void AskNetworkKey(const std::string& ssid, IEnterNetworkKeyResult* result) = 0;
    // The connection-choice screen; the answer comes through result.
    virtual void ShowConnectionChoice(IChangeConnectionResult* result) = 0;
    // The hotspot credentials screen titled with the network name.
    virtual void ShowHotspotCredentials(const std::string& ssid, ICredentialsCallback* requester) = 0;
    // The requester is going away: once this returns the screen never calls it again, and an
    // answer it was being given has ended. Any thread but the requester's own answer.
    virtual void WithdrawHotspotCredentials(ICredentialsCallback* requester) = 0;
    // The credentials were entered: back to the view the credentials screen was shown over.
    virtual void LeaveHotspotCredentials() = 0;
    // The connection in use was chosen again: show it.
    virtual void ShowCurrentConnection() = 0;
    virtual void ExitProgram() = 0;

protected:
    ~IConnectionHost() = default;
};
