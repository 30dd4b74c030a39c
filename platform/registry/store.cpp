#include "platform/registry/store.h"

#include <fcntl.h>
#include <cerrno>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/device_path.h"
#include "platform/registry/names.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

namespace plat::reg::detail {
namespace {

constexpr int kBusyTimeoutMs = 10000;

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

// Creates the database file readable and writable by its owner only (or narrows an existing one).
// Creates the database file owner-only. An existing file is narrowed by its path: closing a
// descriptor of a file that SQLite has open in this process would drop every lock SQLite holds on it.
bool PrepareFile(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);  // just created: nothing else has it open
        return true;
    }
    if (errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::chmod(file.c_str(), 0600) == 0;
}

}  // namespace

std::shared_ptr<Store> Store::Current() {
    static std::mutex lock;
    static std::shared_ptr<Store> current;
    static std::string currentRoot;
    std::string root = plat::fs::DeviceRoot();
    std::lock_guard<std::mutex> hold(lock);
    if (current && root == currentRoot) return current;
    std::shared_ptr<Store> store = Open(root);
    if (store) {
        current = store;
        currentRoot = root;
    }
    return store;
}

std::string Store::FilePath() {
    std::lock_guard<std::mutex> hold(lock_);
    const char* file = sqlite3_db_filename(db_, "main");
    return file ? file : "";
}

std::shared_ptr<Store> Store::Open(const std::string& root) {
    std::string file = root + "/registry.db";
    if (!PrepareFile(file)) return nullptr;
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    bool ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok) {
        Transaction tx(db, true);
        ok = tx.Begun() == ERROR_SUCCESS && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
             tx.Commit() == ERROR_SUCCESS;
    }
    if (!ok) {
        sqlite3_close(db);
        return nullptr;
    }
    return std::shared_ptr<Store>(new Store(db));
}

Store::~Store() { sqlite3_close(db_); }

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
    Transaction tx(db_, create);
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
