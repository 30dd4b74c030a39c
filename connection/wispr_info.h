#pragma once
// The hotspot-provider store: the providers the server announced and the local records made when
// the user logged into a hotspot that no provider covers. Kept in memory and in the registry
// subkey "WISPr" of "\SOFTWARE\Velmo", one binary value per provider; passwords are kept in the
// device's protected data store, never in the registry.
//
// The engine's worker and the main program's threads use it at once. Every operation holds the
// store's lock for its whole run. The records that GetAt and FindById hand out are copies owned by
// the calling thread (the last eight it asked for stay valid), so a record replaced meanwhile by
// another thread is never freed under the caller. A caller that must read and then change a record
// as one step holds the store's lock with CWISPrInfo::Guard.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/wispr_info.h"
#include "foundation/registry.h"
#include "foundation/sync.h"

class CWISPrInfo : public IWISPrInfo {
public:
    static constexpr uint16_t kFirstLocalId = 60000;
    static constexpr uint8_t kMaxReportedCount = 255;

    CWISPrInfo();
    ~CWISPrInfo() override;
    CWISPrInfo(const CWISPrInfo&) = delete;
    CWISPrInfo& operator=(const CWISPrInfo&) = delete;

    // The number of records, at most 255 (the engine counts them in 8 bits; later records are kept
    // but not reported).
    uint8_t GetCount() override;
    TWISPrProvider* GetAt(uint8_t index) override;
    TWISPrProvider* FindById(uint16_t id) override;
    void SetLoginFlag(uint16_t id) override;
    void SetUsedFlag(uint16_t id) override;
    // Appends and saves a copy; a local record whose SSID the new record's patterns cover hands
    // over its credentials and goes; an earlier record with the same id is replaced.
    void Add(const TWISPrProvider& provider) override;
    // The record with the provider's id takes the new data, in memory and in the registry.
    void Replace(const TWISPrProvider& provider) override;
    // Moves the record with that id to a new local id.
    void Renumber(uint16_t id) override;

    // Opens (or creates) the registry key and reads every stored record.
    void Load();
    // The next local id (60001 first; after 65535 comes 60000 again), skipping ids that a record
    // holds; stored as "LastPID".
    uint16_t NextProviderId();
    // A copy of the first record whose SSID patterns match the network name; a local record's
    // plain name matches only that exact network name.
    bool FindProviderBySSID(std::string_view ssid, TWISPrProvider& provider);
    // A copy of the first record with that id.
    bool FindProviderById(uint16_t id, TWISPrProvider& provider);

    // Pattern rules: one leading and one trailing '*' are dropped, the rest must occur in the
    // subject (case-sensitive); an empty pattern (or "*") matches nothing; the SSID list is split
    // at every ','.
    static bool MatchPattern(std::string_view pattern, std::string_view subject);
    static bool MatchSsidList(std::string_view ssids, std::string_view ssid);
    // The same for a local record: a piece without '*' must equal the network name.
    static bool MatchLocalSsidList(std::string_view ssids, std::string_view ssid);

    // Holds the store's lock for a scope.
    class Guard {
    public:
        explicit Guard(CWISPrInfo& store) : lock_(store.lock_) {}

    private:
        CScopedLock lock_;
    };

    // The registry value of a record (the password field always empty) and its reverse; Parse is
    // false for a value that does not hold every field.
    static std::vector<uint8_t> Serialize(const TWISPrProvider& provider);
    [[nodiscard]] static bool Parse(const uint8_t* data, size_t size, TWISPrProvider& provider);

private:
    TWISPrProvider* Lend(const TWISPrProvider& record);
    size_t IndexOf(uint16_t id) const;  // npos when none
    bool IdInUse(uint16_t id) const;
    // Writes the record; a password that cannot be protected is dropped from the record.
    void SaveRecord(TWISPrProvider& record);
    void DeleteRecord(uint16_t id);
    // Removes the record's protected password, or blanks it when it cannot be removed.
    void ForgetSecret(uint16_t id);

    CCriticalSection lock_;
    std::vector<TWISPrProvider*> records_;
    uint16_t lastId_ = kFirstLocalId;
    CRegistryKey key_;
};
