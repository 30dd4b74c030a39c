// The saved connections (the connection group) and the hotspot-provider accessors of CSettings.
#include <algorithm>

#include "app/device_utils.h"
#include "app/settings.h"
#include "foundation/strings.h"
#include "platform/device/device_info.h"
#include "platform/base/log.h"

namespace {

constexpr uint32_t kActiveSyncTextId = 871;
constexpr uint32_t kWiFiConnectionTextId = 808;
constexpr uint8_t kMaxStoredPriority = 255;

}  // namespace

WString CSettings::ActiveSyncName() const { return Text(kActiveSyncTextId, uiLanguage); }

TConnectionGroupEntry CSettings::MakeActiveSyncEntry() const {
    return {ActiveSyncName(), CONNECTION_ACTIVESYNC, 0, NO_PROVIDER};
}

size_t CSettings::FindLocked(WStringView name) const {
    for (size_t i = 0; i < m_connections.size(); ++i) {
        if (m_connections[i]->name == name) return i;
    }
    return static_cast<size_t>(-1);
}

void CSettings::ConvertHotspotEntry(TConnectionGroupEntry& entry) {
    if (entry.kind != CONNECTION_WIFI) return;
    TWISPrProvider provider;
    if (!m_hotspotProviders->FindProviderBySSID(WideToAnsi(entry.name), provider)) return;
    entry.name = provider.name;
    entry.kind = CONNECTION_WIFI_SCANNED;
    entry.providerId = provider.id;
}

void CSettings::LoadConnectionGroups() {
    CScopedLock guard(m_connectionLock);
    if (!m_groupKey.IsOpen()) return;
    if (activeSyncAllowed && FindLocked(ActiveSyncName()) == static_cast<size_t>(-1))
        m_connections.push_back(std::make_unique<TConnectionGroupEntry>(MakeActiveSyncEntry()));
    const WString oldWiFiName = Text(kWiFiConnectionTextId, uiLanguage);
    WString name;
    uint32_t type = 0;
    std::string data;
    for (uint32_t index = 0; m_groupKey.EnumValue(index, name, type, data);) {
        if (type == REG_DWORD) {
            if (name == oldWiFiName || name == u"Wi-Fi connection") {
                // The value goes; the next one moves up to this index.
                if (m_groupKey.DeleteValue(name)) continue;
            } else {
                uint32_t priority = 0;
                for (size_t i = 0; i < data.size() && i < 4; ++i) priority |= uint32_t(uint8_t(data[i])) << (8 * i);
                m_connections.push_back(std::make_unique<TConnectionGroupEntry>(
                    TConnectionGroupEntry{name, CONNECTION_CELLULAR, priority, NO_PROVIDER}));
            }
        } else if (type == REG_BINARY && data.size() >= 2) {
            TConnectionGroupEntry entry{name, static_cast<uint8_t>(data[1]), static_cast<uint8_t>(data[0]),
                                        NO_PROVIDER};
            bool complete = true;
            if (entry.kind == CONNECTION_WIFI_SCANNED) {
                complete = data.size() >= 4;  // the provider id is part of such an entry
                if (complete) entry.providerId = static_cast<uint16_t>(uint8_t(data[2]) | uint8_t(data[3]) << 8);
            }
            ConvertHotspotEntry(entry);
            if (complete) m_connections.push_back(std::make_unique<TConnectionGroupEntry>(std::move(entry)));
        }
        ++index;
    }
}

void CSettings::SortLocked() {
    std::stable_sort(m_connections.begin(), m_connections.end(),
                     [](const auto& a, const auto& b) { return a->priority < b->priority; });
}

void CSettings::SaveConnectionGroupsLocked() {
    // Priorities are numbered 1..n in their order, so that the one stored byte never wraps.
    SortLocked();
    uint32_t next = 1;
    for (auto& entry : m_connections) {
        if (entry->kind == CONNECTION_ACTIVESYNC) continue;
        entry->priority = next < kMaxStoredPriority ? next++ : kMaxStoredPriority;
    }
    // A snapshot: allowing ActiveSync may insert into the list.
    std::vector<TConnectionGroupEntry> entries;
    for (const auto& entry : m_connections) entries.push_back(*entry);
    // What the key holds now: values that already hold an entry's record are not written again.
    struct Stored {
        WString name;
        uint32_t type;
        std::string data;
    };
    std::vector<Stored> stored;
    if (m_groupKey.IsOpen()) {
        Stored value;
        for (uint32_t index = 0; m_groupKey.EnumValue(index, value.name, value.type, value.data); ++index)
            stored.push_back(value);
    }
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
            SetActiveSyncAllowedLocked(true);
            continue;
        }
        if (!m_groupKey.IsOpen()) continue;
        const char record[4] = {static_cast<char>(entry.priority), static_cast<char>(entry.kind),
                                static_cast<char>(entry.providerId), static_cast<char>(entry.providerId >> 8)};
        const Stored* old = findStored(entry.name);
        if (old && old->type == REG_BINARY && old->data == std::string_view(record, sizeof record)) {
            kept.push_back(entry.name);
        } else if (m_groupKey.SetBinary(entry.name, record, sizeof record)) {
            kept.push_back(entry.name);
            changed = true;
        }
    }
    if (!m_groupKey.IsOpen()) return;
    for (const Stored& value : stored) {
        const bool keep =
            std::any_of(kept.begin(), kept.end(), [&](const WString& name) { return EqualsNoCase(name, value.name); });
        if (!keep) changed = m_groupKey.DeleteValue(value.name) || changed;
    }
    if (changed && !m_groupKey.Flush()) plat::log::Write("settings", "the saved connections could not be made durable");
}

void CSettings::SaveConnectionGroups() {
    CScopedLock guard(m_connectionLock);
    SaveConnectionGroupsLocked();
}

void CSettings::SortConnectionsByPriority(std::vector<TConnectionGroupEntry>& entries) {
    CScopedLock guard(m_connectionLock);
    SortLocked();
    entries.clear();
    for (auto& entry : m_connections) {
        ConvertHotspotEntry(*entry);
        entries.push_back(*entry);
    }
}

bool CSettings::GetConnectionEntry(WStringView name, TConnectionGroupEntry& entry) {
    CScopedLock guard(m_connectionLock);
    const size_t at = FindLocked(name);
    if (at == static_cast<size_t>(-1)) return false;
    entry = *m_connections[at];
    return true;
}

bool CSettings::FindConnectionEntry(WStringView name) {
    CScopedLock guard(m_connectionLock);
    return FindLocked(name) != static_cast<size_t>(-1);
}

size_t CSettings::GetConnectionCount() {
    CScopedLock guard(m_connectionLock);
    return m_connections.size();
}

void CSettings::AddConnectionEntry(WStringView name, int32_t kind, uint16_t providerId) {
    CScopedLock guard(m_connectionLock);
    if (!m_groupKey.IsOpen() || m_groupKey.ValueExists(name)) return;
    const uint32_t priority = m_connections.empty() ? 1 : m_connections.back()->priority + 1;
    m_connections.push_back(
        std::make_unique<TConnectionGroupEntry>(TConnectionGroupEntry{WString(name), kind, priority, providerId}));
    SaveConnectionGroupsLocked();
}

// Moving exchanges what the entries are (name, kind and the hotspot provider that belongs to the
// network) and leaves the priorities with their positions.
void CSettings::MoveConnectionUp(size_t index) {
    CScopedLock guard(m_connectionLock);
    if (index == 0 || index >= m_connections.size()) return;
    TConnectionGroupEntry& a = *m_connections[index - 1];
    TConnectionGroupEntry& b = *m_connections[index];
    std::swap(a.name, b.name);
    std::swap(a.kind, b.kind);
    std::swap(a.providerId, b.providerId);
}

void CSettings::MoveConnectionDown(size_t index) {
    CScopedLock guard(m_connectionLock);
    if (index + 1 >= m_connections.size()) return;
    TConnectionGroupEntry& a = *m_connections[index];
    TConnectionGroupEntry& b = *m_connections[index + 1];
    std::swap(a.name, b.name);
    std::swap(a.kind, b.kind);
    std::swap(a.providerId, b.providerId);
}

bool CSettings::RemoveConnection(size_t index) {
    CScopedLock guard(m_connectionLock);
    if (index >= m_connections.size()) return false;
    m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void CSettings::SetActiveSyncAllowedLocked(bool allowed) {
    const WString name = ActiveSyncName();
    const size_t at = FindLocked(name);
    if (!allowed && at != static_cast<size_t>(-1)) {
        m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (allowed && at == static_cast<size_t>(-1)) {
        m_connections.insert(m_connections.begin(), std::make_unique<TConnectionGroupEntry>(MakeActiveSyncEntry()));
    }
    if (m_connectionManagerKey.IsOpen() && m_connectionManagerKey.SetDWORD(u"ActiveSyncAllowed", allowed ? 1 : 0))
        activeSyncAllowed = allowed;
}

void CSettings::SetActiveSyncAllowed(bool allowed) {
    CScopedLock guard(m_connectionLock);
    SetActiveSyncAllowedLocked(allowed);
}

void CSettings::LoadConnectionPriority() {
    if (!m_connectionManagerKey.IsOpen()) return;
    const bool able = plat::device::QueryWiFiAdapterPresent() && IsPhoneRadioPresent();
    uint32_t stored = 0;
    if (!m_connectionManagerKey.QueryDWORD(u"ConnectionPriority", stored)) {
        connectionPriority = able ? 0 : 5;
        (void)m_connectionManagerKey.SetDWORD(u"ConnectionPriority",
                                              static_cast<uint32_t>(connectionPriority));  // default
        return;
    }
    // A strategy index outside 0-6 has no strategy: automatic.
    connectionPriority = stored <= 6 ? static_cast<int32_t>(stored) : 5;
    if (!able && connectionPriority != 4 && connectionPriority != 5) connectionPriority = 5;
}

WString CSettings::GetProviderImagePath(uint16_t providerId) {
    TWISPrProvider provider;
    if (!m_hotspotProviders->FindProviderById(providerId, provider) || provider.logo.empty()) return WString();
    return m_hotspotDataFolder + provider.logo;
}

WString CSettings::GetProviderConnectedImagePath(uint16_t providerId) {
    TWISPrProvider provider;
    if (!m_hotspotProviders->FindProviderById(providerId, provider) || provider.connectedLogo.empty()) return WString();
    return m_hotspotDataFolder + provider.connectedLogo;
}

void CSettings::SetWISPrCredentials(std::string_view ssid, WStringView userName, WStringView newPassword) {
    CWISPrInfo& store = *m_hotspotProviders;
    CWISPrInfo::Guard guard(store);  // find and change as one step against the engine's updates
    TWISPrProvider provider;
    if (store.FindProviderBySSID(ssid, provider)) {
        provider.userName = WString(userName);
        provider.password = WString(newPassword);
        ++provider.credentialsVersion;
        provider.usedFlag = 0;
        store.Replace(provider);
        return;
    }
    provider = TWISPrProvider();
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

WString CSettings::GetWISPrUserName(std::string_view ssid) {
    TWISPrProvider provider;
    return m_hotspotProviders->FindProviderBySSID(ssid, provider) ? provider.userName : WString();
}

WString CSettings::GetWISPrPassword(std::string_view ssid) {
    TWISPrProvider provider;
    return m_hotspotProviders->FindProviderBySSID(ssid, provider) ? provider.password : WString();
}

WString CSettings::GetWISPrName(std::string_view ssid) {
    TWISPrProvider provider;
    return m_hotspotProviders->FindProviderBySSID(ssid, provider) ? provider.name : WString();
}
