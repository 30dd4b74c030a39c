#include "platform/registry/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/base/clock.h"
#include "platform/fs/device_path.h"
#include "platform/registry/names.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

namespace plat::reg::detail {
namespace {

constexpr int kBusyTimeoutMs = 10000;
// How long a store that could not be opened is given before a call tries it again.
constexpr uint64_t kRetryMs = 1000;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  uname TEXT NOT NULL,
  stamp INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, uname));
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  uname TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, uname));
CREATE INDEX IF NOT EXISTS vals_order ON vals(key, id);
CREATE TABLE IF NOT EXISTS resets(id INTEGER PRIMARY KEY, moved TEXT NOT NULL);
INSERT OR IGNORE INTO keys(id, parent, name, uname) VALUES
  (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),
  (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
  (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
  (4, 0, 'HKEY_USERS', 'HKEY_USERS');
)sql";

long MapError(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_READONLY: return ERROR_WRITE_PROTECT;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    default: return ERROR_BADDB;
    }
}

// One prepared statement, finalised with the object.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& Int(int i, int64_t v) {
        if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Stmt& Text(int i, const std::string& v) {
        if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& Blob(int i, std::string_view v) {
        // An empty blob must still bind as a blob, not as NULL.
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_blob(stmt_, i, v.empty() ? "" : v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() {
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return rc_;
        rc_ = sqlite3_step(stmt_);
        return rc_;
    }
    int64_t ColInt(int c) { return sqlite3_column_int64(stmt_, c); }
    std::string ColBytes(int c) {
        const void* p = sqlite3_column_blob(stmt_, c);
        int n = sqlite3_column_bytes(stmt_, c);
        return p ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(sqlite3* db, bool write) : db_(db) {
        rc_ = sqlite3_exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
        open_ = rc_ == SQLITE_OK;
    }
    ~Transaction() {
        if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    long Begun() const { return MapError(rc_); }
    long Commit() {
        int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) open_ = false;
        return MapError(rc);
    }

private:
    sqlite3* db_;
    int rc_;
    bool open_;
};

std::string Utf8(WStringView s) { return plat::Utf16ToUtf8(s); }
std::string FoldedUtf8(WStringView s) { return plat::Utf16ToUtf8(FoldName(s)); }

// What opening the database file came to.
enum class Opened { kWritable, kReadOnly, kDamaged, kFailed };

// Creates the database file owner-only. An existing file is narrowed by its path: closing a
// descriptor of a file that SQLite has open in this process would drop every lock SQLite holds on it.
// A file whose rights cannot be changed (a read-only root, an immutable file) is still opened: it
// can at least be read. Anything but a regular file in its place is damage; a link is refused.
Opened PrepareFile(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);  // just created: nothing else has it open
        return Opened::kWritable;
    }
    if (errno != EEXIST) return Opened::kFailed;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return Opened::kFailed;
    if (!S_ISREG(info.st_mode)) return Opened::kDamaged;
    if ((info.st_mode & 0777) != 0600) (void)::chmod(file.c_str(), 0600);
    return Opened::kWritable;
}

bool Damage(int rc) { return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB; }

// Reads every page of the database's structure; the first failure, or SQLITE_CORRUPT for a page
// that reads but does not hold together.
int QuickCheck(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            rc = text && std::string_view(reinterpret_cast<const char*>(text)) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
        }
    }
    sqlite3_finalize(stmt);
    return rc;
}

}  // namespace

// A folder of this process's own with a copy of a store file and its log, removed when the object goes.
class PrivateCopy {
public:
    // Copies file and file-wal; false when either cannot be copied.
    bool Make(const std::string& file) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmo-store-XXXXXX";
        if (!::mkdtemp(pattern.data())) return false;
        folder_ = pattern;
        return CopyFile(file, Path()) && CopyFile(file + "-wal", Path() + "-wal");
    }
    ~PrivateCopy() {
        if (folder_.empty()) return;
        for (const char* end : {"", "-wal", "-shm"}) (void)::unlink((Path() + end).c_str());
        (void)::rmdir(folder_.c_str());
    }
    std::string Path() const { return folder_ + "/registry.db"; }

private:
    static bool CopyFile(const std::string& from, const std::string& to) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) return false;
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool done = out >= 0;
        char buffer[65536];
        for (ssize_t got; done && (got = ::read(in, buffer, sizeof buffer)) != 0;) {
            done = got > 0 && ::write(out, buffer, size_t(got)) == got;
        }
        ::close(in);
        if (out >= 0) ::close(out);
        return done;
    }
    std::string folder_;
};

namespace {

// True when the file's log holds frames: changes committed but maybe not yet in the file.
bool HasLog(const std::string& file) {
    struct stat info {};
    return ::lstat((file + "-wal").c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// Opens the database file, for writing when it can be written and else for reading only. *db is
// set for kWritable and kReadOnly; *copy gets the private copy that a read-only store was opened on.
Opened OpenFile(const std::string& file, sqlite3** db, std::unique_ptr<PrivateCopy>* copy) {
    *db = nullptr;
    Opened prepared = PrepareFile(file);
    if (prepared != Opened::kWritable) return prepared;
    const std::string uri = "file:" + file;
    // A file that cannot be written opens for reading. Where the log's index cannot be made either,
    // a log with frames is read from a private copy of file and log (taken as read-only: no change
    // to it is allowed), and a file without one opens as an unchanging file.
    enum class Try { kOwn, kReadOnly, kCopy, kUnchanging };
    int rc = SQLITE_CANTOPEN;
    for (Try attempt : {Try::kOwn, Try::kReadOnly, Try::kCopy, Try::kUnchanging}) {
        std::string name = file;
        int flags = SQLITE_OPEN_READWRITE;
        if (attempt == Try::kReadOnly) {
            name = uri + "?mode=ro";
            flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        } else if (attempt == Try::kCopy) {
            if (!HasLog(file)) continue;
            auto made = std::make_unique<PrivateCopy>();
            if (!made->Make(file)) continue;
            name = made->Path();
            *copy = std::move(made);
        } else if (attempt == Try::kUnchanging) {
            copy->reset();
            name = uri + "?immutable=1";
            flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        }
        sqlite3* handle = nullptr;
        rc = sqlite3_open_v2(name.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(handle, kBusyTimeoutMs);
            sqlite3_extended_result_codes(handle, 1);
            if (attempt == Try::kCopy) rc = sqlite3_exec(handle, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
            const bool readOnly = attempt != Try::kOwn || sqlite3_db_readonly(handle, "main") == 1;
            if (rc == SQLITE_OK && !readOnly)
                rc = sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK && !readOnly)
                rc = sqlite3_exec(handle, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) rc = QuickCheck(handle);
            if (rc == SQLITE_OK && !readOnly) {
                Transaction tx(handle, true);
                rc = tx.Begun() == ERROR_SUCCESS &&
                             sqlite3_exec(handle, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
                             tx.Commit() == ERROR_SUCCESS
                         ? SQLITE_OK
                         : sqlite3_errcode(handle);
                if (rc == SQLITE_OK) {
                    *db = handle;
                    return Opened::kWritable;
                }
            } else if (rc == SQLITE_OK) {
                *db = handle;
                return Opened::kReadOnly;
            }
        }
        // A file that is given up is left as it is: no checkpoint of its log into it on the way out.
        if (handle) (void)sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(handle);
        copy->reset();
        // A copy that does not read (a log changed while it was taken) says nothing of the file.
        if (attempt == Try::kCopy) continue;
        if (Damage(rc)) return Opened::kDamaged;
        if ((rc & 0xFF) == SQLITE_BUSY) return Opened::kFailed;  // another process holds it: not ours to judge
    }
    return Opened::kFailed;
}

// Moves a damaged database (and its log) aside under a dated name in the same folder, so that
// the user keeps it; false when it cannot be moved. *moved gets the new name.
bool MoveAside(const std::string& root, std::string* moved) {
    const std::string file = root + "/registry.db";
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int n = 1; n < 100; ++n) {
        std::string name = std::string("registry-damaged-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".db";
        const std::string target = root + "/" + name;
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0 || errno != ENOENT) continue;
        if (::rename(file.c_str(), target.c_str()) != 0) return false;
        // A log with frames goes with the file (it may hold the latest changes); an empty one and
        // the log's index are rebuilt by whoever opens the kept file. None may join the fresh file.
        const std::string log = file + "-wal";
        struct stat logInfo {};
        const bool logKept = ::lstat(log.c_str(), &logInfo) == 0 && logInfo.st_size > 0 &&
                             ::rename(log.c_str(), (target + "-wal").c_str()) == 0;
        if (!logKept) (void)::unlink(log.c_str());
        (void)::unlink((file + "-shm").c_str());
        *moved = std::move(name);
        return true;
    }
    return false;
}

// Holds an exclusive lock on the device root while its store is examined and mended, so that two
// programs starting at once never both move a store aside.
class RootLock {
public:
    explicit RootLock(const std::string& root) : fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) (void)::flock(fd_, LOCK_EX);
    }
    ~RootLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;

private:
    int fd_;
};

// The cached store of the current root and what its opening came to.
struct Cache {
    std::mutex lock;
    std::shared_ptr<Store> current;
    std::string root;
    bool opened = false;   // Open ran for root, whatever it gave
    uint64_t triedAt = 0;  // when Open last ran
};
Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

std::shared_ptr<Store> Store::Current() {
    std::string root = plat::fs::DeviceRoot();
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    // A store that could not be opened (a root not there yet, a passing failure) is tried again by a
    // later call, at most once in kRetryMs, so that a store that stays unusable costs little.
    if (cache.opened && root == cache.root && (cache.current || plat::NowMs() - cache.triedAt < kRetryMs))
        return cache.current;
    cache.current = Open(root);
    cache.root = root;
    cache.opened = true;
    cache.triedAt = plat::NowMs();
    return cache.current;
}

std::shared_ptr<Store> Store::Reopen() {
    std::string root = plat::fs::DeviceRoot();
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.current = Open(root);
    cache.root = root;
    cache.opened = true;
    cache.triedAt = plat::NowMs();
    return cache.current;
}

std::string Store::FilePath() {
    std::lock_guard<std::mutex> hold(lock_);
    const char* file = sqlite3_db_filename(db_, "main");
    return file ? file : "";
}

std::shared_ptr<Store> Store::Open(const std::string& root) {
    const std::string file = root + "/registry.db";
    RootLock rootLock(root);
    sqlite3* db = nullptr;
    std::unique_ptr<PrivateCopy> copy;
    Opened opened = OpenFile(file, &db, &copy);
    std::string moved;
    if (opened == Opened::kDamaged) {
        if (!MoveAside(root, &moved)) return nullptr;
        opened = OpenFile(file, &db, &copy);
        if (opened == Opened::kWritable) {
            // The notice stays in the fresh store until a program tells the user (TakeReset).
            Stmt note(db, "INSERT INTO resets(moved) VALUES(?)");
            (void)note.Text(1, moved).Step();
        }
    }
    if (opened != Opened::kWritable && opened != Opened::kReadOnly) {
        sqlite3_close(db);
        return nullptr;
    }
    return std::shared_ptr<Store>(new Store(db, opened == Opened::kReadOnly, std::move(copy)));
}

std::string Store::TakeReset() {
    std::lock_guard<std::mutex> hold(lock_);
    if (readOnly_) return std::string();
    Transaction tx(db_, true);
    if (tx.Begun() != ERROR_SUCCESS) return std::string();
    Stmt q(db_, "SELECT moved FROM resets ORDER BY id DESC LIMIT 1");
    if (q.Step() != SQLITE_ROW) return std::string();
    std::string moved = q.ColBytes(0);
    Stmt clear(db_, "DELETE FROM resets");
    if (clear.Step() != SQLITE_DONE || tx.Commit() != ERROR_SUCCESS) return std::string();
    return moved;
}

Store::Store(sqlite3* db, bool readOnly, std::unique_ptr<PrivateCopy> copy)
    : db_(db), readOnly_(readOnly), copy_(std::move(copy)) {}

Store::~Store() { sqlite3_close(db_); }  // before the copy it may read goes

void Store::NoteWrite() {
    ++localWrites_;
    WakeWatchers();
}

long Store::KeyAlive(int64_t key) {
    Stmt q(db_, "SELECT 1 FROM keys WHERE id = ?");
    int rc = q.Int(1, key).Step();
    if (rc == SQLITE_ROW) return ERROR_SUCCESS;
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    return MapError(rc);
}

long Store::Walk(int64_t parent, const std::vector<WString>& names, bool create, int64_t* id, bool* created) {
    if (long alive = KeyAlive(parent); alive != ERROR_SUCCESS) return alive;
    bool made = false;
    int64_t at = parent;
    for (const WString& name : names) {
        if (name.size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
        std::string folded = FoldedUtf8(name);
        Stmt find(db_, "SELECT id FROM keys WHERE parent = ? AND uname = ?");
        int rc = find.Int(1, at).Text(2, folded).Step();
        if (rc == SQLITE_ROW) {
            at = find.ColInt(0);
            made = false;
            continue;
        }
        if (rc != SQLITE_DONE) return MapError(rc);
        if (!create) return ERROR_FILE_NOT_FOUND;
        Stmt add(db_, "INSERT INTO keys(parent, name, uname) VALUES(?, ?, ?)");
        rc = add.Int(1, at).Text(2, Utf8(name)).Text(3, folded).Step();
        if (rc != SQLITE_DONE) return MapError(rc);
        at = sqlite3_last_insert_rowid(db_);
        made = true;
    }
    *id = at;
    if (created) *created = made;
    return ERROR_SUCCESS;
}

long Store::OpenPath(int64_t parent, const std::vector<WString>& names, bool create, int64_t* id, bool* created) {
    std::lock_guard<std::mutex> hold(lock_);
    if (created) *created = false;
    {
        // Keys that exist open without a write, so a store that cannot be written still opens them.
        Transaction read(db_, false);
        if (long rc = read.Begun(); rc != ERROR_SUCCESS) return rc;
        long rc = Walk(parent, names, false, id, nullptr);
        if (rc != ERROR_FILE_NOT_FOUND || !create) return rc;
    }
    Transaction tx(db_, true);
    if (long rc = tx.Begun(); rc != ERROR_SUCCESS) return rc;
    bool made = false;
    long rc = Walk(parent, names, create, id, &made);
    if (rc != ERROR_SUCCESS) return rc;
    if (created) *created = made;
    if (!made) return ERROR_SUCCESS;
    rc = tx.Commit();
    if (rc == ERROR_SUCCESS) NoteWrite();
    return rc;
}

long Store::DeletePath(int64_t parent, const std::vector<WString>& names) {
    std::lock_guard<std::mutex> hold(lock_);
    Transaction tx(db_, true);
    if (long rc = tx.Begun(); rc != ERROR_SUCCESS) return rc;
    int64_t id = 0;
    if (long rc = Walk(parent, names, false, &id, nullptr); rc != ERROR_SUCCESS) return rc;
    if (id < kFirstHiveId + kHiveCount) return ERROR_ACCESS_DENIED;
    Stmt vals(db_,
              "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL "
              "SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
              "DELETE FROM vals WHERE key IN sub");
    if (int rc = vals.Int(1, id).Step(); rc != SQLITE_DONE) return MapError(rc);
    Stmt keys(db_,
              "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL "
              "SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) "
              "DELETE FROM keys WHERE id IN sub");
    if (int rc = keys.Int(1, id).Step(); rc != SQLITE_DONE) return MapError(rc);
    long rc = tx.Commit();
    if (rc == ERROR_SUCCESS) NoteWrite();
    return rc;
}

long Store::Flush(int64_t key) {
    std::lock_guard<std::mutex> hold(lock_);
    if (long alive = KeyAlive(key); alive != ERROR_SUCCESS) return alive;
    if (readOnly_) return ERROR_WRITE_PROTECT;  // nothing written can be kept
    // Every change is already committed; a checkpoint syncs the log and copies it into the file.
    // Busy means another connection is checkpointing, which syncs the same log.
    int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return (rc & 0xFF) == SQLITE_BUSY ? ERROR_SUCCESS : MapError(rc);
}

long Store::GetValue(int64_t key, WStringView name, StoredValue* out) {
    std::lock_guard<std::mutex> hold(lock_);
    Transaction tx(db_, false);
    if (long rc = tx.Begun(); rc != ERROR_SUCCESS) return rc;
    if (long alive = KeyAlive(key); alive != ERROR_SUCCESS) return alive;
    Stmt q(db_, "SELECT type, data FROM vals WHERE key = ? AND uname = ?");
    int rc = q.Int(1, key).Text(2, FoldedUtf8(name)).Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return MapError(rc);
    out->type = uint32_t(q.ColInt(0));
    out->data = q.ColBytes(1);
    return ERROR_SUCCESS;
}

long Store::PutValue(int64_t key, WStringView name, uint32_t type, std::string_view data) {
    std::lock_guard<std::mutex> hold(lock_);
    Transaction tx(db_, true);
    if (long rc = tx.Begun(); rc != ERROR_SUCCESS) return rc;
    if (long alive = KeyAlive(key); alive != ERROR_SUCCESS) return alive;
    Stmt put(db_,
             "INSERT INTO vals(key, name, uname, type, data) VALUES(?, ?, ?, ?, ?) "
             "ON CONFLICT(key, uname) DO UPDATE SET type = excluded.type, data = excluded.data");
    int rc = put.Int(1, key).Text(2, Utf8(name)).Text(3, FoldedUtf8(name)).Int(4, type).Blob(5, data).Step();
    if (rc != SQLITE_DONE) return MapError(rc);
    Stmt stamp(db_, "UPDATE keys SET stamp = stamp + 1 WHERE id = ?");
    if (rc = stamp.Int(1, key).Step(); rc != SQLITE_DONE) return MapError(rc);
    long result = tx.Commit();
    if (result == ERROR_SUCCESS) NoteWrite();
    return result;
}

long Store::RemoveValue(int64_t key, WStringView name) {
    std::lock_guard<std::mutex> hold(lock_);
    Transaction tx(db_, true);
    if (long rc = tx.Begun(); rc != ERROR_SUCCESS) return rc;
    if (long alive = KeyAlive(key); alive != ERROR_SUCCESS) return alive;
    Stmt del(db_, "DELETE FROM vals WHERE key = ? AND uname = ?");
    int rc = del.Int(1, key).Text(2, FoldedUtf8(name)).Step();
    if (rc != SQLITE_DONE) return MapError(rc);
    if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
    Stmt stamp(db_, "UPDATE keys SET stamp = stamp + 1 WHERE id = ?");
    if (rc = stamp.Int(1, key).Step(); rc != SQLITE_DONE) return MapError(rc);
    long result = tx.Commit();
    if (result == ERROR_SUCCESS) NoteWrite();
    return result;
}

long Store::ValueAt(int64_t key, uint32_t index, WString* name, StoredValue* out) {
    std::lock_guard<std::mutex> hold(lock_);
    Transaction tx(db_, false);
    if (long rc = tx.Begun(); rc != ERROR_SUCCESS) return rc;
    if (long alive = KeyAlive(key); alive != ERROR_SUCCESS) return alive;
    Stmt q(db_, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
    int rc = q.Int(1, key).Int(2, index).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return MapError(rc);
    *name = plat::Utf8ToUtf16(q.ColBytes(0));
    out->type = uint32_t(q.ColInt(1));
    out->data = q.ColBytes(2);
    return ERROR_SUCCESS;
}

long Store::SubkeyAt(int64_t key, uint32_t index, WString* name) {
    std::lock_guard<std::mutex> hold(lock_);
    Transaction tx(db_, false);
    if (long rc = tx.Begun(); rc != ERROR_SUCCESS) return rc;
    if (long alive = KeyAlive(key); alive != ERROR_SUCCESS) return alive;
    Stmt q(db_, "SELECT name FROM keys WHERE parent = ? ORDER BY id LIMIT 1 OFFSET ?");
    int rc = q.Int(1, key).Int(2, index).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return MapError(rc);
    *name = plat::Utf8ToUtf16(q.ColBytes(0));
    return ERROR_SUCCESS;
}

long Store::ReadState(int64_t hive, const std::vector<WString>& names, KeyState* key, const WString* valueName,
                      bool* exists, StoredValue* value) {
    std::lock_guard<std::mutex> hold(lock_);
    Transaction tx(db_, false);
    if (long rc = tx.Begun(); rc != ERROR_SUCCESS) return rc;
    *key = KeyState{};
    if (exists) *exists = false;
    int64_t id = 0;
    long rc = Walk(hive, names, false, &id, nullptr);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    Stmt k(db_, "SELECT stamp FROM keys WHERE id = ?");
    if (int step = k.Int(1, id).Step(); step != SQLITE_ROW) return MapError(step);
    key->id = id;
    key->stamp = k.ColInt(0);
    if (!valueName) return ERROR_SUCCESS;
    Stmt q(db_, "SELECT type, data FROM vals WHERE key = ? AND uname = ?");
    int step = q.Int(1, id).Text(2, FoldedUtf8(*valueName)).Step();
    if (step == SQLITE_DONE) return ERROR_SUCCESS;
    if (step != SQLITE_ROW) return MapError(step);
    *exists = true;
    value->type = uint32_t(q.ColInt(0));
    value->data = q.ColBytes(1);
    return ERROR_SUCCESS;
}

bool Store::ChangedSince(ChangeMark& mark) {
    std::lock_guard<std::mutex> hold(lock_);
    int64_t version = -1;
    Stmt q(db_, "PRAGMA data_version");
    if (q.Step() == SQLITE_ROW) version = q.ColInt(0);
    bool changed = version != mark.dataVersion || localWrites_ != mark.localWrites;
    mark.dataVersion = version;
    mark.localWrites = localWrites_;
    return changed;
}

}  // namespace plat::reg::detail
