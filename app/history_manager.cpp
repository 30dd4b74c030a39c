#include "app/history_manager.h"

#include <cstring>

#include "foundation/strings.h"

namespace {

const char16_t kHistoryKey[] = u"\\SOFTWARE\\Velmo\\History";
constexpr size_t kHeaderSize = 30;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

std::vector<uint8_t> Serialise(const HistoryRecord& record, int32_t id) {
    std::vector<uint8_t> out;
    Put32(out, static_cast<uint32_t>(record.direction));
    Put32(out, static_cast<uint32_t>(record.serviceKind));
    Put32(out, static_cast<uint32_t>(record.duration));
    Put32(out, static_cast<uint32_t>(id));
    const CDateTime& t = record.start;
    out.push_back(t.day);
    out.push_back(t.month);
    out.push_back(static_cast<uint8_t>(t.year));
    out.push_back(static_cast<uint8_t>(t.year >> 8));
    out.push_back(t.hour);
    out.push_back(t.minute);
    out.push_back(t.second);
    out.push_back(0);  // reserved
    out.push_back(static_cast<uint8_t>(t.millisecond));
    out.push_back(static_cast<uint8_t>(t.millisecond >> 8));
    const std::string peer = WideToUtf8(record.peer);
    Put32(out, static_cast<uint32_t>(peer.size()));
    out.insert(out.end(), peer.begin(), peer.end());
    return out;
}

// A malformed value (too short, or a count past its end) gives null.
HistoryRecord* Deserialise(const uint8_t* data, size_t size) {
    if (size < kHeaderSize) return nullptr;
    const uint32_t count = Get32(data + 26);
    if (count > size - kHeaderSize) return nullptr;
    auto* record = new HistoryRecord;
    record->direction = static_cast<int32_t>(Get32(data));
    record->serviceKind = static_cast<int32_t>(Get32(data + 4));
    record->duration = static_cast<int32_t>(Get32(data + 8));
    record->id = static_cast<int32_t>(Get32(data + 12));
    CDateTime& t = record->start;
    t.day = data[16];
    t.month = data[17];
    t.year = static_cast<uint16_t>(data[18] | (data[19] << 8));
    t.hour = data[20];
    t.minute = data[21];
    t.second = data[22];
    t.millisecond = static_cast<uint16_t>(data[24] | (data[25] << 8));
    record->peer = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data + kHeaderSize), count));
    return record;
}

}  // namespace

// A key that cannot be opened stays closed: the history then lives for this run only (IsOpen).
CHistoryManager::CHistoryManager() { (void)key_.OpenOrCreate(HKEY_LOCAL_MACHINE, kHistoryKey, true); }

CHistoryManager::~CHistoryManager() { key_.Close(); }

int32_t CHistoryManager::AddRecord(const HistoryRecord& record) {
    CScopedLock lock(lock_);
    if (!key_.IsOpen()) return record.id;
    int32_t id = record.id;
    while (key_.ValueExists(IntToWString(id))) ++id;
    const std::vector<uint8_t> data = Serialise(record, id);
    // Not stored: the record lives for this run only, under its own id.
    if (!key_.SetBinary(IntToWString(id), data.data(), static_cast<uint32_t>(data.size()))) return record.id;
    return id;
}

void CHistoryManager::DeleteRecord(int32_t id) {
    CScopedLock lock(lock_);
    if (key_.IsOpen()) (void)key_.DeleteValue(IntToWString(id));  // a record never stored is as good
}

void CHistoryManager::Load(std::vector<HistoryRecord*>& records) {
    CScopedLock lock(lock_);
    if (!key_.IsOpen()) return;
    WString name;
    uint32_t type = 0;
    std::string data;
    uint32_t size = 0;
    for (uint32_t index = 0; key_.EnumValue(index, name, type, data, &size); ++index) {
        if (type != REG_BINARY) continue;
        HistoryRecord* record = nullptr;
        if (size == data.size()) {
            record = Deserialise(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        } else {
            // Larger than an enumeration hands out (a long peer text): read it by name, so that it
            // neither hides the records after it nor gets lost.
            uint32_t fullSize = 0;
            if (uint8_t* full = key_.QueryBinary(name, fullSize)) {
                record = Deserialise(full, fullSize);
                CRegistryKey::FreeValueBuffer(full);
            }
        }
        if (record) records.push_back(record);
    }
}
