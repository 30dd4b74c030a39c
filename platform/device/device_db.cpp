/*
 * Wraps a SQLite connection, its statements and its write transactions in objects that release
 * them on destruction. Open prepares the file, configures the connection and runs the schema in
 * one write transaction, so a failing schema leaves no partial tables. Statements borrow the raw
 * handle and must be destroyed before their DeviceDb.
 */
#include "platform/device/device_db.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/device_path.h"
#include "platform/text/utf.h"

namespace plat::device::detail {
namespace {

constexpr int kBusyTimeoutMs = 10000;

// Creates a missing file 0600 without following a link. An existing file is only narrowed by its
// path: closing a descriptor of a database file would drop the locks this process's other
// connections hold on it.
bool PrepareFile(const std::string& file) {
    struct stat info {};
    // lstat looks at a link itself, so a link at this path is not S_ISREG and is refused, as is a
    // directory.
    if (::lstat(file.c_str(), &info) == 0) return S_ISREG(info.st_mode) && ::chmod(file.c_str(), 0600) == 0;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // EEXIST means something appeared after the lstat; SQLite then opens it, with
    // SQLITE_OPEN_NOFOLLOW still refusing a link.
    if (fd < 0) return errno == EEXIST;
    ::close(fd);
    return true;
}

}  // namespace

std::unique_ptr<DeviceDb> DeviceDb::Open(const std::string& name, const char* schema) {
    const std::string file = plat::fs::DeviceRoot() + "/" + name;
    if (!PrepareFile(file)) return nullptr;
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection: two threads must not use it at
    // once.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // A failed open can still hand back a handle, which has to be closed.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::unique_ptr<DeviceDb> out(new DeviceDb(db));
    // The journal mode cannot change to WAL inside a transaction, so this precedes tx.
    if (!out->Exec("PRAGMA journal_mode=WAL") || !out->Exec("PRAGMA synchronous=NORMAL")) return nullptr;
    WriteTransaction tx(*out);
    if (!tx.Begun() || !out->Exec(schema) || !tx.Commit()) return nullptr;
    return out;
}

// sqlite3_close refuses while a statement is still unfinalized.
DeviceDb::~DeviceDb() { sqlite3_close(db_); }

bool DeviceDb::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

Statement::Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::Bind(int index, WStringView text) {
    if (stmt_) {
        const std::string utf8 = plat::Utf16ToUtf8(text);
        // TRANSIENT makes SQLite copy the bytes, since utf8 dies with this block.
        sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    return *this;
}

int Statement::Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

void Statement::Reset() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    // A reset alone keeps the old bindings; cleared parameters read as NULL.
    sqlite3_clear_bindings(stmt_);
}

int64_t Statement::Int(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }

WString Statement::Text(int column) const {
    if (!stmt_) return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text) return {};
    return plat::Utf8ToUtf16(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))));
}

WriteTransaction::WriteTransaction(DeviceDb& db) : db_(db) { begun_ = db_.Exec("BEGIN IMMEDIATE"); }

WriteTransaction::~WriteTransaction() {
    // A failed rollback leaves nothing to undo: SQLite rolls back an open transaction on close.
    if (begun_ && !done_) (void)db_.Exec("ROLLBACK");
}

bool WriteTransaction::Commit() {
    if (!begun_ || done_) return false;
    // After a failed COMMIT done_ stays false, so the destructor still rolls back.
    done_ = db_.Exec("COMMIT");
    return done_;
}

}  // namespace plat::device::detail
