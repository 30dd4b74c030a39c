#pragma once
// The device's contact database, simulated as its own SQLite store beside the registry
// ("$VELMO_ROOT/contacts.db"), shared by every process of one device root. Another program adds,
// changes and removes contacts through the same API (testing/phonebook_tool does); every change is
// noticed by the watchers of every process.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/types.h"

namespace plat::device {

// Telephone numbers of a contact, in the database's order: home, mobile, business, home 2, car,
// assistant, business 2, radio, business fax.
inline constexpr size_t kContactNumberCount = 9;

struct DeviceContact {
    int32_t oid = -1;  // object id; given by the database
    WString firstName;
    WString lastName;
    std::array<WString, kContactNumberCount> numbers;
};

// Notice messages, as the database posts them to the window given at log-on: wParam the object id.
inline constexpr uint32_t kContactCreatedLocal = 0x8100;
inline constexpr uint32_t kContactDeletedLocal = 0x8101;
inline constexpr uint32_t kContactChangedLocal = 0x8102;
inline constexpr uint32_t kContactCreatedRemote = 0x8105;
inline constexpr uint32_t kContactDeletedRemote = 0x8106;
inline constexpr uint32_t kContactChangedRemote = 0x8107;

struct ContactNotice {
    uint32_t message = 0;
    int32_t oid = -1;
};

class ContactStore {
public:
    // Null when the database cannot be reached (profile "contacts_db" is "0", or the file cannot be
    // opened).
    static std::unique_ptr<ContactStore> Open();
    ~ContactStore();
    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    // The object ids of every contact, in creation order: the item collection of the folder.
    std::vector<int32_t> ItemIds();
    [[nodiscard]] bool Read(int32_t oid, DeviceContact& contact);

    // Writes; each one is a committed transaction and posts its notice.
    [[nodiscard]] int32_t Add(const DeviceContact& contact);  // the new object id, -1 on failure
    [[nodiscard]] bool Update(const DeviceContact& contact);  // by contact.oid
    [[nodiscard]] bool Remove(int32_t oid);
    // Adds many contacts in one transaction (test phone books); posts one notice each.
    [[nodiscard]] bool AddMany(const std::vector<DeviceContact>& contacts);

    // Notices of changes made after this call, by any process, in the order they were made, on a
    // watcher thread of the process. Returns 0 when the database cannot be watched.
    uint64_t Watch(std::function<void(const ContactNotice&)> onNotice);
    // When it returns, the callback is not running and will not run again (unless called from it).
    void Unwatch(uint64_t id);

private:
    struct Impl;
    explicit ContactStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::device
