// Writes call history and a setting without end, on the device root of $VELMO_ROOT. Write n stores
// the history record n, then sets the setting "Writes" to n (which also copies the store's log into
// its file); a record left by a write that was cut off is written again.
//
// It says on its output which write it starts ("writing n") and finished ("wrote n"), and pauses
// before each write to the store's files until a line comes on its input (see pausing_files.h),
// so that a test can kill it right there.
#include <unistd.h>

#include <cstdio>

#include "app/history_manager.h"
#include "app/tests/store_writer/pausing_files.h"
#include "foundation/registry.h"
#include "foundation/strings.h"

int main() {
    if (!InstallPausingFiles(STDIN_FILENO, STDOUT_FILENO)) {
        std::printf("failed 0\n");
        return 1;
    }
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
