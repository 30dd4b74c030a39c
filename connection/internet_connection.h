#pragma once
// One Internet bearer brought up through the platform's connection manager: which link carries
// it, what kind of bearer that is, its IPv4 address, and the wait for it to drop.
#include <mutex>
#include <string>
#include <vector>

#include "connection/connection_types.h"
#include "platform/device/network.h"

class CInternetConnection {
public:
    CInternetConnection();
    ~CInternetConnection();
    CInternetConnection(const CInternetConnection&) = delete;
    CInternetConnection& operator=(const CInternetConnection&) = delete;

    // Maps the service's home page to the Internet destination; false when that fails.
    [[nodiscard]] bool MapHomePage(const WString& url);
    // Brings the entry's link up (kinds 1, 2, 3, 6 over the Internet destination, 4 by its access
    // point name, 7 carries itself) and classifies it. False when refused or cancelled.
    [[nodiscard]] bool Establish(const TConnectionEntry& entry, bool activeSyncAllowed, const WString& activeSyncName);
    // Waits until the link drops (true) or Reset is called (false; the connection is released).
    [[nodiscard]] bool WaitForDrop(const TConnectionEntry& entry);
    // Forgets the link (entry kind 0, bearer none, empty name and address) and ends any wait.
    void Reset();
    // Clears the cancel signal before a new attempt.
    void Rearm();

    EBearerKind GetBearerKind() const;
    uint32_t GetEntryKind() const;
    std::string GetSSID() const;
    WString GetName() const;
    std::string GetIPAddress() const;

    static EBearerKind ClassifyLink(uint32_t type, uint32_t subtype, const WString& description);
    // Picks the carrying link among the connected records for an entry kind.
    struct Choice {
        EBearerKind bearer = BEARER_NONE;
        WString description;
        std::string ip;
    };
    // A desktop pass-through link is described by activeSyncName.
    static Choice ChooseBearer(const std::vector<plat::device::net::LinkStatus>& links, uint32_t entryKind,
                               bool activeSyncUp, const WString& activeSyncName);
    static bool IsActiveSyncConnected();
    // The cellular and modem access points the system knows, as kind-4 entries.
    static std::vector<TConnectionEntry> GetCellularAccessPoints();

private:
    plat::device::net::Destination destination_ = plat::device::net::kInternet;
    plat::EventRef cancel_;
    mutable std::mutex lock_;
    plat::device::net::ConnectionRef connection_;
    EBearerKind bearer_ = BEARER_NONE;
    uint32_t entryKind_ = ENTRY_NONE;
    std::string ssid_;
    WString name_;
    std::string ip_;
};
