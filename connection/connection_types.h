#pragma once
// The records and callbacks that the whole connection subsystem, the settings and the connection
// screens share.
#include <cstdint>
#include <string>

#include "platform/base/event.h"
#include "platform/base/types.h"
#include "ui/credentials_callback.h"

enum EConnectionEntryType : uint32_t {
    ENTRY_NONE = 0,
    ENTRY_ACTIVESYNC = 1,
    ENTRY_SYSTEM_SEARCH = 2,  // every access point the system knows
    ENTRY_WIFI = 3,           // a Wi-Fi network by SSID
    ENTRY_ACCESS_POINT = 4,   // a cellular access point by name
    ENTRY_ASK = 5,            // ask every time
    ENTRY_HOTSPOT = 6,        // the Wi-Fi networks of a hotspot provider
    ENTRY_WIMAX = 7,
};

enum EBearerKind : uint32_t {
    BEARER_GPRS = 0,  // CSD or GPRS
    BEARER_EDGE = 1,
    BEARER_3G = 2,  // 3G or a CSD modem
    BEARER_BLUETOOTH = 3,
    BEARER_NIC = 4,  // Ethernet or Wi-Fi card
    BEARER_DESKTOP = 5,
    BEARER_OTHER = 6,
    BEARER_NONE = 7,
    BEARER_WIMAX = 8,
};

inline constexpr uint16_t kNoProvider = 0xFFFF;

struct TConnectionEntry {
    WString name;
    uint32_t kind = ENTRY_NONE;
    std::string ssid;  // narrow, for Wi-Fi entries
    uint16_t providerId = kNoProvider;
    // Set while the link has its own drop signal (WiMAX); the monitor then waits on it.
    plat::EventRef waitHandle;
};

struct TWLANNetwork {
    TConnectionEntry entry;
    uint16_t quality = 0;  // 1-100
    uint8_t infrastructure = 0;
    uint32_t authentication = 0;  // 0 open, 1 WEP, 2 WPA, 3 WPA-PSK, 4 WPA2, 5 WPA2-PSK
    uint32_t cipher = 0;          // 0 none, 1 WEP, 2 TKIP, 3 AES
};

// The owner of a connection instance: the manager, or the roaming engine for its probe.
class IConnectionInstanceCallback {
public:
    virtual void OnConnectResult(bool connected) = 0;
    virtual void OnConnectionLost() = 0;

protected:
    ~IConnectionInstanceCallback() = default;
};

// What the manager tells the program about the Internet connection.
class IInternetConnectionCallback {
public:
    virtual void OnConnected(EBearerKind bearer) = 0;
    virtual void OnDisconnected() = 0;

protected:
    ~IInternetConnectionCallback() = default;
};

class IEnterNetworkKeyResult {
public:
    virtual void OnNetworkKeyEntered(const std::string& ssid, const WString& key) = 0;

protected:
    ~IEnterNetworkKeyResult() = default;
};

class IChangeConnectionResult {
public:
    virtual void OnConnectionChosen(const TConnectionEntry& entry) = 0;

protected:
    ~IChangeConnectionResult() = default;
};
