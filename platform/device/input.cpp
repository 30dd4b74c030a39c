/*
 * Appends synthesised input to one mutex-guarded list, in call order, until TakeInputRecords
 * empties it.
 */
#include "platform/device/input.h"

#include <mutex>
#include <utility>

#include "platform/device/device_info.h"

namespace plat::device {

namespace {

std::mutex g_lock;
std::vector<InputRecord> g_records;

void Record(InputRecord record) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_records.push_back(std::move(record));
}

}  // namespace

void InjectKey(uint8_t virtualKey, bool down) {
    Record({WString(), down ? kInputKeyDown : kInputKeyUp, virtualKey, 0});
}

// Only recorded, with the length in wParam; the caller is not delayed.
void InjectPause(uint32_t ms) { Record({WString(), kInputPause, ms, 0}); }

bool SendToShellWindow(WStringView window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    WString type;
    // The match is exact, and the default "PocketPC" is refused, unrecorded.
    if (!QueryPlatformType(type) || type != u"SmartPhone") return false;
    if (window != u"Tray" && window != u"Unlock") return false;
    Record({WString(window), message, wParam, lParam});
    return true;
}

std::vector<InputRecord> TakeInputRecords() {
    std::lock_guard<std::mutex> guard(g_lock);
    // Swapping under the lock means no record is lost or returned twice.
    return std::exchange(g_records, {});
}

}  // namespace plat::device
