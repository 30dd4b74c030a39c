/*
 * Wraps the platform's registry calls in a class that owns one key handle, and adds one-call
 * helpers for single values. Open or Create fills handleCell_; while it is null, the value methods
 * fail without reaching the platform. The helpers use a local CRegistryKey, whose destructor
 * closes the handle on every return path. Those that write a value create the key when needed and
 * flush it afterwards, because a value counts as stored only after the flush.
 */
#include "foundation/registry.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/strings.h"

namespace {

using plat::reg::ERROR_MORE_DATA;
using plat::reg::ERROR_SUCCESS;

constexpr WChar kSettingsKey[] = u"\\SOFTWARE\\Velmo";
constexpr WChar kProfilesKey[] = u"\\ControlPanel\\Profiles";
constexpr WChar kActiveProfile[] = u"ActiveProfile";

}  // namespace

CRegistryKey::CRegistryKey(uint32_t /*access*/) : access_(0), handleCell_(nullptr) {}

CRegistryKey::~CRegistryKey() { Close(); }

bool CRegistryKey::Open(HKEY root, WStringView subkey) { return OpenHandle(root, subkey); }

bool CRegistryKey::OpenHandle(HKEY parent, WStringView subkey) {
    // The former key is closed first, so after a failed open the object holds no key rather than
    // the old one.
    Close();
    HKEY key = nullptr;
    if (plat::reg::OpenKey(parent, subkey, &key) != ERROR_SUCCESS) return false;
    handleCell_ = new HKEY(key);
    return true;
}

bool CRegistryKey::Create(HKEY root, WStringView subkey) {
    Close();
    HKEY key = nullptr;
    if (plat::reg::CreateKey(root, subkey, &key) != ERROR_SUCCESS) return false;
    handleCell_ = new HKEY(key);
    return true;
}

bool CRegistryKey::OpenOrCreate(HKEY root, WStringView subkey, bool create) {
    return create ? Create(root, subkey) : Open(root, subkey);
}

// May be called repeatedly: the cell is null after the first call, so the destructor does nothing
// after an explicit Close.
void CRegistryKey::Close() {
    if (!handleCell_) return;
    plat::reg::CloseKey(*handleCell_);
    delete handleCell_;
    handleCell_ = nullptr;
}

bool CRegistryKey::IsOpen() const { return handleCell_ != nullptr; }

bool CRegistryKey::KeyExists(HKEY root, WStringView subkey) {
    CRegistryKey key;
    return key.Open(root, subkey);
}

bool CRegistryKey::DeleteKey(HKEY root, WStringView subkey) {
    return plat::reg::DeleteKey(root, subkey) == ERROR_SUCCESS;
}

bool CRegistryKey::Flush() { return IsOpen() && plat::reg::FlushKey(*handleCell_) == ERROR_SUCCESS; }

bool CRegistryKey::ValueExists(WStringView name) const {
    return IsOpen() && plat::reg::QueryValue(*handleCell_, name, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool CRegistryKey::QueryDWORD(WStringView name, uint32_t& value) const {
    if (!IsOpen()) return false;
    // Zeroed because a shorter value fills only the first bytes: a stored 01 02 reads as 0x0201,
    // which is 513. The value's type is not checked.
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    if (plat::reg::QueryValue(*handleCell_, name, nullptr, bytes, &size) != ERROR_SUCCESS) return false;
    // The lowest byte comes first, whatever the processor's byte order: 10 27 00 00 (hex) gives
    // 0x2710, which is 10000. SetDWORD writes the same order.
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

bool CRegistryKey::QueryString(WStringView name, WString& value) const {
    if (!IsOpen()) return false;
    std::vector<uint8_t> buffer(kStringBytes);
    uint32_t size = kStringBytes;
    if (plat::reg::QueryValue(*handleCell_, name, nullptr, buffer.data(), &size) != ERROR_SUCCESS) return false;
    // The size is in bytes; an odd last byte is dropped, so 7 bytes give 3 characters.
    WString text(size / 2, u'\0');
    std::memcpy(text.data(), buffer.data(), text.size() * sizeof(WChar));
    // The text ends at the first null character if there is one. Strings written by SetString
    // carry none and are kept whole.
    size_t end = text.find(u'\0');
    if (end != WString::npos) text.resize(end);
    value = std::move(text);
    return true;
}

// Asks for the size first, then reads into a buffer of that size. The caller owns the result and
// releases it with FreeValueBuffer; size stays 0 whenever null is returned.
uint8_t* CRegistryKey::QueryBinary(WStringView name, uint32_t& size) const {
    size = 0;
    if (!IsOpen()) return nullptr;
    // A zero-sized buffer must be refused with the value's size; an empty value gives null.
    uint8_t probe = 0;
    uint32_t needed = 0;
    if (plat::reg::QueryValue(*handleCell_, name, nullptr, &probe, &needed) != ERROR_MORE_DATA) return nullptr;
    auto* buffer = new (std::nothrow) uint8_t[needed];
    if (!buffer) return nullptr;
    // The value can change between the two calls: if it grew, the second query fails and the
    // buffer is released; if it shrank, size reports the bytes really read.
    uint32_t got = needed;
    if (plat::reg::QueryValue(*handleCell_, name, nullptr, buffer, &got) != ERROR_SUCCESS) {
        FreeValueBuffer(buffer);
        return nullptr;
    }
    size = got;
    return buffer;
}

void CRegistryKey::FreeValueBuffer(uint8_t* buffer) { delete[] buffer; }

bool CRegistryKey::SetDWORD(WStringView name, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return IsOpen() && plat::reg::SetValue(*handleCell_, name, REG_DWORD, bytes, 4) == ERROR_SUCCESS;
}

// The length is given in bytes without a terminating null: "abc" is stored as 6 bytes.
bool CRegistryKey::SetString(WStringView name, WStringView value) {
    return IsOpen() && plat::reg::SetValue(*handleCell_, name, REG_SZ, reinterpret_cast<const uint8_t*>(value.data()),
                                           uint32_t(value.size() * sizeof(WChar))) == ERROR_SUCCESS;
}

bool CRegistryKey::SetBinary(WStringView name, const void* data, uint32_t size) {
    return IsOpen() && plat::reg::SetValue(*handleCell_, name, REG_BINARY, static_cast<const uint8_t*>(data), size) ==
                           ERROR_SUCCESS;
}

bool CRegistryKey::DeleteValue(WStringView name) {
    return IsOpen() && plat::reg::DeleteValue(*handleCell_, name) == ERROR_SUCCESS;
}

// Callers count index up from 0 until false is returned. On false the output arguments are left as
// they were.
bool CRegistryKey::EnumValue(uint32_t index, WString& name, uint32_t& type, std::string& data,
                             uint32_t* dataSize) const {
    if (!IsOpen()) return false;
    WChar nameBuffer[kEnumNameChars + 1];
    uint8_t dataBuffer[kEnumDataBytes];
    // On entry the room in the buffer with the terminating null, on return the length of the name
    // without it.
    uint32_t chars = kEnumNameChars + 1;
    uint32_t size = kEnumDataBytes;
    uint32_t valueType = REG_NONE;
    long rc = plat::reg::EnumValue(*handleCell_, index, nameBuffer, &chars, &valueType, dataBuffer, &size);
    // ERROR_MORE_DATA can mean a long name or large data; the returned name length tells which.
    // With large data alone, the name is already complete and is taken in the next branch.
    if (rc == ERROR_MORE_DATA && chars > kEnumNameChars) {
        // A longer name is fetched in full: it is what the caller reads the value by.
        std::vector<WChar> longName(chars + 1);
        uint32_t longChars = chars + 1;
        // The first call has overwritten size, so the room in dataBuffer must be stated again.
        size = kEnumDataBytes;
        rc = plat::reg::EnumValue(*handleCell_, index, longName.data(), &longChars, &valueType, dataBuffer, &size);
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return false;
        if (longChars >= longName.size()) return false;  // renamed meanwhile
        name.assign(longName.data(), longChars);
    } else if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        name.assign(nameBuffer, chars);
    }
    if (rc == ERROR_SUCCESS) {
        data.assign(reinterpret_cast<const char*>(dataBuffer), size);
    } else if (rc == ERROR_MORE_DATA) {
        // Too large for the limit: listed without its data, so that the values behind it are not lost.
        data.clear();
    } else {
        return false;
    }
    type = valueType;
    // For data that was too large this is the size the call reported, which lets the caller tell
    // such a value from an empty one.
    if (dataSize) *dataSize = size;
    return true;
}

bool ReadRegistryDWORD(WStringView subkey, WStringView name, uint32_t& value) {
    CRegistryKey key;
    return key.Open(HKEY_LOCAL_MACHINE, subkey) && key.QueryDWORD(name, value);
}

// 0xFFFFFFFF stands for a missing key or value. A stored 0xFFFFFFFF looks the same;
// ReadRegistryDWORD tells the two apart.
uint32_t GetRegistryDWORD(WStringView subkey, WStringView name) {
    uint32_t value = 0;
    return ReadRegistryDWORD(subkey, name, value) ? value : 0xFFFFFFFFu;
}

// Creates the key when it is missing. False after a failed flush does not mean that nothing
// changed: the value has been set by then and is not taken back.
bool WriteRegistryDWORD(WStringView subkey, WStringView name, uint32_t value) {
    CRegistryKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, subkey)) return false;
    // Written but not flushed is not stored for good. The key just written is flushed: the settings
    // key need not exist yet.
    const bool written = key.SetDWORD(name, value);
    const bool flushed = written && key.Flush();
    key.Close();
    return flushed;
}

// A missing key, a missing value and a stored empty string all give an empty result.
WString GetRegistryString(WStringView subkey, WStringView name) {
    CRegistryKey key;
    WString value;
    if (key.Open(HKEY_LOCAL_MACHINE, subkey) && key.QueryString(name, value)) return value;
    return WString();
}

std::string GetRegistryStringA(WStringView subkey, WStringView name) {
    return WideToAnsi(GetRegistryString(subkey, name));
}

bool WriteRegistryStringAt(HKEY root, WStringView subkey, WStringView name, WStringView value) {
    CRegistryKey key;
    if (!key.Create(root, subkey)) return false;
    // Written but not flushed is not stored for good. The key just written is flushed: the settings
    // key need not exist yet.
    const bool written = key.SetString(name, value);
    const bool flushed = written && key.Flush();
    key.Close();
    return flushed;
}

bool WriteRegistryString(WStringView subkey, WStringView name, WStringView value) {
    return WriteRegistryStringAt(HKEY_LOCAL_MACHINE, subkey, name, value);
}

// Opens the key without creating it, so the result is false while the settings key does not exist.
bool FlushSettingsKey() {
    CRegistryKey key;
    return key.Open(HKEY_LOCAL_MACHINE, kSettingsKey) && key.Flush();
}

WString GetActiveSoundProfile() {
    CRegistryKey key;
    WString profile;
    if (key.Open(HKEY_CURRENT_USER, kProfilesKey) && key.QueryString(kActiveProfile, profile)) return profile;
    return WString();
}

// The chain stops at the first failure, so nothing is flushed after a failed write. No result is
// returned; GetActiveSoundProfile shows what was stored.
void SetActiveSoundProfile(WStringView profile) {
    // The device's profile object is simulated: it records the active profile where the system
    // publishes it.
    CRegistryKey key;
    // Best effort, as on the device: a profile that cannot be published stays as it was.
    (void)(key.Create(HKEY_CURRENT_USER, kProfilesKey) && key.SetString(kActiveProfile, profile) && key.Flush());
}
