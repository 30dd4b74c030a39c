/*
 * Keeps start-up commands in the registry and starts them at boot. Registering joins an argument
 * vector into one zero-separated value; booting walks the values by index, splits each back into
 * arguments and leaves it to StartProgramFile to decide whether the program may run. The public
 * functions share no state but the registry key, which each opens and closes itself.
 */
#include "platform/shell/startup.h"

#include <string>

#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "platform/text/utf.h"

namespace plat::shell {

namespace {

constexpr uint32_t kMaxEntryBytes = 8192;

// The strings of a REG_MULTI_SZ value (zero-separated, ending with an empty string).
std::vector<std::string> SplitMultiString(const uint8_t* data, uint32_t size) {
    std::vector<std::string> out;
    const auto* text = reinterpret_cast<const WChar*>(data);
    const size_t units = size / sizeof(WChar);
    size_t start = 0;
    for (size_t i = 0; i < units; ++i) {
        if (text[i] != 0) continue;
        // An empty string ends the list: the units a, 0, b, c, 0, 0 give "a" and "bc", and the
        // zero at index 5 stops the loop.
        if (i == start) break;
        out.push_back(plat::Utf16ToUtf8(WStringView(text + start, i - start)));
        start = i + 1;
    }
    return out;
}

}  // namespace

long RegisterStartupProgram(WStringView name, const std::vector<WString>& argv) {
    WString data;
    for (const WString& arg : argv) {
        // An empty argument would read back as the end of the list and cut off those after it.
        if (arg.empty()) return reg::ERROR_INVALID_PARAMETER;
        data += arg;
        data += u'\0';
    }
    data += u'\0';
    reg::HKEY key = nullptr;
    long rc = reg::CreateKey(reg::HKEY_LOCAL_MACHINE, kStartupKey, &key);
    if (rc != reg::ERROR_SUCCESS) return rc;
    rc = reg::SetValue(key, name, reg::REG_MULTI_SZ, reinterpret_cast<const uint8_t*>(data.data()),
                       uint32_t(data.size() * sizeof(WChar)));
    reg::CloseKey(key);
    return rc;
}

long RemoveStartupProgram(WStringView name) {
    reg::HKEY key = nullptr;
    long rc = reg::OpenKey(reg::HKEY_LOCAL_MACHINE, kStartupKey, &key);
    if (rc != reg::ERROR_SUCCESS) return rc;
    rc = reg::DeleteValue(key, name);
    reg::CloseKey(key);
    return rc;
}

int RunStartupPrograms() {
    reg::HKEY key = nullptr;
    if (reg::OpenKey(reg::HKEY_LOCAL_MACHINE, kStartupKey, &key, reg::KEY_READ) != reg::ERROR_SUCCESS) return 0;
    int started = 0;
    for (uint32_t i = 0;; ++i) {
        WChar name[256];
        uint32_t nameChars = 256;
        uint32_t type = 0;
        // Aligned for WChar because SplitMultiString reads these bytes as UTF-16 units.
        alignas(WChar) uint8_t data[kMaxEntryBytes];
        uint32_t size = sizeof data;
        const long rc = reg::EnumValue(key, i, name, &nameChars, &type, data, &size);
        if (rc == reg::ERROR_MORE_DATA) continue;  // an oversized entry is skipped
        if (rc != reg::ERROR_SUCCESS) break;
        if (type != reg::REG_MULTI_SZ) continue;
        if (StartProgramFile(SplitMultiString(data, size))) ++started;
    }
    reg::CloseKey(key);
    return started;
}

}  // namespace plat::shell
