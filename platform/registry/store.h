#pragma once
// The registry database of one device root. Every call is one transaction, serialised within the
// process by the store's lock and between processes by SQLite's locking (WAL, busy timeout).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/types.h"

struct sqlite3;

namespace plat::reg {
struct KeyObject;
}

namespace plat::reg::detail {

class PrivateCopy;

// Ids of the four hive keys, in the order of the predefined handles.
inline constexpr int64_t kFirstHiveId = 1;
inline constexpr int64_t kHiveCount = 4;

struct StoredValue {
    uint32_t type = 0;
    std::string data;
};

// A key as seen by a watch: id 0 when it does not exist; stamp counts the writes to its values.
struct KeyState {
    int64_t id = 0;
    int64_t stamp = 0;
};

// Where a store's change counters stood; see ChangedSince.
struct ChangeMark {
    uint64_t localWrites = 0;
    int64_t dataVersion = -1;
};

class Store {
public:
    // The store of the current device root ($VELMO_ROOT), opened on first use; null when its
    // database can be neither read nor made (a call a second or more later tries again). A
    // damaged database is moved aside and replaced by a fresh one, which keeps a notice of the
    // move for TakeReset.
    static std::shared_ptr<Store> Current();
    // Opens the current root's store anew, as Current does the first time.
    static std::shared_ptr<Store> Reopen();

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Walks names down from parent; with create, missing keys are made on the way.
    [[nodiscard]] long OpenPath(int64_t parent, const std::vector<WString>& names, bool create, int64_t* id,
                                bool* created);
    [[nodiscard]] long DeletePath(int64_t parent, const std::vector<WString>& names);
    [[nodiscard]] long Flush(int64_t key);

    [[nodiscard]] long GetValue(int64_t key, WStringView name, StoredValue* out);
    [[nodiscard]] long PutValue(int64_t key, WStringView name, uint32_t type, std::string_view data);
    [[nodiscard]] long RemoveValue(int64_t key, WStringView name);
    [[nodiscard]] long ValueAt(int64_t key, uint32_t index, WString* name, StoredValue* out);
    [[nodiscard]] long SubkeyAt(int64_t key, uint32_t index, WString* name);

    // Reads hive\names and, when valueName is given, that value (exists=false when missing).
    [[nodiscard]] long ReadState(int64_t hive, const std::vector<WString>& names, KeyState* key,
                                 const WString* valueName, bool* exists, StoredValue* value);
    // True when a change was committed since mark, by this process or by another; updates mark.
    bool ChangedSince(ChangeMark& mark);
    // The database file.
    std::string FilePath();
    // True when the database could be opened for reading only.
    bool ReadOnly() const { return readOnly_; }
    // The name of the file that the latest damaged database was moved to, when no program has
    // taken the notice yet; the notice is gone afterwards. Empty when there is none.
    std::string TakeReset();

private:
    Store(sqlite3* db, bool readOnly, std::unique_ptr<PrivateCopy> copy);
    static std::shared_ptr<Store> Open(const std::string& root);
    [[nodiscard]] long KeyAlive(int64_t key);
    [[nodiscard]] long Walk(int64_t parent, const std::vector<WString>& names, bool create, int64_t* id, bool* created);
    void NoteWrite();

    sqlite3* db_;
    const bool readOnly_;
    std::mutex lock_;
    uint64_t localWrites_ = 0;
    // The private copy of file and log that a read-only store with a log was opened on.
    std::unique_ptr<PrivateCopy> copy_;
};

}  // namespace plat::reg::detail

namespace plat::reg::detail {
// The hive key id of a predefined handle, 0 for any other handle.
int64_t HiveId(KeyObject* key);
// Tells the notification thread that this process committed a change (defined with the watches).
void WakeWatchers();
}  // namespace plat::reg::detail
