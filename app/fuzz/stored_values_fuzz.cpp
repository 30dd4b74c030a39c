// Stored registry values of any content, read by the real loaders at start: the call history, the
// hotspot providers, the user and registration records and the saved connections. A damaged value
// is skipped or read as far as it holds; nothing crashes, and every record read stays within the
// bytes it came from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/history_manager.h"
#include "app/settings.h"
#include "engine/crypt_service.h"
#include "foundation/registry.h"
#include "testing/support/temp_root.h"

namespace {

constexpr const char16_t* kKeys[] = {
    u"\\SOFTWARE\\Velmo\\History",
    u"\\SOFTWARE\\Velmo\\WISPr",
    u"\\SOFTWARE\\Velmo",
    u"\\SOFTWARE\\Velmo\\ConnectionManager\\Group",
};
// Value names per key: history ids, provider records, the account records, connection names.
constexpr const char16_t* kNames[][3] = {
    {u"1", u"2", u"-7"},
    {u"1", u"40001", u"LastId"},
    {u"User", u"Registration", u"LangUI"},
    {u"Home", u"Wi-Fi connection", u"Internet"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static velmo::test::TempRoot root;
    if (size > 1u << 14) return 0;
    for (const char16_t* key : {u"\\SOFTWARE\\Velmo\\History", u"\\SOFTWARE\\Velmo\\WISPr",
                                u"\\SOFTWARE\\Velmo\\ConnectionManager", u"\\SOFTWARE\\Velmo"})
        (void)CRegistryKey::DeleteKey(HKEY_LOCAL_MACHINE, key);
    // Values: a selector byte (key, name, type), a length byte, the bytes.
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t selector = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const uint8_t* bytes = data + at + 2;
        at += 2 + length;
        CRegistryKey key;
        if (!key.Create(HKEY_LOCAL_MACHINE, kKeys[selector % 4])) continue;
        const WStringView name = kNames[selector % 4][(selector >> 2) % 3];
        if (selector & 0x80) {
            uint32_t value = 0;
            for (size_t i = 0; i < length && i < 4; ++i) value |= uint32_t(bytes[i]) << (8 * i);
            (void)key.SetDWORD(name, value);
        } else if (selector & 0x40) {
            WString text;
            for (size_t i = 0; i + 1 < length; i += 2) text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
            (void)key.SetString(name, text);
        } else {
            (void)key.SetBinary(name, bytes, uint32_t(length));
        }
    }

    SettingsServices services;
    services.createCrypt = [](const char* key) -> ICryptService* { return NewCryptService(key); };
    {
        CSettings settings(services);
        (void)settings.Load(u"\\Velmo\\");
        if (settings.userId.size() > size || settings.nick.size() > size) __builtin_trap();
        const size_t count = settings.GetConnectionCount();
        for (size_t i = 0; i < count; ++i) settings.MoveConnectionDown(i);
    }
    CHistoryManager history;
    std::vector<HistoryRecord*> records;
    history.Load(records);
    for (HistoryRecord* record : records) delete record;
    return 0;
}
