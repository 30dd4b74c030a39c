/*
 * Stores contacts in an SQLite file and tells watchers about changes through a notices table in
 * the same file. Each write commits the contact change and its notice in one transaction, then
 * wakes the watchers of this process; those of other processes are woken by the file change or by
 * polling. A watcher has its own connection and thread, remembers the last notice it read and
 * delivers the newer ones in order. Writers and watchers meet only in the database and in the
 * shared LocalWrites lock and condition.
 */
#include "platform/device/contacts.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/device/device_db.h"
#include "platform/device/profile.h"
#include "platform/fs/file_watch.h"

namespace plat::device {
namespace {

using detail::DeviceDb;
using detail::Statement;
using detail::WriteTransaction;

constexpr const char* kFile = "contacts.db";
// AUTOINCREMENT keeps numbers from being reused after deletions. Watchers depend on this: a new
// notice always has a higher seq than the last one they read, even after trimming.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS contacts(oid INTEGER PRIMARY KEY AUTOINCREMENT, first TEXT, last TEXT,"
    " n0 TEXT, n1 TEXT, n2 TEXT, n3 TEXT, n4 TEXT, n5 TEXT, n6 TEXT, n7 TEXT, n8 TEXT);"
    "CREATE TABLE IF NOT EXISTS notices(seq INTEGER PRIMARY KEY AUTOINCREMENT, message INTEGER, oid INTEGER);";
// Notices kept for watchers that are behind; older ones are trimmed.
constexpr int64_t kKeptNotices = 20000;
// How often a watcher looks for commits of other processes when their files cannot be watched.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Wakes the watchers of this process at once after a write here.
struct LocalWrites {
    // Guards the generation as well as the stop and file-change flags of the watchers, because
    // they all sleep on the one condition below.
    std::mutex lock;
    std::condition_variable changed;
    uint64_t generation = 0;

    // Never destroyed: watcher threads may still use it while the process ends.
    static LocalWrites& Instance() {
        static LocalWrites& instance = *new LocalWrites;
        return instance;
    }
    void Note() {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++generation;
        }
        // Each watcher tests its own flags, so all must be woken; waking just one could pick a
        // watcher with nothing to do.
        changed.notify_all();
    }
};

// Runs inside the caller's transaction, so a failure here makes the caller give up the contact
// change too.
bool AddNotice(DeviceDb& db, uint32_t message, int64_t oid) {
    Statement add(db.Handle(), "INSERT INTO notices(message, oid) VALUES(?, ?)");
    if (add.Bind(1, int64_t{message}).Bind(2, oid).Step() != SQLITE_DONE) return false;
    // With a newest seq of 25000, rows up to 5000 are deleted and 20000 stay. A watcher further
    // behind than that misses the deleted ones.
    Statement trim(db.Handle(), "DELETE FROM notices WHERE seq <= (SELECT max(seq) FROM notices) - ?");
    return trim.Bind(1, kKeptNotices).Step() == SQLITE_DONE;
}

// 0 means no notices yet and -1 a failed query. Since last_ is never negative, a watcher treats a
// failure as nothing new and looks again on its next wake.
int64_t LastNotice(DeviceDb& db) {
    Statement q(db.Handle(), "SELECT coalesce(max(seq), 0) FROM notices");
    return q.Step() == SQLITE_ROW ? q.Int(0) : -1;
}

class Watcher {
public:
    Watcher(std::unique_ptr<DeviceDb> db, int64_t after, std::function<void(const ContactNotice&)> onNotice)
        : db_(std::move(db)), last_(after), onNotice_(std::move(onNotice)) {
        // Another process's notices arrive by the database's files being written.
        const char* file = sqlite3_db_filename(db_->Handle(), "main");
        files_ = std::make_unique<plat::fs::FileWatch>(file ? file : "", [this] {
            std::lock_guard<std::mutex> guard(LocalWrites::Instance().lock);
            // Set under the lock the watcher tests it with; otherwise the change could fall
            // between its test and its sleep and go unnoticed.
            filesChanged_ = true;
            LocalWrites::Instance().changed.notify_all();
        });
        // Started last, because Run uses files_ and the other members at once.
        thread_ = std::thread([this] { Run(); });
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> guard(LocalWrites::Instance().lock);
            stop_ = true;
        }
        LocalWrites::Instance().changed.notify_all();
        // A second call finds no thread to join, so the destructor may call Stop again after
        // Unwatch.
        if (!thread_.joinable()) return;
        // A callback may stop its own watcher, and a thread cannot join itself.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // ends after the running callback returns
            selfStopped_ = true;
        } else {
            thread_.join();
        }
    }

    bool SelfStopped() const { return selfStopped_; }

    ~Watcher() { Stop(); }

private:
    void Run() {
        auto& local = LocalWrites::Instance();
        // If this process has written before, the generation already differs from 0 and the first
        // pass looks at the database without sleeping. This catches local writes made between
        // Watch reading the newest notice and this thread starting.
        uint64_t seen = 0;
        for (;;) {
            {
                // Held only while sleeping and reading flags. The queries and callbacks below run
                // without it, so writers can call Note meanwhile.
                std::unique_lock<std::mutex> guard(local.lock);
                if (stop_) return;
                const auto woken = [&] { return stop_ || filesChanged_ || local.generation != seen; };
                if (files_->Active()) {
                    local.changed.wait(guard, woken);
                } else {
                    local.changed.wait_for(guard, kPollInterval, woken);
                }
                if (stop_) return;
                // Both marks are taken before the database is read. A write that arrives during
                // the read or a callback changes them again and causes another pass.
                seen = local.generation;
                filesChanged_ = false;
            }
            // A cheap look at the newest notice tells whether anything is new, from any process.
            if (LastNotice(*db_) > last_) Deliver();
        }
    }

    // Reads the new notices into memory first, then runs the callbacks.
    void Deliver() {
        Statement q(db_->Handle(), "SELECT seq, message, oid FROM notices WHERE seq > ? ORDER BY seq");
        q.Bind(1, last_);
        std::vector<ContactNotice> notices;
        while (q.Step() == SQLITE_ROW) {
            // Moves only past rows actually read: if the query breaks off, the rest still have a
            // higher seq and come with a later pass.
            last_ = q.Int(0);
            notices.push_back({static_cast<uint32_t>(q.Int(1)), static_cast<int32_t>(q.Int(2))});
        }
        for (const auto& notice : notices) {
            {
                // Checked before each callback, so a stop in the middle of a batch drops the
                // remaining notices.
                std::lock_guard<std::mutex> guard(LocalWrites::Instance().lock);
                if (stop_) return;
            }
            onNotice_(notice);
        }
    }

    std::unique_ptr<DeviceDb> db_;
    int64_t last_;
    std::function<void(const ContactNotice&)> onNotice_;
    bool stop_ = false;  // under the LocalWrites lock
    // Tells Unwatch that the thread was detached and may still be using this object.
    bool selfStopped_ = false;
    bool filesChanged_ = false;  // under the LocalWrites lock
    std::thread thread_;
    std::unique_ptr<plat::fs::FileWatch> files_;  // first to go: its thread calls into this object
};

struct Watchers {
    std::mutex lock;
    std::map<uint64_t, std::shared_ptr<Watcher>> all;
    // Watchers stopped from their own callback, held here so that their detached threads never use
    // a destroyed object.
    std::vector<std::shared_ptr<Watcher>> ended;
    uint64_t next = 0;

    // Never destroyed: a watch left open when the process ends keeps its thread.
    static Watchers& Instance() {
        static Watchers& instance = *new Watchers;
        return instance;
    }
};

// Fills eleven parameters starting at first. With first = 1 the names take 1 and 2 and the numbers
// 3 to 11, which leaves 12 for the object id in Update.
void BindContact(Statement& s, const DeviceContact& contact, int first) {
    s.Bind(first, contact.firstName).Bind(first + 1, contact.lastName);
    for (size_t i = 0; i < kContactNumberCount; ++i) s.Bind(first + 2 + static_cast<int>(i), contact.numbers[i]);
}

constexpr const char* kInsert =
    "INSERT INTO contacts(first, last, n0, n1, n2, n3, n4, n5, n6, n7, n8) VALUES(?,?,?,?,?,?,?,?,?,?,?)";

}  // namespace

// Members are destroyed in reverse order, so the prepared statement goes before the connection it
// belongs to.
struct ContactStore::Impl {
    std::unique_ptr<DeviceDb> db;
    std::unique_ptr<Statement> read;  // prepared once: a load reads every contact by id
    std::mutex lock;                  // one connection, one statement at a time
};

ContactStore::ContactStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ContactStore::~ContactStore() = default;

std::unique_ptr<ContactStore> ContactStore::Open() {
    // A missing profile value counts as "1", so the database is reachable unless the profile says
    // otherwise.
    if (GetProfileValue("contacts_db").value_or("1") == "0") return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->db = DeviceDb::Open(kFile, kSchema);
    if (!impl->db) return nullptr;
    return std::unique_ptr<ContactStore>(new ContactStore(std::move(impl)));
}

std::vector<int32_t> ContactStore::ItemIds() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    std::vector<int32_t> ids;
    // Object ids only grow, so this order is the order of creation.
    Statement q(impl_->db->Handle(), "SELECT oid FROM contacts ORDER BY oid");
    while (q.Step() == SQLITE_ROW) ids.push_back(static_cast<int32_t>(q.Int(0)));
    return ids;
}

// Leaves contact unchanged when no row has this id.
bool ContactStore::Read(int32_t oid, DeviceContact& contact) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (!impl_->read) {
        impl_->read = std::make_unique<Statement>(
            impl_->db->Handle(), "SELECT first, last, n0, n1, n2, n3, n4, n5, n6, n7, n8 FROM contacts WHERE oid = ?");
    }
    Statement& q = *impl_->read;
    const bool found = q.Bind(1, int64_t{oid}).Step() == SQLITE_ROW;
    if (found) {
        contact.oid = oid;
        contact.firstName = q.Text(0);
        contact.lastName = q.Text(1);
        for (size_t i = 0; i < kContactNumberCount; ++i) contact.numbers[i] = q.Text(2 + static_cast<int>(i));
    }
    q.Reset();  // ends the read, so later commits are seen
    return found;
}

int32_t ContactStore::Add(const DeviceContact& contact) {
    int32_t oid = -1;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        // Declared after the guard, so the transaction ends before another thread can use the
        // connection.
        WriteTransaction tx(*impl_->db);
        Statement add(impl_->db->Handle(), kInsert);
        BindContact(add, contact, 1);
        if (!tx.Begun() || add.Step() != SQLITE_DONE) return -1;
        // Must be read before AddNotice, whose own insert would replace it with the notice's seq.
        const int64_t id = sqlite3_last_insert_rowid(impl_->db->Handle());
        if (!AddNotice(*impl_->db, kContactCreatedLocal, id) || !tx.Commit()) return -1;
        oid = static_cast<int32_t>(id);
    }
    // Called after the commit, so that a woken watcher finds the new notice in the database.
    LocalWrites::Instance().Note();
    return oid;
}

// All or nothing: the first failure returns before the commit. An empty list succeeds and wakes
// the watchers, who find nothing new.
bool ContactStore::AddMany(const std::vector<DeviceContact>& contacts) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        WriteTransaction tx(*impl_->db);
        if (!tx.Begun()) return false;
        Statement add(impl_->db->Handle(), kInsert);
        for (const auto& contact : contacts) {
            // The statement is prepared once and must be reset before it can take the next
            // contact's values.
            add.Reset();
            BindContact(add, contact, 1);
            if (add.Step() != SQLITE_DONE) return false;
            if (!AddNotice(*impl_->db, kContactCreatedLocal, sqlite3_last_insert_rowid(impl_->db->Handle())))
                return false;
        }
        if (!tx.Commit()) return false;
    }
    LocalWrites::Instance().Note();
    return true;
}

bool ContactStore::Update(const DeviceContact& contact) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        WriteTransaction tx(*impl_->db);
        Statement set(impl_->db->Handle(),
                      "UPDATE contacts SET first=?, last=?, n0=?, n1=?, n2=?, n3=?, n4=?, n5=?, n6=?, n7=?, n8=?"
                      " WHERE oid = ?");
        BindContact(set, contact, 1);
        set.Bind(12, int64_t{contact.oid});
        // An UPDATE that matches no row still ends with SQLITE_DONE, so the row count is what
        // reveals an unknown id. It has to be read before AddNotice runs statements of its own.
        if (!tx.Begun() || set.Step() != SQLITE_DONE || sqlite3_changes(impl_->db->Handle()) != 1) return false;
        if (!AddNotice(*impl_->db, kContactChangedLocal, contact.oid) || !tx.Commit()) return false;
    }
    LocalWrites::Instance().Note();
    return true;
}

bool ContactStore::Remove(int32_t oid) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        WriteTransaction tx(*impl_->db);
        Statement del(impl_->db->Handle(), "DELETE FROM contacts WHERE oid = ?");
        // As in Update, deleting an unknown id is not an SQL error; the row count of 0 makes it a
        // failure and no notice is written.
        if (!tx.Begun() || del.Bind(1, int64_t{oid}).Step() != SQLITE_DONE || sqlite3_changes(impl_->db->Handle()) != 1)
            return false;
        if (!AddNotice(*impl_->db, kContactDeletedLocal, oid) || !tx.Commit()) return false;
    }
    LocalWrites::Instance().Note();
    return true;
}

uint64_t ContactStore::Watch(std::function<void(const ContactNotice&)> onNotice) {
    // A connection separate from the store's, so the watch goes on if this ContactStore is
    // destroyed.
    auto db = DeviceDb::Open(kFile, kSchema);
    if (!db || !onNotice) return 0;
    // Marks the starting point: notices up to this seq are never delivered to the new watcher.
    const int64_t after = LastNotice(*db);
    if (after < 0) return 0;
    // The thread starts here, so the callback may already run before the caller has received the
    // id.
    auto watcher = std::make_shared<Watcher>(std::move(db), after, std::move(onNotice));
    auto& watchers = Watchers::Instance();
    std::lock_guard<std::mutex> guard(watchers.lock);
    // Ids start at 1, which keeps 0 free to mean failure.
    watchers.all[++watchers.next] = watcher;
    return watchers.next;
}

void ContactStore::Unwatch(uint64_t id) {
    std::shared_ptr<Watcher> watcher;
    {
        auto& watchers = Watchers::Instance();
        std::lock_guard<std::mutex> guard(watchers.lock);
        auto it = watchers.all.find(id);
        // An id that is unknown or already removed is ignored.
        if (it == watchers.all.end()) return;
        watcher = it->second;
        watchers.all.erase(it);
    }
    // Called without the watchers lock: joining waits for a running callback, and that callback
    // may itself call Watch or Unwatch, which need the lock.
    watcher->Stop();
    // Stopped from its own callback: the detached thread still runs that callback, so the
    // watcher is kept until the process ends.
    if (watcher->SelfStopped()) {
        auto& watchers = Watchers::Instance();
        std::lock_guard<std::mutex> guard(watchers.lock);
        watchers.ended.push_back(watcher);
    }
}

}  // namespace plat::device
