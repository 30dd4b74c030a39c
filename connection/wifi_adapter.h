#pragma once
// The Wi-Fi card: scans through the driver, the preferred networks of the zero-configuration
// service, joining a network with its key, and switching the radio.
#include <mutex>
#include <string>
#include <vector>

#include "connection/connection_host.h"

class CWiMAXEngine;

class CWiFiPowerControl {
public:
    explicit CWiFiPowerControl(IConnectionHost& host);

    const WString& GetDeviceName() const { return deviceName_; }
    bool IsPowerOn(bool deviceOnly) const;
    // Switches the radio. Asking (873) only when switching on, not silent and the radio was off.
    // A radio that refuses is a failure, whichever way it was switched.
    [[nodiscard]] bool SetPower(bool on, bool silent);
    // This program switched the radio on (from off) and has not switched it off since.
    bool SwitchedOnByUs() const;
    void SetWiMAXEngine(CWiMAXEngine* engine) { wimax_ = engine; }

private:
    IConnectionHost& host_;
    WString deviceName_;
    CWiMAXEngine* wimax_ = nullptr;
    mutable std::mutex lock_;
    bool switchedOn_ = false;
};

class CWiFiAdapter {
public:
    explicit CWiFiAdapter(IConnectionHost& host);

    // How long a scan gives the card to gather beacons before it reads the list (platform clock).
    static constexpr uint32_t kScanWaitMs = 500;

    [[nodiscard]] bool Open();
    [[nodiscard]] bool Scan(std::vector<TWLANNetwork>& out, bool powerCycleOnError);
    bool GetScanList(std::vector<TWLANNetwork>& out);
    bool GetPreferredNetworks(std::vector<TConnectionEntry>& out);
    bool IsPreferredNetwork(const std::string& ssid);
    bool NeedsNetworkKey(const std::string& ssid);
    [[nodiscard]] bool ConnectWiFi(const std::string& ssid, const WString& key, bool allowPowerOn);

    CWiFiPowerControl& Power() { return power_; }
    IConnectionHost& Host() { return host_; }

private:
    IConnectionHost& host_;
    CWiFiPowerControl power_;
    WString adapterName_;
    std::mutex lock_;  // the scan list
    std::vector<TWLANNetwork> scanList_;
};

// Hotspot matching over the provider store.
WString GetHotspotProviderName(IConnectionHost& host, const std::string& ssid);
bool IsHotspotNetwork(IConnectionHost& host, const std::string& ssid, CWiFiAdapter* adapter);
std::vector<TConnectionEntry> GetHotspotCandidates(const TConnectionEntry& entry, const std::vector<TWLANNetwork>& scan,
                                                   CWiFiAdapter& adapter);
// The platform reports a connected network-card link described by the SSID.
bool IsWiFiConnected(const std::string& ssid);
