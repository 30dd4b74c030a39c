#pragma once
// A small SQLite connection for the simulated device's own stores (contacts, phone), kept beside
// the registry under the device root: created 0600, WAL mode, a busy time-out for sharing between
// processes.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace plat::device::detail {

class DeviceDb {
public:
    // Opens (creating when missing) "$VELMO_ROOT/<name>" and runs schema; null on failure.
    static std::unique_ptr<DeviceDb> Open(const std::string& name, const char* schema);
    ~DeviceDb();
    DeviceDb(const DeviceDb&) = delete;
    DeviceDb& operator=(const DeviceDb&) = delete;

    sqlite3* Handle() const { return db_; }
    [[nodiscard]] bool Exec(const char* sql);

private:
    explicit DeviceDb(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

// One prepared statement; binds count from 1, columns from 0.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, WStringView text);
    [[nodiscard]] int Step();  // SQLITE_ROW, SQLITE_DONE or an error
    void Reset();
    int64_t Int(int column) const;
    WString Text(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(DeviceDb& db);
    ~WriteTransaction();
    bool Begun() const { return begun_; }
    [[nodiscard]] bool Commit();

private:
    DeviceDb& db_;
    bool begun_ = false;
    bool done_ = false;
};

}  // namespace plat::device::detail
