// A second process for the registry sharing tests. Under HKEY_LOCAL_MACHINE\<subkey>:
//   registry_peer write <subkey> <prefix> <count>   DWORD values <prefix>0.. = 0..count-1, then flush
//   registry_peer set <subkey> <name> <dword>        one DWORD value, then flush
//   registry_peer dump <subkey> <name>...            prints "<name> <type> <hex data>" per value
// Exits 0 when every step succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/utf.h"

using namespace plat::reg;

namespace {

WString Wide(const char* text) { return plat::Utf8ToUtf16(text); }

bool SetDword(HKEY key, const std::string& name, uint32_t value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return SetValue(key, Wide(name.c_str()), REG_DWORD, bytes, 4) == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    std::string command = argv[1];
    HKEY key = nullptr;
    long rc = command == "dump" ? OpenKey(HKEY_LOCAL_MACHINE, Wide(argv[2]), &key)
                                : CreateKey(HKEY_LOCAL_MACHINE, Wide(argv[2]), &key);
    if (rc != ERROR_SUCCESS) return 3;
    bool ok = true;
    if (command == "write" && argc == 5) {
        int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) ok = SetDword(key, argv[3] + std::to_string(i), uint32_t(i)) && ok;
        ok = FlushKey(key) == ERROR_SUCCESS && ok;
    } else if (command == "set" && argc == 5) {
        ok = SetDword(key, argv[3], uint32_t(std::strtoul(argv[4], nullptr, 0)));
        ok = FlushKey(key) == ERROR_SUCCESS && ok;
    } else if (command == "dump") {
        for (int i = 3; i < argc; ++i) {
            uint8_t data[1024];
            uint32_t size = sizeof data;
            uint32_t type = 0;
            if (QueryValue(key, Wide(argv[i]), &type, data, &size) != ERROR_SUCCESS) {
                ok = false;
                continue;
            }
            std::printf("%s %u ", argv[i], type);
            for (uint32_t b = 0; b < size; ++b) std::printf("%02x", data[b]);
            std::printf("\n");
        }
    } else {
        ok = false;
    }
    CloseKey(key);
    return ok ? 0 : 1;
}
