/*
 * Registers a copy of SQLite's default VFS whose open call wraps each real file in a PausingFile.
 * SQLite then calls through kMethods, which hand each operation on to the real file; Write first
 * reports and waits in Pause when the file is a main database or a write-ahead log. The
 * descriptors, the lock and the two VFS records are shared by the whole process, so installation
 * has to come before the connections that are to pause are opened.
 */
#include "app/tests/store_writer/pausing_files.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace {

int pauseInput = -1;
int pauseOutput = -1;
std::mutex pauseLock;  // one pause at a time, whichever thread writes

void Pause(const char* line) {
    // Held until the answer has come, so that two threads cannot mix their lines or take each
    // other's answer.
    std::lock_guard<std::mutex> hold(pauseLock);
    for (const char* at = line; *at;) {
        // A pipe may take part of the line, so the rest is sent in further rounds. This goes past
        // stdio's buffer: a program that also prints to this descriptor has to flush first to keep
        // its lines in order.
        const ssize_t put = ::write(pauseOutput, at, std::strlen(at));
        if (put <= 0) return;
        at += put;
    }
    // Reading byte by byte stops exactly after the newline ("go\n" takes three reads), which
    // leaves a later answer in the pipe for the next pause.
    for (char c = 0; c != '\n';)
        if (::read(pauseInput, &c, 1) != 1) return;
}

sqlite3_vfs* real = nullptr;
sqlite3_vfs pausing;

struct PausingFile {
    // Has to stay the first member: SQLite knows the object as a sqlite3_file*, and the casts in
    // Real, Write and Open rely on both having the same address.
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
    // The message follows from the kind of file alone. The pause comes before the real write, so a
    // process killed here has made its earlier writes but not this one.
    const int kind = reinterpret_cast<PausingFile*>(f)->kind;
    if (kind == SQLITE_OPEN_WAL) Pause("in transaction\n");
    if (kind == SQLITE_OPEN_MAIN_DB) Pause("in checkpoint\n");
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
    // SQLite calls xClose on a file whose pMethods is set, even after a failed open, so it stays
    // null until the real open has succeeded.
    file->base.pMethods = nullptr;
    file->file = reinterpret_cast<sqlite3_file*>(file + 1);
    // Other files, such as temporary ones, get kind 0 and are written without a pause.
    file->kind = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL);
    const int rc = real->xOpen(real, name, file->file, flags, outFlags);
    if (rc == SQLITE_OK && file->file->pMethods) file->base.pMethods = &kMethods;
    return rc;
}

}  // namespace

bool InstallPausingFiles(int input, int output) {
    pauseInput = input;
    pauseOutput = output;
    // Call this once per process: a second call would find the pausing VFS as the default, and
    // Open would then call itself.
    real = sqlite3_vfs_find(nullptr);
    if (!real || real->iVersion < 3) return false;
    pausing = *real;
    // SQLite allocates this many bytes per file; the real file's part begins right after the
    // PausingFile, where Open puts it.
    pausing.szOsFile = int(sizeof(PausingFile)) + real->szOsFile;
    pausing.zName = "pausing";
    pausing.pNext = nullptr;
    pausing.xOpen = Open;
    // The 1 makes it the default, so connections that name no VFS use it too.
    return sqlite3_vfs_register(&pausing, 1) == SQLITE_OK;
}
