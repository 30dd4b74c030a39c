// Writes call history and a setting without end, on the device root of $VELMO_ROOT. Write n stores
// the history record n, then sets the setting "Writes" to n (which also copies the store's log into
// its file); a record left by a write that was cut off is written again.
//
// It says on its output which write it starts ("writing n") and finished ("wrote n"). Each time the
// store writes to its log (inside a write transaction) it says "in transaction n", and each time it
// writes to the file itself (copying the log) "in checkpoint n"; then it waits for a line on its
// input before it goes on, so that a test can kill it right there.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "app/history_manager.h"
#include "foundation/registry.h"
#include "foundation/strings.h"

namespace {

uint32_t current = 0;  // the write in progress

// Says where the writer is and waits for the go-ahead; an ended input lets it run on.
void Pause(const char* where) {
    std::printf("%s %u\n", where, current);
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
}

// The files of the default file system, with a pause before every write.
sqlite3_vfs* real = nullptr;
sqlite3_vfs pausing;

struct PausingFile {
    sqlite3_file base;
    sqlite3_file* file;  // the real file, just after this object
    int kind;            // SQLITE_OPEN_MAIN_DB, SQLITE_OPEN_WAL, ...
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<PausingFile*>(f)->file; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    const int kind = reinterpret_cast<PausingFile*>(f)->kind;
    if (kind == SQLITE_OPEN_WAL) Pause("in transaction");
    if (kind == SQLITE_OPEN_MAIN_DB) Pause("in checkpoint");
    return Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
}

const sqlite3_io_methods kMethods = {3,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     Fetch,
                                     Unfetch};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<PausingFile*>(f);
    file->base.pMethods = nullptr;
    file->file = reinterpret_cast<sqlite3_file*>(file + 1);
    file->kind = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL);
    const int rc = real->xOpen(real, name, file->file, flags, outFlags);
    if (rc == SQLITE_OK && file->file->pMethods) file->base.pMethods = &kMethods;
    return rc;
}

// Makes the pausing file system the default one, before the store is first opened.
bool InstallPausing() {
    real = sqlite3_vfs_find(nullptr);
    if (!real || real->iVersion < 3) return false;
    pausing = *real;
    pausing.szOsFile = int(sizeof(PausingFile)) + real->szOsFile;
    pausing.zName = "pausing";
    pausing.pNext = nullptr;
    pausing.xOpen = Open;
    return sqlite3_vfs_register(&pausing, 1) == SQLITE_OK;
}

}  // namespace

int main() {
    if (!InstallPausing()) {
        std::printf("failed 0\n");
        return 1;
    }
    constexpr WStringView kSettings = u"\\SOFTWARE\\Velmo";
    uint32_t n = GetRegistryDWORD(kSettings, u"Writes");
    if (n == 0xFFFFFFFFu) n = 0;
    CHistoryManager history;
    history.DeleteRecord(int32_t(n + 1));
    for (;;) {
        current = ++n;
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
