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
        changed.notify_all();
    }
};

bool AddNotice(DeviceDb& db, uint32_t message, int64_t oid) {
    Statement add(db.Handle(), "INSERT INTO notices(message, oid) VALUES(?, ?)");
    if (add.Bind(1, int64_t{message}).Bind(2, oid).Step() != SQLITE_DONE) return false;
    Statement trim(db.Handle(), "DELETE FROM notices WHERE seq <= (SELECT max(seq) FROM notices) - ?");
    return trim.Bind(1, kKeptNotices).Step() == SQLITE_DONE;
}

int64_t LastNotice(DeviceDb& db) {
    Statement q(db.Handle(), "SELECT coalesce(max(seq), 0) FROM notices");
    return q.Step() == SQLITE_ROW ? q.Int(0) : -1;
}

class Watcher {
public:
    Watcher(std::unique_ptr<DeviceDb> db, int64_t after, std::function<void(const ContactNotice&)> onNotice)
        : m_db(std::move(db)), m_last(after), m_onNotice(std::move(onNotice)) {
        // Another process's notices arrive by the database's files being written.
        const char* file = sqlite3_db_filename(m_db->Handle(), "main");
        m_files = std::make_unique<plat::fs::FileWatch>(file ? file : "", [this] {
            std::lock_guard<std::mutex> guard(LocalWrites::Instance().lock);
            m_filesChanged = true;
            LocalWrites::Instance().changed.notify_all();
        });
        m_thread = std::thread([this] { Run(); });
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> guard(LocalWrites::Instance().lock);
            m_stop = true;
        }
        LocalWrites::Instance().changed.notify_all();
        if (!m_thread.joinable()) return;
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();  // ends after the running callback returns
            m_selfStopped = true;
        } else {
            m_thread.join();
        }
    }

    bool SelfStopped() const { return m_selfStopped; }

    ~Watcher() { Stop(); }

private:
    void Run() {
        auto& local = LocalWrites::Instance();
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(local.lock);
                if (m_stop) return;
                const auto woken = [&] { return m_stop || m_filesChanged || local.generation != seen; };
                if (m_files->Active()) {
                    local.changed.wait(guard, woken);
                } else {
                    local.changed.wait_for(guard, kPollInterval, woken);
                }
                if (m_stop) return;
                seen = local.generation;
                m_filesChanged = false;
            }
            // A cheap look at the newest notice tells whether anything is new, from any process.
            if (LastNotice(*m_db) > m_last) Deliver();
        }
    }

    void Deliver() {
        Statement q(m_db->Handle(), "SELECT seq, message, oid FROM notices WHERE seq > ? ORDER BY seq");
        q.Bind(1, m_last);
        std::vector<ContactNotice> notices;
        while (q.Step() == SQLITE_ROW) {
            m_last = q.Int(0);
            notices.push_back({static_cast<uint32_t>(q.Int(1)), static_cast<int32_t>(q.Int(2))});
        }
        for (const auto& notice : notices) {
            {
                std::lock_guard<std::mutex> guard(LocalWrites::Instance().lock);
                if (m_stop) return;
            }
            m_onNotice(notice);
        }
    }

    std::unique_ptr<DeviceDb> m_db;
    int64_t m_last;
    std::function<void(const ContactNotice&)> m_onNotice;
    bool m_stop = false;  // under the LocalWrites lock
    bool m_selfStopped = false;
    bool m_filesChanged = false;  // under the LocalWrites lock
    std::thread m_thread;
    std::unique_ptr<plat::fs::FileWatch> m_files;  // first to go: its thread calls into this object
};

struct Watchers {
    std::mutex lock;
    std::map<uint64_t, std::shared_ptr<Watcher>> all;
    std::vector<std::shared_ptr<Watcher>> ended;
    uint64_t next = 0;

    // Never destroyed: a watch left open when the process ends keeps its thread.
    static Watchers& Instance() {
        static Watchers& instance = *new Watchers;
        return instance;
    }
};

void BindContact(Statement& s, const DeviceContact& contact, int first) {
    s.Bind(first, contact.firstName).Bind(first + 1, contact.lastName);
    for (size_t i = 0; i < kContactNumberCount; ++i) s.Bind(first + 2 + static_cast<int>(i), contact.numbers[i]);
}

constexpr const char* kInsert =
    "INSERT INTO contacts(first, last, n0, n1, n2, n3, n4, n5, n6, n7, n8) VALUES(?,?,?,?,?,?,?,?,?,?,?)";

}  // namespace

struct ContactStore::Impl {
    std::unique_ptr<DeviceDb> db;
    std::unique_ptr<Statement> read;  // prepared once: a load reads every contact by id
    std::mutex lock;                  // one connection, one statement at a time
};

ContactStore::ContactStore(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ContactStore::~ContactStore() = default;

std::unique_ptr<ContactStore> ContactStore::Open() {
    if (GetProfileValue("contacts_db").value_or("1") == "0") return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->db = DeviceDb::Open(kFile, kSchema);
    if (!impl->db) return nullptr;
    return std::unique_ptr<ContactStore>(new ContactStore(std::move(impl)));
}

std::vector<int32_t> ContactStore::ItemIds() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    std::vector<int32_t> ids;
    Statement q(m_impl->db->Handle(), "SELECT oid FROM contacts ORDER BY oid");
    while (q.Step() == SQLITE_ROW) ids.push_back(static_cast<int32_t>(q.Int(0)));
    return ids;
}

bool ContactStore::Read(int32_t oid, DeviceContact& contact) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (!m_impl->read) {
        m_impl->read = std::make_unique<Statement>(
            m_impl->db->Handle(), "SELECT first, last, n0, n1, n2, n3, n4, n5, n6, n7, n8 FROM contacts WHERE oid = ?");
    }
    Statement& q = *m_impl->read;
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
        std::lock_guard<std::mutex> guard(m_impl->lock);
        WriteTransaction tx(*m_impl->db);
        Statement add(m_impl->db->Handle(), kInsert);
        BindContact(add, contact, 1);
        if (!tx.Begun() || add.Step() != SQLITE_DONE) return -1;
        const int64_t id = sqlite3_last_insert_rowid(m_impl->db->Handle());
        if (!AddNotice(*m_impl->db, kContactCreatedLocal, id) || !tx.Commit()) return -1;
        oid = static_cast<int32_t>(id);
    }
    LocalWrites::Instance().Note();
    return oid;
}

bool ContactStore::AddMany(const std::vector<DeviceContact>& contacts) {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        WriteTransaction tx(*m_impl->db);
        if (!tx.Begun()) return false;
        Statement add(m_impl->db->Handle(), kInsert);
        for (const auto& contact : contacts) {
            add.Reset();
            BindContact(add, contact, 1);
            if (add.Step() != SQLITE_DONE) return false;
            if (!AddNotice(*m_impl->db, kContactCreatedLocal, sqlite3_last_insert_rowid(m_impl->db->Handle())))
                return false;
        }
        if (!tx.Commit()) return false;
    }
    LocalWrites::Instance().Note();
    return true;
}

bool ContactStore::Update(const DeviceContact& contact) {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        WriteTransaction tx(*m_impl->db);
        Statement set(m_impl->db->Handle(),
                      "UPDATE contacts SET first=?, last=?, n0=?, n1=?, n2=?, n3=?, n4=?, n5=?, n6=?, n7=?, n8=?"
                      " WHERE oid = ?");
        BindContact(set, contact, 1);
        set.Bind(12, int64_t{contact.oid});
        if (!tx.Begun() || set.Step() != SQLITE_DONE || sqlite3_changes(m_impl->db->Handle()) != 1) return false;
        if (!AddNotice(*m_impl->db, kContactChangedLocal, contact.oid) || !tx.Commit()) return false;
    }
    LocalWrites::Instance().Note();
    return true;
}

bool ContactStore::Remove(int32_t oid) {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        WriteTransaction tx(*m_impl->db);
        Statement del(m_impl->db->Handle(), "DELETE FROM contacts WHERE oid = ?");
        if (!tx.Begun() || del.Bind(1, int64_t{oid}).Step() != SQLITE_DONE ||
            sqlite3_changes(m_impl->db->Handle()) != 1)
            return false;
        if (!AddNotice(*m_impl->db, kContactDeletedLocal, oid) || !tx.Commit()) return false;
    }
    LocalWrites::Instance().Note();
    return true;
}

uint64_t ContactStore::Watch(std::function<void(const ContactNotice&)> onNotice) {
    auto db = DeviceDb::Open(kFile, kSchema);
    if (!db || !onNotice) return 0;
    const int64_t after = LastNotice(*db);
    if (after < 0) return 0;
    auto watcher = std::make_shared<Watcher>(std::move(db), after, std::move(onNotice));
    auto& watchers = Watchers::Instance();
    std::lock_guard<std::mutex> guard(watchers.lock);
    watchers.all[++watchers.next] = watcher;
    return watchers.next;
}

void ContactStore::Unwatch(uint64_t id) {
    std::shared_ptr<Watcher> watcher;
    {
        auto& watchers = Watchers::Instance();
        std::lock_guard<std::mutex> guard(watchers.lock);
        auto it = watchers.all.find(id);
        if (it == watchers.all.end()) return;
        watcher = it->second;
        watchers.all.erase(it);
    }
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
