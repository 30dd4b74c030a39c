/*
 * Turns scenario text into a WorldConfig and can make it the current world. ParseScenario cuts the
 * text into lines, SplitLine breaks a line into a leading word and a map of pairs, and the word
 * picks what happens: wifi and cellular lines append an entry to the config's lists, the other
 * words set flags. Problems come back as text, empty meaning success, and the first one ends the
 * parse. LoadScenarioFile calls ResetWorld only after the whole file has parsed.
 */
#include "platform/device/network_scenario.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace plat::device::net {
namespace {

// Splits "word key=value key="quoted value"" into the word and its pairs.
bool SplitLine(std::string_view line, std::string& word, std::map<std::string, std::string>& pairs) {
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    skipSpace();
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') word.push_back(line[i++]);
    for (skipSpace(); i < line.size(); skipSpace()) {
        size_t eq = line.find('=', i);
        // With no '=' left in the line, the rest is bare flags: "hangs slow_start" gives two keys
        // with empty values. Flags have to follow the pairs, because a flag and a space before a
        // pair would become part of its key and be refused below.
        if (eq == std::string_view::npos) {
            std::string flag;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') flag.push_back(line[i++]);
            pairs[flag] = "";
            continue;
        }
        std::string key(line.substr(i, eq - i));
        if (key.find(' ') != std::string::npos) return false;
        i = eq + 1;
        std::string value;
        if (i < line.size() && line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            value = std::string(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') value.push_back(line[i++]);
        }
        pairs[key] = value;
    }
    return true;
}

// Accepts a decimal number only when it fills the whole text: "-50" passes, while "30s", "+5" and
// an empty text are refused.
bool ToInt(const std::string& text, long& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Leaves ms as it was when drop_after is absent, so the caller's default stands. The limit of
// 86400, one day, keeps the product at 86,400,000 at most, which fits 32 bits.
bool Seconds(const std::map<std::string, std::string>& pairs, uint32_t& ms) {
    auto it = pairs.find("drop_after");
    if (it == pairs.end()) return true;
    long seconds = 0;
    if (!ToInt(it->second, seconds) || seconds <= 0 || seconds > 86400) return false;
    ms = static_cast<uint32_t>(seconds * 1000);
    return true;
}

// Returns the reason for a refusal, or an empty string once the network is in config. Nothing is
// added to config before the last check has passed.
std::string ParseWiFi(const std::map<std::string, std::string>& pairs, WorldConfig& config) {
    AccessPoint ap;
    auto get = [&](const char* key) {
        auto it = pairs.find(key);
        return it == pairs.end() ? std::string() : it->second;
    };
    ap.ssid = get("ssid");
    if (ap.ssid.empty() || ap.ssid.size() > 32) return "ssid must have 1 to 32 bytes";
    std::string security = get("security");
    if (security.empty() || security == "open")
        ap.security = AccessPoint::Open;
    else if (security == "wep")
        ap.security = AccessPoint::Wep;
    else if (security == "wpa")
        ap.security = AccessPoint::WpaPsk;
    else if (security == "wpa2")
        ap.security = AccessPoint::Wpa2Psk;
    else
        return "unknown security";
    ap.key = get("key");
    // Asks for presence first, so a line without signal keeps the default strength, while an empty
    // signal= is an error.
    if (pairs.count("signal")) {
        long rssi = 0;
        if (!ToInt(get("signal"), rssi) || rssi < -120 || rssi > 0) return "signal must be -120 to 0";
        ap.rssi = static_cast<int32_t>(rssi);
    }
    ap.gateway = get("gateway");
    ap.joinFails = get("join") == "fails";
    if (!Seconds(pairs, ap.dropAfterMs)) return "bad drop_after";
    // The position in the list tells networks apart: the first gets 1 as the last BSSID byte and 2
    // as the last part of its address, the second 2 and 3.
    ap.bssid[5] = static_cast<uint8_t>(config.accessPoints.size() + 1);
    ap.ipv4 = "10.0.0." + std::to_string(config.accessPoints.size() + 2);
    // This reads ap, so it has to come before ap is moved into the list.
    if (get("preferred") == "yes") config.preferred.push_back(MakePreferredConfig(ap.ssid, ap.security, ap.key));
    config.accessPoints.push_back(std::move(ap));
    return {};
}

std::string ParseCellular(const std::map<std::string, std::string>& pairs, WorldConfig& config) {
    CellularPoint point;
    auto get = [&](const char* key) {
        auto it = pairs.find(key);
        return it == pairs.end() ? std::string() : it->second;
    };
    point.name = get("name");
    if (point.name.empty()) return "cellular needs a name";
    // The empty key stands for a missing subtype, for which get returns an empty string; such a
    // point counts as gprs.
    static const std::map<std::string, uint32_t> kinds = {{"", 2}, {"gprs", 2}, {"edge", 6}, {"umts", 7}, {"modem", 0}};
    auto kind = kinds.find(get("subtype"));
    if (kind == kinds.end()) return "unknown subtype";
    point.subtype = kind->second;
    std::string outcome = get("outcome");
    if (outcome.empty() || outcome == "works")
        point.outcome = CellularPoint::Works;
    else if (outcome == "fails")
        point.outcome = CellularPoint::Fails;
    else if (outcome == "hangs")
        point.outcome = CellularPoint::Hangs;
    else
        return "unknown outcome";
    if (!Seconds(pairs, point.dropAfterMs)) return "bad drop_after";
    config.cellular = true;
    config.cellularPoints.push_back(std::move(point));
    return {};
}

}  // namespace

bool ParseScenario(std::string_view text, WorldConfig& config, std::string& error) {
    config = WorldConfig();
    size_t lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // A '#' opens a comment only when it stands before the first quote. Without a quote, find
        // returns npos, the largest value, so the comparison holds as well. In ssid="A#1" the '#'
        // stays part of the name.
        if (size_t hash = line.find('#'); hash != std::string_view::npos && line.find('"') > hash)
            line = line.substr(0, hash);
        std::string word;
        std::map<std::string, std::string> pairs;
        std::string problem;
        if (!SplitLine(line, word, pairs))
            problem = "unbalanced quote";
        else if (word.empty())
            continue;
        else if (word == "wifi")
            problem = ParseWiFi(pairs, config);
        else if (word == "cellular")
            problem = ParseCellular(pairs, config);
        else if (word == "wimax") {
            config.wimax = true;
            config.wimaxHangs = pairs.count("hangs") > 0;
            config.wimaxSlowStart = pairs.count("slow_start") > 0;
        } else if (word == "activesync")
            config.activeSync = true;
        else if (word == "no-wifi")
            config.wifiDevice = false;
        else if (word == "no-connection-manager")
            config.connectionManager = false;
        else if (word == "radio" && (pairs.count("off") || pairs.count("refuses"))) {
            // Several radio lines add up: once off or refusing, no later line undoes it.
            config.radioOn = config.radioOn && !pairs.count("off");
            config.radioRefuses = config.radioRefuses || pairs.count("refuses");
        } else
            problem = "unknown line";
        if (!problem.empty()) {
            error = "line " + std::to_string(lineNumber) + ": " + problem;
            return false;
        }
    }
    return true;
}

bool LoadScenarioFile(const std::string& path, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    // Parsing into a local config leaves the current world as it is when a line is bad.
    WorldConfig config;
    if (!ParseScenario(text.str(), config, error)) return false;
    ResetWorld(config);
    return true;
}

}  // namespace plat::device::net
