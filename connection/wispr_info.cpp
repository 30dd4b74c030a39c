#include "connection/wispr_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "foundation/strings.h"
#include "platform/device/protected_data.h"
#include "platform/base/log.h"

namespace {

constexpr WStringView kStoreKey = u"\\SOFTWARE\\Velmo\\WISPr";
constexpr WStringView kLastIdValue = u"LastPID";
constexpr size_t kNone = static_cast<size_t>(-1);
constexpr size_t kFixedBytes = 8;

std::string SecretName(uint16_t id) { return "wispr-" + std::to_string(id); }

WString ValueName(uint16_t id) { return IntToWString(id); }

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Wide fields go out as UTF-8; a text that does not convert is written with count 0.
void PutWide(std::vector<uint8_t>& out, WStringView text) {
    if (!AppendLengthPrefixedUtf8(out, text)) (void)AppendLengthPrefixed(out, std::string_view());  // empty: fits
}

// Copies handed out to a thread: the last eight stay valid.
struct LentRecords {
    std::array<TWISPrProvider, 8> slots;
    size_t next = 0;
};

}  // namespace

CWISPrInfo::CWISPrInfo() = default;

CWISPrInfo::~CWISPrInfo() {
    for (TWISPrProvider* record : records_) delete record;
    key_.Close();
}

bool CWISPrInfo::MatchPattern(std::string_view pattern, std::string_view subject) {
    if (pattern.starts_with('*')) pattern.remove_prefix(1);
    if (pattern.ends_with('*')) pattern.remove_suffix(1);
    // A pattern with nothing left ("", "*", "**") would hand credentials to every network.
    return !pattern.empty() && subject.find(pattern) != std::string_view::npos;
}

bool CWISPrInfo::MatchSsidList(std::string_view ssids, std::string_view ssid) {
    for (;;) {
        const size_t comma = ssids.find(',');
        if (MatchPattern(ssids.substr(0, comma), ssid)) return true;
        if (comma == std::string_view::npos) return false;
        ssids.remove_prefix(comma + 1);
    }
}

bool CWISPrInfo::MatchLocalSsidList(std::string_view ssids, std::string_view ssid) {
    for (;;) {
        const size_t comma = ssids.find(',');
        const std::string_view piece = ssids.substr(0, comma);
        // A local record names its network exactly; only a pattern it took over keeps its '*'.
        const bool match =
            piece.find('*') == std::string_view::npos ? !piece.empty() && piece == ssid : MatchPattern(piece, ssid);
        if (match) return true;
        if (comma == std::string_view::npos) return false;
        ssids.remove_prefix(comma + 1);
    }
}

std::vector<uint8_t> CWISPrInfo::Serialize(const TWISPrProvider& p) {
    std::vector<uint8_t> out;
    PutU16(out, p.id);
    PutU16(out, p.version);
    out.push_back(p.loginFlag);
    PutU16(out, p.credentialsVersion);
    out.push_back(p.usedFlag);
    PutWide(out, p.name);
    (void)AppendLengthPrefixed(out, p.ssids);  // fails only at 4 GiB
    PutWide(out, p.text);
    PutWide(out, p.connectedLogo);
    PutWide(out, p.logo);
    PutWide(out, p.userName);
    (void)AppendLengthPrefixed(out, std::string_view());  // the password lives in the protected store
    return out;
}

bool CWISPrInfo::Parse(const uint8_t* data, size_t size, TWISPrProvider& p) {
    if (data == nullptr || size < kFixedBytes) return false;
    TWISPrProvider record;
    record.id = GetU16(data);
    record.version = GetU16(data + 2);
    record.loginFlag = data[4];
    record.credentialsVersion = GetU16(data + 5);
    record.usedFlag = data[7];
    const std::span<const uint8_t> bytes(data, size);
    size_t offset = kFixedBytes;
    if (!ReadLengthPrefixedUtf8(bytes, offset, record.name) || !ReadLengthPrefixed(bytes, offset, record.ssids) ||
        !ReadLengthPrefixedUtf8(bytes, offset, record.text) ||
        !ReadLengthPrefixedUtf8(bytes, offset, record.connectedLogo) ||
        !ReadLengthPrefixedUtf8(bytes, offset, record.logo) ||
        !ReadLengthPrefixedUtf8(bytes, offset, record.userName) ||
        !ReadLengthPrefixedUtf8(bytes, offset, record.password))
        return false;
    p = std::move(record);
    return true;
}

TWISPrProvider* CWISPrInfo::Lend(const TWISPrProvider& record) {
    thread_local LentRecords lent;
    TWISPrProvider& slot = lent.slots[lent.next];
    lent.next = (lent.next + 1) % lent.slots.size();
    slot = record;
    return &slot;
}

size_t CWISPrInfo::IndexOf(uint16_t id) const {
    for (size_t i = 0; i < records_.size(); ++i) {
        if (records_[i]->id == id) return i;
    }
    return kNone;
}

bool CWISPrInfo::IdInUse(uint16_t id) const { return IndexOf(id) != kNone; }

void CWISPrInfo::SaveRecord(TWISPrProvider& record) {
    if (!key_.IsOpen()) return;
    if (record.password.empty()) {
        ForgetSecret(record.id);
    } else if (!plat::device::ProtectData(SecretName(record.id), WideToUtf8(record.password))) {
        // A password that cannot be protected is kept nowhere: not in the registry, not as the
        // record's earlier secret, and not in memory, from where it would reach the server and
        // later logins as if it had been saved. The user types it again next time.
        plat::log::Warn("hotspot", "the password of record %u cannot be protected; it is dropped",
                        static_cast<unsigned>(record.id));
        record.password.clear();
        ForgetSecret(record.id);
    }
    const std::vector<uint8_t> value = Serialize(record);
    // Unsaved, the record lives in memory for this run only.
    (void)key_.SetBinary(ValueName(record.id), value.data(), static_cast<uint32_t>(value.size()));
}

void CWISPrInfo::ForgetSecret(uint16_t id) {
    if (plat::device::DeleteProtectedData(SecretName(id))) return;
    // A secret left behind would be handed to the next record that takes this id: blank it.
    if (!plat::device::ProtectData(SecretName(id), std::string_view()))
        plat::log::Warn("hotspot", "the old password of record %u cannot be removed", static_cast<unsigned>(id));
}

void CWISPrInfo::DeleteRecord(uint16_t id) {
    if (!key_.IsOpen()) return;
    (void)key_.DeleteValue(ValueName(id));  // a record already gone is as good
    ForgetSecret(id);
}

void CWISPrInfo::Load() {
    CScopedLock guard(lock_);
    if (!key_.Create(HKEY_LOCAL_MACHINE, kStoreKey)) return;
    std::vector<TWISPrProvider*> migrate;
    WString name;
    uint32_t type = 0;
    std::string data;
    uint32_t size = 0;
    for (uint32_t index = 0; key_.EnumValue(index, name, type, data, &size); ++index) {
        if (type == REG_DWORD && EqualsNoCase(name, kLastIdValue)) {
            uint32_t last = 0;
            if (key_.QueryDWORD(name, last) && last < 65535 && last >= kFirstLocalId)
                lastId_ = static_cast<uint16_t>(last);
            continue;
        }
        if (type != REG_BINARY) continue;
        TWISPrProvider record;
        bool parsed = false;
        if (size > data.size()) {
            // Longer than one enumeration step hands out: read it by name.
            uint32_t length = 0;
            uint8_t* whole = key_.QueryBinary(name, length);
            parsed = Parse(whole, length, record);
            CRegistryKey::FreeValueBuffer(whole);
        } else {
            parsed = Parse(reinterpret_cast<const uint8_t*>(data.data()), data.size(), record);
        }
        if (!parsed) continue;  // a damaged value is left alone; the others load
        const bool legacyPassword = !record.password.empty();
        if (!legacyPassword) {
            std::string secret;
            if (plat::device::ReadProtectedData(SecretName(record.id), secret)) record.password = Utf8ToWide(secret);
        }
        records_.push_back(new TWISPrProvider(std::move(record)));
        if (legacyPassword) migrate.push_back(records_.back());
    }
    // Passwords stored in the registry by older versions move into the protected store now.
    for (TWISPrProvider* record : migrate) SaveRecord(*record);
}

uint8_t CWISPrInfo::GetCount() {
    CScopedLock guard(lock_);
    return static_cast<uint8_t>(std::min<size_t>(records_.size(), kMaxReportedCount));
}

TWISPrProvider* CWISPrInfo::GetAt(uint8_t index) {
    CScopedLock guard(lock_);
    if (index >= records_.size()) return nullptr;
    return Lend(*records_[index]);
}

TWISPrProvider* CWISPrInfo::FindById(uint16_t id) {
    CScopedLock guard(lock_);
    const size_t i = IndexOf(id);
    return i == kNone ? nullptr : Lend(*records_[i]);
}

bool CWISPrInfo::FindProviderById(uint16_t id, TWISPrProvider& provider) {
    CScopedLock guard(lock_);
    const size_t i = IndexOf(id);
    if (i == kNone) return false;
    provider = *records_[i];
    return true;
}

bool CWISPrInfo::FindProviderBySSID(std::string_view ssid, TWISPrProvider& provider) {
    CScopedLock guard(lock_);
    for (const TWISPrProvider* record : records_) {
        if (record->id >= kFirstLocalId ? MatchLocalSsidList(record->ssids, ssid)
                                        : MatchSsidList(record->ssids, ssid)) {
            provider = *record;
            return true;
        }
    }
    return false;
}

void CWISPrInfo::SetLoginFlag(uint16_t id) {
    CScopedLock guard(lock_);
    const size_t i = IndexOf(id);
    if (i == kNone) return;
    records_[i]->loginFlag = 1;
    SaveRecord(*records_[i]);
}

void CWISPrInfo::SetUsedFlag(uint16_t id) {
    CScopedLock guard(lock_);
    const size_t i = IndexOf(id);
    if (i == kNone) return;
    records_[i]->usedFlag = 1;
    SaveRecord(*records_[i]);
}

void CWISPrInfo::Add(const TWISPrProvider& provider) {
    CScopedLock guard(lock_);
    auto* copy = new TWISPrProvider(provider);
    for (size_t i = 0; i < records_.size(); ++i) {
        TWISPrProvider* record = records_[i];
        bool covered = false;
        std::string_view pieces = record->ssids;
        for (;;) {
            const size_t comma = pieces.find(',');
            if (MatchPattern(copy->ssids, pieces.substr(0, comma))) {
                covered = true;
                break;
            }
            if (comma == std::string_view::npos) break;
            pieces.remove_prefix(comma + 1);
        }
        if (!covered) continue;
        if (record->id >= kFirstLocalId && record->id != copy->id) {
            copy->userName = record->userName;
            copy->password = record->password;
            DeleteRecord(record->id);
            delete record;
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
    }
    // One record per id: memory and registry would disagree otherwise.
    if (const size_t same = IndexOf(copy->id); same != kNone) {
        delete records_[same];
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(same));
    }
    records_.push_back(copy);
    SaveRecord(*copy);
}

void CWISPrInfo::Replace(const TWISPrProvider& provider) {
    CScopedLock guard(lock_);
    const size_t i = IndexOf(provider.id);
    if (i == kNone) return;
    *records_[i] = provider;
    SaveRecord(*records_[i]);
}

void CWISPrInfo::Renumber(uint16_t id) {
    CScopedLock guard(lock_);
    const size_t i = IndexOf(id);
    if (i == kNone) return;
    TWISPrProvider* record = records_[i];
    DeleteRecord(record->id);
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
    record->id = NextProviderId();
    records_.push_back(record);
    SaveRecord(*record);
}

uint16_t CWISPrInfo::NextProviderId() {
    CScopedLock guard(lock_);
    // Skip ids that a record still holds, so that a wrapped counter never hands one out twice.
    for (uint32_t tries = 0; tries <= 65535u - kFirstLocalId; ++tries) {
        lastId_ = lastId_ == 65535 ? kFirstLocalId : static_cast<uint16_t>(lastId_ + 1);
        if (!IdInUse(lastId_)) break;
    }
    // Unsaved, the counter starts lower next run; ids still held are skipped as above.
    if (key_.IsOpen()) (void)key_.SetDWORD(kLastIdValue, lastId_);
    return lastId_;
}
