#pragma once
// Registry access: the key object CRegistryKey and one-call readers and writers of single values.
// The settings live under HKEY_LOCAL_MACHINE "\SOFTWARE\Velmo"; the sound profile under
// HKEY_CURRENT_USER "\ControlPanel\Profiles". No operation reports a reason: failures become false,
// null, an empty string or 0xFFFFFFFF.
#include <cstdint>
#include <string>

#include "platform/base/types.h"
#include "platform/registry/registry.h"

using plat::reg::HKEY;
// The four root keys; every "root" argument below is one of them.
using plat::reg::HKEY_CLASSES_ROOT;
using plat::reg::HKEY_CURRENT_USER;
using plat::reg::HKEY_LOCAL_MACHINE;
using plat::reg::HKEY_USERS;
// Value types.
using plat::reg::REG_BINARY;
using plat::reg::REG_DWORD;
using plat::reg::REG_MULTI_SZ;
using plat::reg::REG_NONE;
using plat::reg::REG_SZ;

// One registry key, opened or created by path. Used on one thread at a time; held by value.
// Every value operation returns false while the key is closed.
class CRegistryKey {
public:
    // Longest value name and data that EnumValue hands out, and the largest QueryString value.
    static constexpr uint32_t kEnumNameChars = 259;
    static constexpr uint32_t kEnumDataBytes = 260;
    static constexpr uint32_t kStringBytes = 4096;

    // The access mask is always 0; the argument is ignored.
    explicit CRegistryKey(uint32_t access = 0);
    ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Open, OpenHandle and Create close any open key first; on failure the object stays closed.
    [[nodiscard]] bool Open(HKEY root, WStringView subkey);
    [[nodiscard]] bool OpenHandle(HKEY parent, WStringView subkey);
    // Creates the key (and any missing key above it), or opens it when it exists.
    [[nodiscard]] bool Create(HKEY root, WStringView subkey);
    [[nodiscard]] bool OpenOrCreate(HKEY root, WStringView subkey, bool create);
    void Close();
    bool IsOpen() const;

    // True when root\subkey exists (it is opened and closed again at once).
    [[nodiscard]] static bool KeyExists(HKEY root, WStringView subkey);
    // Deletes root\subkey with everything below it.
    [[nodiscard]] static bool DeleteKey(HKEY root, WStringView subkey);

    // Makes every written value durable.
    [[nodiscard]] bool Flush();

    [[nodiscard]] bool ValueExists(WStringView name) const;
    // Reads up to 4 bytes as a little-endian number, whatever the stored type.
    [[nodiscard]] bool QueryDWORD(WStringView name, uint32_t& value) const;
    // Values of up to 4096 bytes; the text ends at the data's end or at its first zero character.
    [[nodiscard]] bool QueryString(WStringView name, WString& value) const;
    // The whole value in a new buffer (release it with FreeValueBuffer) and its size; null for a
    // missing or empty value.
    uint8_t* QueryBinary(WStringView name, uint32_t& size) const;
    static void FreeValueBuffer(uint8_t* buffer);

    [[nodiscard]] bool SetDWORD(WStringView name, uint32_t value);
    // REG_SZ of the characters only, without a terminating zero.
    [[nodiscard]] bool SetString(WStringView name, WStringView value);
    [[nodiscard]] bool SetBinary(WStringView name, const void* data, uint32_t size);
    [[nodiscard]] bool DeleteValue(WStringView name);

    // The value at index in the key's (stable) enumeration order: its name, type and data of up to
    // 260 bytes as a byte string. False at the end of the list and on errors. A value whose data is
    // larger is still listed: true with its name and type, empty data, and its true size in
    // *dataSize, so the caller can skip it or read it by name, and go on with the next index.
    // *dataSize (optional) always receives the stored size.
    [[nodiscard]] bool EnumValue(uint32_t index, WString& name, uint32_t& type, std::string& data,
                                 uint32_t* dataSize = nullptr) const;

private:
    [[maybe_unused]] uint32_t access_;  // kept for the callers; every key opens with full access
    HKEY* handleCell_;                  // a heap cell holding the open handle; null while closed
};

// One-call helpers on HKEY_LOCAL_MACHINE; subkey is a full path such as "\SOFTWARE\Velmo".
[[nodiscard]] bool ReadRegistryDWORD(WStringView subkey, WStringView name, uint32_t& value);
// 0xFFFFFFFF when the key or the value is missing.
uint32_t GetRegistryDWORD(WStringView subkey, WStringView name);
// Creates the key when missing, writes, then FlushSettingsKey. True when written.
[[nodiscard]] bool WriteRegistryDWORD(WStringView subkey, WStringView name, uint32_t value);
// Empty when missing.
WString GetRegistryString(WStringView subkey, WStringView name);
std::string GetRegistryStringA(WStringView subkey, WStringView name);
// Creates root\subkey when missing, writes the REG_SZ value as SetString does, then
// FlushSettingsKey. True when written.
[[nodiscard]] bool WriteRegistryStringAt(HKEY root, WStringView subkey, WStringView name, WStringView value);
[[nodiscard]] bool WriteRegistryString(WStringView subkey, WStringView name, WStringView value);
// Flushes HKEY_LOCAL_MACHINE "\SOFTWARE\Velmo"; false when it cannot be opened or flushed.
[[nodiscard]] bool FlushSettingsKey();

// The name of the active sound profile; empty when none is recorded.
WString GetActiveSoundProfile();
// Makes the named sound profile the active one. Results are not reported.
void SetActiveSoundProfile(WStringView profile);
