#pragma once
// The networks around the simulated phone: the platform's connection manager (destinations,
// establish, detailed status, connection handles that signal a drop), the Wi-Fi driver and its
// zero-configuration service (scan records in the driver's byte layout, preferred list, join,
// keys), radio power, the WiMAX program and cellular data.
//
// One world per process. It starts from the scenario file that the device profile names under
// "network_scenario" (network_scenario.h), or else as the machine's own network: one connected
// network-card link read from the interfaces; nothing of the machine is ever changed. Tests reset and drive it through
// the control calls at the end.
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/event.h"
#include "platform/base/types.h"

namespace plat::device::net {

// ---- connection manager -------------------------------------------------------------------------

inline constexpr uint32_t kLinkConnected = 0x10;
inline constexpr uint32_t kLinkDisconnected = 0x20;
// Result codes of EstablishSync.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kTimeout = static_cast<int32_t>(0x800705B4u);
inline constexpr int32_t kCancelled = static_cast<int32_t>(0x800704C7u);

// Link types and subtypes as the detailed status reports them.
enum LinkType : uint32_t { kCellular = 1, kNic = 2, kBluetooth = 3, kModem = 4, kVpn = 5, kProxy = 6, kPc = 7 };

struct LinkStatus {
    uint32_t type = 0;
    uint32_t subtype = 0;
    uint32_t status = 0;
    WString description;
    std::string ipv4;  // dotted; empty when none
};

// A destination network: 0 is the Internet, others name one access point.
using Destination = uint32_t;
inline constexpr Destination kInternet = 0;

class Connection;  // an established connection; opaque
using ConnectionRef = std::shared_ptr<Connection>;

// False when the device has no connection manager.
[[nodiscard]] bool ConnectionManagerAvailable();
// The destination of an URL (always the Internet for http(s) URLs).
[[nodiscard]] bool MapUrl(WStringView url, Destination& destination);
// The destination of a named access point; false for an unknown name.
[[nodiscard]] bool MapConnectionName(WStringView name, Destination& destination);
// Brings the destination up, waiting up to timeoutMs. Unlike the phone's, the wait also ends when
// cancel is set (kCancelled).
[[nodiscard]] int32_t EstablishSync(Destination destination, uint32_t timeoutMs, Event* cancel,
                                    ConnectionRef& connection);
// The event that is set when the connection's link drops (manual reset).
EventRef ConnectionEvent(const ConnectionRef& connection);
uint32_t ConnectionStatus(const ConnectionRef& connection);
void ReleaseConnection(const ConnectionRef& connection);
// Every link the device knows, in the device's order: the links that are up, then the cellular
// access points that are down (described by their names).
std::vector<LinkStatus> QueryDetailedStatus();
// The cellular radio can carry data ("System\State\Phone" Status in a usable state).
[[nodiscard]] bool CellularAvailable();

// ---- Wi-Fi --------------------------------------------------------------------------------------

// The power-managed device name of the Wi-Fi card; empty when there is none.
WString WiFiDeviceName();
[[nodiscard]] bool WiFiDriverPresent();
[[nodiscard]] bool WiFiRadioOn();
// False when the radio refuses (and nothing changes).
[[nodiscard]] bool SetWiFiRadio(bool on);
// Starts a scan; the records are ready at once.
void TriggerScan();
// Writes the BSSID list (item count, then NDIS_WLAN_BSSID_EX items) into buffer. 0 on success;
// 122 when the buffer is too small (needed then holds the size); 21 when the radio is off.
[[nodiscard]] uint32_t QueryBssidList(uint8_t* buffer, uint32_t size, uint32_t& needed);

// A preferred network of the zero-configuration service: the 196-byte WZC_WLAN_CONFIG record.
inline constexpr size_t kWlanConfigSize = 196;
using WlanConfig = std::vector<uint8_t>;
// Offsets inside the record.
inline constexpr size_t kCfgLength = 0, kCfgCtlFlags = 4, kCfgSsid = 16, kCfgPrivacy = 52, kCfgInfrastructure = 96,
                        kCfgKeyIndex = 108, kCfgKeyLength = 112, kCfgKeyMaterial = 116, kCfgAuthMode = 148,
                        kCfgEapol = 160;
std::vector<WlanConfig> GetPreferredList();
// Replaces the list; the service then joins the first network of it.
[[nodiscard]] bool SetPreferredList(const std::vector<WlanConfig>& list);
// The service's passphrase-to-key derivation (32 bytes of key material).
std::vector<uint8_t> PasswordToKey(const std::string& ssid, const std::string& passphrase);
// The service's fixed 13-byte mask over key material.
const uint8_t* KeyMask();

// ---- WiMAX program ------------------------------------------------------------------------------

[[nodiscard]] bool WiMAXInstalled();
[[nodiscard]] bool WiMAXWindowExists();
[[nodiscard]] bool StartWiMAXProgram(WStringView commandLine);
// The program's registry state: IconState (3 connected, 2 connecting), PowerState (1 on, 2 off),
// WCMHandle (0 when the program ended).
uint32_t WiMAXIconState();
uint32_t WiMAXPowerState();
uint32_t WiMAXHandle();
// Set (auto reset) when IconState leaves 3, connected.
EventRef WiMAXDisconnectedEvent();
// The copy-data command to the program's window: 1 connect, 2 disconnect.
void SendWiMAXCommand(uint16_t command);
// Change notifications of the three values, as the registry gives them: fn runs after each change,
// on the changing thread, with the value and its new content. It must only note the change (set
// events, keep values). Returns the watch's id.
enum class WiMAXValue { IconState, PowerState, WCMHandle };
[[nodiscard]] int AddWiMAXWatch(std::function<void(WiMAXValue which, uint32_t value)> fn);
// After it returns, fn is not running and never runs again.
void RemoveWiMAXWatch(int id);
// The Wi-Fi device's power-state value: 1 while the card is powered, 0 otherwise.
uint32_t WiFiDevicePowerValue();

// ---- control (tests, scenario loader) -----------------------------------------------------------

struct AccessPoint {
    std::string ssid;  // raw bytes, up to 32
    uint8_t bssid[6] = {2, 0, 0, 0, 0, 1};
    int32_t rssi = -50;
    enum Security { Open, Wep, WpaPsk, Wpa2Psk } security = Open;
    std::string key;      // WEP key bytes or WPA passphrase
    std::string gateway;  // the hotspot gateway it sits behind; empty for none
    std::string ipv4 = "10.0.0.2";
    bool joinFails = false;
    uint32_t dropAfterMs = 0;            // the link drops this long after the first join (and the network
                                         // leaves range); 0 never
    std::vector<uint8_t> extraElements;  // raw information elements added to the beacon
};

struct CellularPoint {
    std::string name;
    uint32_t subtype = 2;  // GPRS; 0 a CSD modem
    std::string ipv4 = "10.64.0.2";
    enum Outcome { Works, Fails, Hangs } outcome = Works;
    uint32_t dropAfterMs = 0;
};

struct WorldConfig {
    bool connectionManager = true;
    bool wifiDevice = true;
    bool radioOn = true;
    bool radioRefuses = false;
    bool cellular = false;
    bool wimax = false;
    bool wimaxHangs = false;      // the program never gets past "connecting"
    bool wimaxSlowStart = false;  // the started program reports no radio state until SetWiMAXPowerState
    bool activeSync = false;
    std::vector<AccessPoint> accessPoints;
    std::vector<CellularPoint> cellularPoints;
    std::vector<WlanConfig> preferred;
};

// Replaces the world with the configuration (every link down, every handle dropped).
void ResetWorld(const WorldConfig& config);
// Replaces the world with the machine's own network.
void UseHostNetwork();
// A preferred-list record for an SSID with the key the service would keep for it.
WlanConfig MakePreferredConfig(const std::string& ssid, AccessPoint::Security security, const std::string& key);
// Takes a link down now (an SSID or an access-point name); false when it is not up.
[[nodiscard]] bool DropLink(const std::string& name);
// Puts a network in or out of range.
void SetInRange(const std::string& ssid, bool inRange);
// The SSID of the joined Wi-Fi network; empty when none.
std::string JoinedSsid();
// The hotspot gateway of the joined network; empty when none.
std::string JoinedGateway();
// Every join and establish the world was asked for, in order (SSIDs and access-point names),
// whether or not it worked.
std::vector<std::string> JoinHistory();
size_t OpenConnectionCount();
std::vector<uint16_t> WiMAXCommands();
// Sets the WiMAX program's IconState as if its link changed by itself.
void SetWiMAXIconState(uint32_t state);
// Sets the WiMAX program's PowerState as if its radio was switched by itself (2 off, 1 on).
void SetWiMAXPowerState(uint32_t state);
// The WiMAX program quits by itself (its window goes, WCMHandle reads 0).
void EndWiMAXProgram();
// The WiMAX program is installed on the device or removed from it, leaving the rest of the world as
// it is (a scenario's "wimax" line installs it).
void SetWiMAXInstalled(bool installed);

}  // namespace plat::device::net
