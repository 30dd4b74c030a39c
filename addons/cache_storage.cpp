// The add-on cache folder and its file names.
#include "addons/cache_storage.h"

#include <array>

#include "foundation/file.h"
#include "platform/fs/files.h"

namespace {

const std::array<uint32_t, 256>& CrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// The name's checksum: each 16-bit unit, then four zero units, shifted in from the right.
uint32_t NameCode(WStringView name) {
    const auto& table = CrcTable();
    uint32_t code = 0xFFFFFFFFu;
    auto step = [&](uint32_t unit) { code = ((code << 8) | unit) ^ table[code >> 24]; };
    for (char16_t unit : name) step(unit);
    for (int i = 0; i < 4; ++i) step(0);
    return code;
}

// Lowercase hexadecimal with an even number of digits.
WString EvenHex(uint32_t value) {
    static const char16_t digits[] = u"0123456789abcdef";
    WString out;
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (out.size() % 2 != 0) out.insert(out.begin(), u'0');
    return out;
}

// An absolute device path of an existing folder, without "." or ".." steps.
bool IsSafeInstallFolder(WStringView folder) {
    if (folder.empty() || folder[0] != u'\\') return false;
    size_t start = 1;
    while (start <= folder.size()) {
        size_t end = folder.find(u'\\', start);
        if (end == WStringView::npos) end = folder.size();
        WStringView step = folder.substr(start, end - start);
        if (step == u"." || step == u"..") return false;
        start = end + 1;
    }
    uint32_t attributes = 0;
    return plat::fs::GetAttributes(folder, attributes) == 0 && (attributes & plat::fs::kAttributeDirectory) &&
           !(attributes & plat::fs::kAttributeReparsePoint);
}

}  // namespace

CCacheStorage::CCacheStorage(WStringView installFolder) {
    WString install(installFolder);
    while (install.size() > 1 && install.back() == u'\\') install.pop_back();
    if (!IsSafeInstallFolder(install)) return;
    if (install.back() != u'\\') install += u'\\';
    WString folder = install + u"Cache\\";
    // What an earlier run left is cleared (none on a first run); a leftover that cannot go leaves the
    // cache off rather than serving its stale files.
    const LibResultCode cleared = DeleteDirectoryTree(folder);
    if (cleared != LIB_OK && cleared != LIB_NOT_FOUND) return;
    if (MakeDirectory(folder) != LIB_OK) return;
    // The folder stays visible: the device's hidden attribute has no counterpart here.
    const WString tempFolder = folder + u"_Temp\\";
    if (MakeDirectory(tempFolder) != LIB_OK) {
        (void)DeleteDirectoryTree(folder);
        return;
    }
    folder_ = folder;
    tempFolder_ = tempFolder;
}

CCacheStorage::~CCacheStorage() {
    if (!folder_.empty()) {
        // Best effort: the next run clears whatever is left.
        (void)DeleteDirectoryTree(tempFolder_);
        (void)DeleteDirectoryTree(folder_);
    }
}

WString CCacheStorage::GetFileName(uint32_t channelId, WStringView name) {
    return u"mc" + EvenHex(channelId) + u"mcp" + EvenHex(NameCode(name));
}

WString CCacheStorage::GetFilePath(uint32_t channelId, WStringView name) const {
    if (folder_.empty()) return WString();
    return folder_ + GetFileName(static_cast<uint16_t>(channelId), name);
}

std::unique_ptr<uint8_t[]> CCacheStorage::ReadFile(uint32_t& size, uint32_t channelId, WStringView name) const {
    size = 0;
    if (folder_.empty()) return nullptr;
    return ReadWholeFile(GetFilePath(channelId, name), size);
}

bool CCacheStorage::DeleteFile(uint32_t channelId, WStringView name) const {
    return !folder_.empty() && RemoveFile(GetFilePath(channelId, name));
}
