/*
 * Keeps device properties in a small text file and parses it again at each lookup, so a change
 * made by another process shows at the next call. Setting a property reads all the pairs, filters
 * them and writes them back through a temporary file. One mutex covers a lookup as well as that
 * whole read-and-rewrite; the helpers take no lock themselves and rely on their callers to hold
 * it.
 */
#include "platform/device/profile.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/fs/device_path.h"

namespace plat::device {

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

std::mutex g_lock;  // one writer at a time within the process

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // '\r' goes too, so a file with CRLF line ends gives the same values.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

Lines ReadProfile() {
    Lines lines;
    std::ifstream in(ProfilePath());
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#') continue;
        // The first '=' splits the line: "a = b=c" gives key "a" and value "b=c".
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        lines.emplace_back(std::string(Trim(text.substr(0, eq))), std::string(Trim(text.substr(eq + 1))));
    }
    return lines;
}

bool WriteProfile(const Lines& lines) {
    const std::string path = ProfilePath();
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& [key, value] : lines) out << key << '=' << value << '\n';
        // Flushed before the check, so that a failed write shows in the stream state and the old
        // file stays.
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    // rename replaces the old file in one step, so another reader finds either the old pairs or
    // the new ones.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string ProfilePath() { return fs::DeviceRoot() + "/device.profile"; }

std::optional<std::string> GetProfileValue(std::string_view key) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto& [name, value] : ReadProfile()) {
        if (name == key) return value;
    }
    return std::nullopt;
}

bool SetProfileValue(std::string_view key, std::optional<std::string_view> value) {
    // Refuses a key that ReadProfile would skip, split or trim into something else.
    if (key.empty() || key.find_first_of("=\r\n#") != std::string_view::npos || Trim(key) != key) return false;
    if (value && (value->find_first_of("\r\n") != std::string_view::npos || Trim(*value) != *value)) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    Lines lines = ReadProfile();
    Lines kept;
    for (auto& line : lines) {
        if (line.first != key) kept.push_back(std::move(line));
    }
    if (value) kept.emplace_back(std::string(key), std::string(*value));
    return WriteProfile(kept);
}

}  // namespace plat::device
