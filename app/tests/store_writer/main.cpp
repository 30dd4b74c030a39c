// Writes call history and a setting without end, on the device root of $VELMO_ROOT, and says on
// its output before each write which one it starts and after it which one it finished, so that a
// test can kill it in the middle of one. Write n stores the history record n, then sets the
// setting "Writes" to n. A record left by a write that was cut off is written again.
#include <cstdio>

#include "app/history_manager.h"
#include "foundation/registry.h"
#include "foundation/strings.h"

int main() {
    constexpr WStringView kSettings = u"\\SOFTWARE\\Velmo";
    uint32_t n = GetRegistryDWORD(kSettings, u"Writes");
    if (n == 0xFFFFFFFFu) n = 0;
    CHistoryManager history;
    history.DeleteRecord(int32_t(n + 1));
    for (;;) {
        ++n;
        std::printf("writing %u\n", n);
        std::fflush(stdout);
        HistoryRecord record;
        record.id = int32_t(n);
        record.peer = u"peer " + IntToWString(int32_t(n));
        record.start = CDateTime::Now();
        if (history.AddRecord(record) != record.id || !WriteRegistryDWORD(kSettings, u"Writes", n)) {
            std::printf("failed %u\n", n);
            return 1;
        }
        std::printf("wrote %u\n", n);
        std::fflush(stdout);
    }
}
