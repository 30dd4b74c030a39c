// The saved connections (the connection group) and the hotspot-provider accessors of CSettings.
#include <algorithm>

#include "app/device_utils.h"
#include "app/settings.h"
#include "foundation/strings.h"
#include "platform/device/device_info.h"
#include "platform/base/log.h"

namespace {

// Keeps the list of saved connections in memory and in step with the registry values under
// groupKey_, and looks up hotspot providers for them. Loading turns each usable value into an
// entry of connections_. Moving and removing change only that list, and a save then renumbers the
// priorities, writes the records that differ and deletes the values that no longer have an entry.
// connectionLock_ guards the list; the methods ending in Locked expect the caller to hold it.
constexpr uint32_t kActiveSyncTextId = 871;
constexpr uint32_t kWiFiConnectionTextId = 808;
constexpr uint8_t kMaxStoredPriority = 255;

}  // namespace

WString CSettings::ActiveSyncName() const { return Text(kActiveSyncTextId, uiLanguage); }

TConnectionGroupEntry CSettings::MakeActiveSyncEntry() const {
    return {ActiveSyncName(), CONNECTION_ACTIVESYNC, 0, NO_PROVIDER};
}

// Compares names exactly, including case, and gives the largest size_t when nothing matches, so
// callers must test for that before indexing. The caller holds connectionLock_.
size_t CSettings::FindLocked(WStringView name) const {
    for (size_t i = 0; i < connections_.size(); ++i) {
        if (connections_[i]->name == name) return i;
    }
    return static_cast<size_t>(-1);
}

// Treats the name of a plain Wi-Fi entry as an SSID. On a match the entry takes the provider's
// name, id and the scanned kind, so a second call leaves it alone; without a match nothing
// changes.
void CSettings::ConvertHotspotEntry(TConnectionGroupEntry& entry) {
    if (entry.kind != CONNECTION_WIFI) return;
    TWISPrProvider provider;
    if (!hotspotProviders_->FindProviderBySSID(WideToAnsi(entry.name), provider)) return;
    entry.name = provider.name;
    entry.kind = CONNECTION_WIFI_SCANNED;
    entry.providerId = provider.id;
}

// Appends to connections_ without clearing it and leaves the entries in the order the registry
// lists them; sorting happens in SortLocked.
void CSettings::LoadConnectionGroups() {
    CScopedLock guard(connectionLock_);
    if (!groupKey_.IsOpen()) return;
    // The ActiveSync entry is not kept under groupKey_, so it is made here from the flag. Its
    // priority 0 sorts it ahead of entries numbered from 1.
    if (activeSyncAllowed && FindLocked(ActiveSyncName()) == static_cast<size_t>(-1))
        connections_.push_back(std::make_unique<TConnectionGroupEntry>(MakeActiveSyncEntry()));
    const WString oldWiFiName = Text(kWiFiConnectionTextId, uiLanguage);
    WString name;
    uint32_t type = 0;
    std::string data;
    for (uint32_t index = 0; groupKey_.EnumValue(index, name, type, data);) {
        if (type == REG_DWORD) {
            if (name == oldWiFiName || name == u"Wi-Fi connection") {
                // The value goes; the next one moves up to this index.
                if (groupKey_.DeleteValue(name)) continue;
            } else {
                uint32_t priority = 0;
                // A DWORD value holds just a priority, low byte first: the bytes 02 01 00 00 give
                // 2 + 256 = 258. Missing bytes count as zero.
                for (size_t i = 0; i < data.size() && i < 4; ++i) priority |= uint32_t(uint8_t(data[i])) << (8 * i);
                connections_.push_back(std::make_unique<TConnectionGroupEntry>(
                    TConnectionGroupEntry{name, CONNECTION_CELLULAR, priority, NO_PROVIDER}));
            }
        } else if (type == REG_BINARY && data.size() >= 2) {
            // Record layout: byte 0 is the priority, byte 1 the kind, bytes 2 and 3 the provider
            // id with the low byte first. SaveConnectionGroupsLocked writes the same layout, so
            // both must change together.
            TConnectionGroupEntry entry{name, static_cast<uint8_t>(data[1]), static_cast<uint8_t>(data[0]),
                                        NO_PROVIDER};
            bool complete = true;
            if (entry.kind == CONNECTION_WIFI_SCANNED) {
                complete = data.size() >= 4;  // the provider id is part of such an entry
                // The bytes 2C 01 give 0x012C, provider 300.
                if (complete) entry.providerId = static_cast<uint16_t>(uint8_t(data[2]) | uint8_t(data[3]) << 8);
            }
            // Runs after the completeness check, so a plain Wi-Fi record that becomes a scanned
            // one here gets its id from the provider and needs no id bytes.
            ConvertHotspotEntry(entry);
            if (complete) connections_.push_back(std::make_unique<TConnectionGroupEntry>(std::move(entry)));
        }
        // Also reached when deleting a value failed, so the loop moves past that value instead of
        // meeting it forever.
        ++index;
    }
}

// The sort is stable because entries may share a priority, as those at the cap of 255 do; they
// keep their order in the list.
void CSettings::SortLocked() {
    std::stable_sort(connections_.begin(), connections_.end(),
                     [](const auto& a, const auto& b) { return a->priority < b->priority; });
}

void CSettings::SaveConnectionGroupsLocked() {
    // Priorities are numbered 1..n in their order, so that the one stored byte never wraps.
    SortLocked();
    uint32_t next = 1;
    for (auto& entry : connections_) {
        // ActiveSync takes no number: ActiveSync, A with 5 and B with 9 end up as ActiveSync
        // unchanged, A with 1 and B with 2.
        if (entry->kind == CONNECTION_ACTIVESYNC) continue;
        // The 255th entry and those after it all get 255.
        entry->priority = next < kMaxStoredPriority ? next++ : kMaxStoredPriority;
    }
    // A snapshot: allowing ActiveSync may insert into the list.
    std::vector<TConnectionGroupEntry> entries;
    for (const auto& entry : connections_) entries.push_back(*entry);
    // What the key holds now: values that already hold an entry's record are not written again.
    struct Stored {
        WString name;
        uint32_t type;
        std::string data;
    };
    std::vector<Stored> stored;
    if (groupKey_.IsOpen()) {
        Stored value;
        for (uint32_t index = 0; groupKey_.EnumValue(index, value.name, value.type, value.data); ++index)
            stored.push_back(value);
    }
    // Registry value names ignore case, so the lookup does too. The returned pointer stays valid
    // because stored is not changed after this point.
    const auto findStored = [&](WStringView name) -> const Stored* {
        for (const Stored& value : stored) {
            if (EqualsNoCase(value.name, name)) return &value;
        }
        return nullptr;
    };
    // Every entry is written before the values of removed entries are deleted, so a crash in
    // between leaves the old connections in place rather than none.
    std::vector<WString> kept;
    bool changed = false;
    for (const TConnectionGroupEntry& entry : entries) {
        if (entry.kind == CONNECTION_ACTIVESYNC) {
            // Comes before the check of groupKey_, because the flag is kept under
            // connectionManagerKey_ and can be saved while the group key is closed.
            SetActiveSyncAllowedLocked(true);
            continue;
        }
        if (!groupKey_.IsOpen()) continue;
        // Priority 3 with provider 300 becomes 03, the kind byte, 2C, 01.
        const char record[4] = {static_cast<char>(entry.priority), static_cast<char>(entry.kind),
                                static_cast<char>(entry.providerId), static_cast<char>(entry.providerId >> 8)};
        const Stored* old = findStored(entry.name);
        // The type is compared as well, so a value read as a DWORD is replaced by a binary record
        // on the first save.
        if (old && old->type == REG_BINARY && old->data == std::string_view(record, sizeof record)) {
            kept.push_back(entry.name);
        } else if (groupKey_.SetBinary(entry.name, record, sizeof record)) {
            kept.push_back(entry.name);
            changed = true;
        }
    }
    if (!groupKey_.IsOpen()) return;
    for (const Stored& value : stored) {
        // Ignoring case matters here: an exact comparison would delete a value that was just
        // written under a name differing only in case.
        const bool keep =
            std::any_of(kept.begin(), kept.end(), [&](const WString& name) { return EqualsNoCase(name, value.name); });
        // DeleteValue stands first so that it runs even when changed is already true; the other
        // way round, || would skip the deletion.
        if (!keep) changed = groupKey_.DeleteValue(value.name) || changed;
    }
    if (changed && !groupKey_.Flush()) plat::log::Write("settings", "the saved connections could not be made durable");
}

void CSettings::SaveConnectionGroups() {
    CScopedLock guard(connectionLock_);
    SaveConnectionGroupsLocked();
}

// Sorts and converts the list itself, then hands out copies. Until the list changes again, a
// position in entries is the index that the move and remove methods take.
void CSettings::SortConnectionsByPriority(std::vector<TConnectionGroupEntry>& entries) {
    CScopedLock guard(connectionLock_);
    SortLocked();
    entries.clear();
    for (auto& entry : connections_) {
        ConvertHotspotEntry(*entry);
        entries.push_back(*entry);
    }
}

bool CSettings::GetConnectionEntry(WStringView name, TConnectionGroupEntry& entry) {
    CScopedLock guard(connectionLock_);
    const size_t at = FindLocked(name);
    if (at == static_cast<size_t>(-1)) return false;
    // Copied under the lock, so the caller keeps no reference into a list that others may change.
    entry = *connections_[at];
    return true;
}

bool CSettings::FindConnectionEntry(WStringView name) {
    CScopedLock guard(connectionLock_);
    return FindLocked(name) != static_cast<size_t>(-1);
}

size_t CSettings::GetConnectionCount() {
    CScopedLock guard(connectionLock_);
    return connections_.size();
}

void CSettings::AddConnectionEntry(WStringView name, int32_t kind, uint16_t providerId) {
    CScopedLock guard(connectionLock_);
    // The check looks at the registry, not at connections_: a name that already has a value there
    // is left as it is, and nothing is added while the key is closed.
    if (!groupKey_.IsOpen() || groupKey_.ValueExists(name)) return;
    // One above the last entry, so in a sorted list the new one stays last through the sort in the
    // save: after 4 comes 5.
    const uint32_t priority = connections_.empty() ? 1 : connections_.back()->priority + 1;
    connections_.push_back(
        std::make_unique<TConnectionGroupEntry>(TConnectionGroupEntry{WString(name), kind, priority, providerId}));
    SaveConnectionGroupsLocked();
}

// Moving exchanges what the entries are (name, kind and the hotspot provider that belongs to the
// network) and leaves the priorities with their positions.
void CSettings::MoveConnectionUp(size_t index) {
    CScopedLock guard(connectionLock_);
    if (index == 0 || index >= connections_.size()) return;
    TConnectionGroupEntry& a = *connections_[index - 1];
    TConnectionGroupEntry& b = *connections_[index];
    // With A at 1 and B at 2, the result is B at 1 and A at 2. The priorities still ascend, so the
    // sort in the next save keeps the new order.
    std::swap(a.name, b.name);
    std::swap(a.kind, b.kind);
    std::swap(a.providerId, b.providerId);
}

void CSettings::MoveConnectionDown(size_t index) {
    CScopedLock guard(connectionLock_);
    // Adding to index rather than subtracting from size() keeps the test right for an empty list,
    // where size() - 1 would wrap.
    if (index + 1 >= connections_.size()) return;
    TConnectionGroupEntry& a = *connections_[index];
    TConnectionGroupEntry& b = *connections_[index + 1];
    std::swap(a.name, b.name);
    std::swap(a.kind, b.kind);
    std::swap(a.providerId, b.providerId);
}

// Drops the entry from memory only; its registry value goes with the next save, which deletes
// values that have no entry.
bool CSettings::RemoveConnection(size_t index) {
    CScopedLock guard(connectionLock_);
    if (index >= connections_.size()) return false;
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void CSettings::SetActiveSyncAllowedLocked(bool allowed) {
    const WString name = ActiveSyncName();
    const size_t at = FindLocked(name);
    if (!allowed && at != static_cast<size_t>(-1)) {
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (allowed && at == static_cast<size_t>(-1)) {
        // Goes to the front, where its priority 0 belongs.
        connections_.insert(connections_.begin(), std::make_unique<TConnectionGroupEntry>(MakeActiveSyncEntry()));
    }
    // The flag follows the registry: it changes only once the value has been written.
    if (connectionManagerKey_.IsOpen() && connectionManagerKey_.SetDWORD(u"ActiveSyncAllowed", allowed ? 1 : 0))
        activeSyncAllowed = allowed;
}

void CSettings::SetActiveSyncAllowed(bool allowed) {
    CScopedLock guard(connectionLock_);
    SetActiveSyncAllowedLocked(allowed);
}

void CSettings::LoadConnectionPriority() {
    if (!connectionManagerKey_.IsOpen()) return;
    // Strategies other than 4 and 5 are accepted only when both a Wi-Fi adapter and a phone radio
    // are present.
    const bool able = plat::device::QueryWiFiAdapterPresent() && IsPhoneRadioPresent();
    uint32_t stored = 0;
    if (!connectionManagerKey_.QueryDWORD(u"ConnectionPriority", stored)) {
        connectionPriority = able ? 0 : 5;
        (void)connectionManagerKey_.SetDWORD(u"ConnectionPriority",
                                             static_cast<uint32_t>(connectionPriority));  // default
        return;
    }
    // A strategy index outside 0-6 has no strategy: automatic.
    connectionPriority = stored <= 6 ? static_cast<int32_t>(stored) : 5;
    // Corrects only the value in memory: a stored 2 on a device without a phone radio acts as 5,
    // while the registry keeps 2.
    if (!able && connectionPriority != 4 && connectionPriority != 5) connectionPriority = 5;
}

WString CSettings::GetProviderImagePath(uint16_t providerId) {
    TWISPrProvider provider;
    if (!hotspotProviders_->FindProviderById(providerId, provider) || provider.logo.empty()) return WString();
    // Joined without a separator, so hotspotDataFolder_ has to end in one. An empty result makes
    // GetConnectionEntryIcon use the picture for the kind.
    return hotspotDataFolder_ + provider.logo;
}

WString CSettings::GetProviderConnectedImagePath(uint16_t providerId) {
    TWISPrProvider provider;
    // There is no fallback to the ordinary logo: a provider without a connected logo gives an
    // empty path.
    if (!hotspotProviders_->FindProviderById(providerId, provider) || provider.connectedLogo.empty()) return WString();
    return hotspotDataFolder_ + provider.connectedLogo;
}

void CSettings::SetWISPrCredentials(std::string_view ssid, WStringView userName, WStringView newPassword) {
    CWISPrInfo& store = *hotspotProviders_;
    CWISPrInfo::Guard guard(store);  // find and change as one step against the engine's updates
    TWISPrProvider provider;
    if (store.FindProviderBySSID(ssid, provider)) {
        provider.userName = WString(userName);
        provider.password = WString(newPassword);
        ++provider.credentialsVersion;
        provider.usedFlag = 0;
        // provider is a local copy, so the new credentials reach the store only through this call.
        store.Replace(provider);
        return;
    }
    provider = TWISPrProvider();
    // The id is fetched and used under the same guard, so no other holder of the guard can add a
    // provider in between.
    provider.id = store.NextProviderId();
    provider.name = AnsiToWide(ssid);
    provider.ssids = std::string(ssid);
    provider.text = AnsiToWide(ssid);
    provider.version = 1;
    provider.loginFlag = 0;
    provider.userName = WString(userName);
    provider.password = WString(newPassword);
    provider.credentialsVersion = 1;
    provider.usedFlag = 0;
    store.Add(provider);
}

// An unknown SSID and a provider without a user name both give an empty string.
WString CSettings::GetWISPrUserName(std::string_view ssid) {
    TWISPrProvider provider;
    return hotspotProviders_->FindProviderBySSID(ssid, provider) ? provider.userName : WString();
}

WString CSettings::GetWISPrPassword(std::string_view ssid) {
    TWISPrProvider provider;
    return hotspotProviders_->FindProviderBySSID(ssid, provider) ? provider.password : WString();
}

WString CSettings::GetWISPrName(std::string_view ssid) {
    TWISPrProvider provider;
    return hotspotProviders_->FindProviderBySSID(ssid, provider) ? provider.name : WString();
}
