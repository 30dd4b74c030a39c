#pragma once
// The hotspot-provider store that the main program keeps and hands to the engine. The engine's worker
// fills it from the server's provider lists and reports from it at login; it never deletes it.
#include <cstdint>
#include <string>

#include "platform/base/types.h"

// One hotspot provider. Ids below 60000 come from the server; 60000 and above are local records.
struct TWISPrProvider {
    uint16_t id = 0;
    WString name;
    std::string ssids;      // SSID patterns joined by ",", '*' as wildcard
    WString text;           // description
    WString connectedLogo;  // name + "c" + ".gif", shown while connected through this provider; empty when none
    WString logo;           // name + ".gif"; empty when none
    uint16_t version = 0;
    uint8_t loginFlag = 0;  // 1: the server knows this record
    WString userName;
    WString password;
    uint16_t credentialsVersion = 0;
    uint8_t usedFlag = 0;  // 1: the current credentials were reported
};

// Every operation takes the store's own lock, so the engine's worker may call it while the main
// program's threads use it.
class IWISPrInfo {
public:
    virtual ~IWISPrInfo() = default;
    virtual uint8_t GetCount() = 0;
    // The stored record itself; valid while the store is not changed.
    virtual TWISPrProvider* GetAt(uint8_t index) = 0;
    // The stored record with that id or null; read it at once and do not keep the pointer.
    virtual TWISPrProvider* FindById(uint16_t id) = 0;
    virtual void SetLoginFlag(uint16_t id) = 0;
    virtual void SetUsedFlag(uint16_t id) = 0;
    virtual void Add(const TWISPrProvider& provider) = 0;
    virtual void Replace(const TWISPrProvider& provider) = 0;
    virtual void Renumber(uint16_t id) = 0;
};
