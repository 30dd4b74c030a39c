/*
 * Probes the client's mutex, reads its registry values and starts its program. Both readers share
 * one helper that opens and closes the key on every call, so a changed setting is seen at the next
 * read. The start reads its path afresh each time and stops there if the read fails.
 */
#include "status_tile/client_launch.h"

#include "platform/registry/registry.h"
#include "platform/shell/instance.h"
#include "platform/shell/process.h"
#include "platform/text/utf.h"

namespace reg = plat::reg;

namespace {

// Longest "Path" taken, in bytes (the device's limit is 260 characters).
constexpr uint32_t kMaxPathBytes = 4096;

// Reads one value of the settings key, opened for reading only.
bool QuerySetting(WStringView name, uint32_t* type, uint8_t* data, uint32_t* size) {
    reg::HKEY key = nullptr;
    if (reg::OpenKey(reg::HKEY_LOCAL_MACHINE, kClientSettingsKey, &key, reg::KEY_READ) != reg::ERROR_SUCCESS)
        return false;
    const bool read = reg::QueryValue(key, name, type, data, size) == reg::ERROR_SUCCESS;
    reg::CloseKey(key);
    return read;
}

}  // namespace

bool ProbeClientMutex(uint32_t* error) {
    auto handle = plat::shell::NamedMutex::Create(kClientInstanceName, error);
    return handle != nullptr;
}

bool ReadSettingsDword(WStringView name, uint32_t* value) {
    uint32_t type = 0;
    uint32_t data = 0;
    uint32_t size = sizeof data;
    // *value is written only after both checks, so a caller's default survives a failure.
    if (!QuerySetting(name, &type, reinterpret_cast<uint8_t*>(&data), &size) || size != sizeof data) return false;
    *value = data;
    return true;
}

bool ReadClientPath(std::string* path) {
    alignas(WChar) uint8_t data[kMaxPathBytes];
    uint32_t size = sizeof data;
    uint32_t type = 0;
    if (!QuerySetting(u"Path", &type, data, &size) || type != reg::REG_SZ) return false;
    // size is in bytes: "ab" with its terminator takes 6, giving 3 characters, and the cut at the
    // first NUL leaves 2.
    WString text(reinterpret_cast<const WChar*>(data), size / sizeof(WChar));
    text = text.substr(0, text.find(u'\0'));
    *path = plat::Utf16ToUtf8(text);
    return true;
}

bool StartProgramFromRegistry() {
    std::string path;
    if (!ReadClientPath(&path)) return false;
    return plat::shell::StartProgramFile({path});
}
