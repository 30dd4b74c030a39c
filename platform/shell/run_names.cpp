/*
 * Turns an object's name into the path of one file directly inside the run folder, making that
 * folder if needed and escaping the name so it cannot lead elsewhere.
 */
#include "platform/shell/run_names.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/device_path.h"
#include "platform/text/utf.h"

namespace plat::shell::detail {

namespace {
constexpr size_t kMaxNameChars = 100;
}

std::string RunPath(WStringView name, const char* suffix) {
    if (name.empty() || name.size() > kMaxNameChars) return {};
    const std::string folder = plat::fs::DeviceRoot() + "/run";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    std::string file;
    // Unsigned bytes keep c >> 4 within 0 to 15. '/' becomes %2F, and '%' itself becomes %25, so
    // an escape is never mistaken for plain text.
    for (unsigned char c : plat::Utf16ToUtf8(name)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (plain) {
            file += char(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    return folder + "/" + file + suffix;
}

}  // namespace plat::shell::detail
