/*
 * Turns device paths into Linux paths below one root folder. ToRealPath first reduces the text to
 * a list of names, resolving "." and ".." without looking at the disk, and then appends them one
 * by one to DeviceRoot, letting MatchName correct the case of each against what exists. The result
 * depends on the environment and on the folders present at the time of the call.
 */
#include "platform/fs/device_path.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/text/utf.h"

namespace plat::fs {

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    // The strings of the passwd entry lie in this buffer, so the folder is copied into the
    // returned string before the buffer goes away.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/tmp";
}

void MakeFolders(const std::string& path) {
    // Starting at 1 skips the leading '/'. For "/a/b" the parts are "/a" and then, with no slash
    // left, the whole "/a/b".
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return;
        if (slash == std::string::npos) return;
    }
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The name in `folder` that matches `name` ignoring case, or `name` itself when none does.
std::string MatchName(const std::string& folder, const std::string& name) {
    struct stat st {};
    // An exact name needs no scan of the folder, and an error other than "not found" leaves the
    // name as given.
    if (::lstat((folder + "/" + name).c_str(), &st) == 0 || errno != ENOENT) return name;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return name;
    std::string match = name;
    while (const dirent* entry = ::readdir(dir)) {
        if (EqualsAsciiNoCase(entry->d_name, name)) {
            match = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return match;
}

}  // namespace

std::string DeviceRoot() {
    static std::mutex lock;
    static std::string made;
    std::string root;
    if (const char* env = std::getenv("VELMO_ROOT"); env != nullptr && *env != '\0') {
        root = env;
    } else {
        root = HomeFolder() + "/.local/share/velmo";
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::lock_guard<std::mutex> guard(lock);
    // Folders are made only when the root differs from the last one handled, so a changed
    // VELMO_ROOT takes effect on the next call.
    if (root != made) {
        MakeFolders(root);
        made = root;
    }
    return root;
}

WString InstallFolder() { return u"\\Program Files\\Velmo\\"; }

std::string ToRealPath(WStringView devicePath) {
    devicePath = devicePath.substr(0, devicePath.find(u'\0'));
    std::vector<std::string> names;
    size_t start = 0;
    // An empty piece is harmless here: it comes from doubled, leading or trailing separators and
    // is dropped below.
    while (start <= devicePath.size()) {
        size_t end = devicePath.find_first_of(u"\\/", start);
        if (end == WStringView::npos) end = devicePath.size();
        const std::string name = Utf16ToUtf8(devicePath.substr(start, end - start));
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string path = DeviceRoot();
    for (const std::string& name : names) {
        path += '/';
        // The '/' just added is cut off again for the lookup, so each name is sought in the folder
        // already matched so far.
        path += MatchName(path.substr(0, path.size() - 1), name);
    }
    return path;
}

}  // namespace plat::fs
