/*
 * Formats log lines, stamps them with the clock and module, and sends them to stderr, to a bounded
 * in-memory queue, or both. Write drops unwanted lines before formatting, Warn always prints, and
 * both end in Emit. The shared State reads the environment once, on first use.
 */
#include "platform/base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>

#include "platform/base/clock.h"

namespace plat::log {
namespace {

constexpr size_t kRecentLines = 300;

struct State {
    std::string modules;  // ",engine,net," from VELMO_LOG; ",all," for every module
    std::atomic<bool> keep{false};
    std::mutex lock;
    std::deque<std::string> recent;

    State() {
        if (const char* value = std::getenv("VELMO_LOG"); value && *value) modules = "," + std::string(value) + ",";
    }
    // The commas around the name make it match whole entries only: with ",engine,net," the module
    // "net" is found but "eng" is not.
    bool Printed(const char* module) const {
        if (modules.empty()) return false;
        return modules.find(",all,") != std::string::npos ||
               modules.find("," + std::string(module) + ",") != std::string::npos;
    }
};

State& Log() {
    static State state;
    return state;
}

void Emit(State& s, const char* module, bool printed, const char* format, va_list args) {
    // Text beyond 511 characters is cut off.
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    char line[600];
    // NowMs takes the clock's mutex, so logging while holding it, as in an OutsideWait wake, would
    // deadlock.
    std::snprintf(line, sizeof(line), "%llu %s: %s\n", static_cast<unsigned long long>(NowMs()), module, text);
    if (printed) std::fputs(line, stderr);
    if (!s.keep && s.modules.empty()) return;
    std::lock_guard<std::mutex> guard(s.lock);
    s.recent.emplace_back(line);
    if (s.recent.size() > kRecentLines) s.recent.pop_front();
}

}  // namespace

bool IsOn(const char* module) {
    State& s = Log();
    return s.keep || s.Printed(module);
}

void Write(const char* module, const char* format, ...) {
    State& s = Log();
    const bool printed = s.Printed(module);
    if (!printed && !s.keep) return;
    va_list args;
    va_start(args, format);
    Emit(s, module, printed, format, args);
    va_end(args);
}

void Warn(const char* module, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(Log(), module, true, format, args);
    va_end(args);
}

// Turning this off stops further keeping but leaves the lines already held for Recent.
void KeepRecent(bool keep) { Log().keep = keep; }

std::string Recent() {
    State& s = Log();
    std::lock_guard<std::mutex> guard(s.lock);
    std::string text;
    for (const std::string& line : s.recent) text += line;
    return text;
}

}  // namespace plat::log
