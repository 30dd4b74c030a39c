/*
 * Answers questions about the device by reading profile values as text and converting or parsing
 * them on every call; nothing is cached. Each query decides for itself what a missing value means
 * (failure, a default, or asking the host system) and what a malformed one means, and the two
 * often differ.
 */
#include "platform/device/device_info.h"

#include <iconv.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/device/profile.h"
#include "platform/fs/disk_space.h"
#include "platform/fs/system_error.h"
#include "platform/text/utf.h"

namespace plat::device {

namespace {

bool QueryText(std::string_view key, WString& text) {
    const auto value = GetProfileValue(key);
    if (!value) return false;
    text = Utf8ToUtf16(*value);
    return true;
}

// The whole text must be a decimal number: "1252" passes, while "", " 1252" and "1252x" fail. On
// trailing characters number has already been overwritten, here with 1252, so callers must not use
// it after a failure.
bool ParseNumber(std::string_view text, uint32_t& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// The Windows code pages the client can show, each with its family code page.
struct CodePageFamily {
    uint32_t codePage;
    uint32_t family;
};
constexpr CodePageFamily kKnownCodePages[] = {
    {1250, 1250}, {28592, 1250}, {1251, 1251}, {20866, 1251}, {28595, 1251}, {1252, 1252}, {28591, 1252},
    {1253, 1253}, {28597, 1253}, {1254, 1254}, {1255, 1255},  {1256, 1256},  {1257, 1257}, {1258, 1258},
    {874, 874},   {932, 932},    {936, 936},   {949, 949},    {950, 950},
};

// Opening a converter is the probe: iconv_open fails when the library does not know the name, for
// example "CP1250".
bool CanConvert(uint32_t codePage) {
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t converter = ::iconv_open("UTF-16LE", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv_close(converter);
    return true;
}

void AddOnce(std::vector<uint32_t>& list, uint32_t value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

bool QueryOemInfo(WString& text) { return QueryText(kOemInfoKey, text); }

bool QueryPlatformManufacturer(WString& text) { return QueryText(kPlatformManufacturerKey, text); }

int QueryTrustLevel() {
    const auto value = GetProfileValue(kTrustLevelKey);
    // A missing value gives full trust, but one that does not parse completely gives none.
    if (!value) return kTrustFull;
    int level = kTrustNone;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), level);
    if (error != std::errc() || end != value->data() + value->size()) return kTrustNone;
    return level;
}

bool QueryPlatformType(WString& text) {
    const auto value = GetProfileValue(kPlatformTypeKey);
    text = Utf8ToUtf16(value ? *value : std::string("PocketPC"));
    return !text.empty();
}

bool QueryLineSerialNumber(WString& text) { return QueryText(kSerialNumberKey, text); }

uint32_t QuerySystemDefaultLcid() {
    uint32_t lcid = 1033;
    if (const auto value = GetProfileValue(kSystemLcidKey); value && ParseNumber(*value, lcid)) return lcid;
    // Not lcid, which a half-parsed value such as "1031x" would have left at 1031.
    return 1033;
}

// With the profile list "28592, 1250, x, 437" the result is {1250, 437}: 28592 maps to family
// 1250, the second 1250 is a duplicate, "x" is skipped, and 437, absent from the table, stands as
// its own family. A list without usable numbers still returns true, with codePages empty.
bool QueryInstalledCodePages(std::vector<uint32_t>& codePages) {
    codePages.clear();
    if (const auto value = GetProfileValue(kCodePagesKey)) {
        if (*value == "none") return false;
        std::string_view rest = *value;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            std::string_view item = rest.substr(0, comma);
            while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
            while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
            uint32_t codePage = 0;
            if (ParseNumber(item, codePage)) {
                uint32_t family = codePage;
                for (const auto& known : kKnownCodePages) {
                    if (known.codePage == codePage) family = known.family;
                }
                AddOnce(codePages, family);
            }
            // The last item has no comma after it; npos + 1 would wrap to 0 and repeat the item
            // forever.
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return true;
    }
    for (const auto& known : kKnownCodePages) {
        if (CanConvert(known.codePage)) AddOnce(codePages, known.family);
    }
    return true;
}

bool QueryWiFiAdapterPresent() {
    const auto value = GetProfileValue(kWiFiAdapterKey);
    // Exactly "0" turns the adapter off; other texts, even an empty one, count as present.
    return !value || *value != "0";
}

bool QueryFreeDiskSpace(WStringView path, uint64_t& available) {
    const auto value = GetProfileValue(kFreeDiskSpaceKey);
    if (!value) return plat::fs::GetFreeSpace(path, available) == plat::fs::kErrorSuccess;
    // Parsed into a local, so a malformed value fails without touching available, and without
    // falling back to the file system.
    uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), bytes);
    if (error != std::errc() || end != value->data() + value->size()) return false;
    available = bytes;
    return true;
}

}  // namespace plat::device
