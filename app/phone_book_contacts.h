#pragma once
// The device's own phone book: a full load on a thread of its own, and the database's change
// notices turned into updates of the buddy list (one buddy of kind 9 per telephone number).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/sync.h"
#include "foundation/thread.h"
#include "platform/device/contacts.h"
#include "ui/phone_book_contact.h"

class CCommonStorage;

// The module: a contact was created (or re-created after a change); the record is lent.
class IPhoneBookContactsCallback {
public:
    virtual void OnPhoneBookChanged(const PhoneBookContact& contact) = 0;

protected:
    ~IPhoneBookContactsCallback() = default;
};

// The module's window work for the phone book.
class IPhoneBookHost {
public:
    // The wait dialog "Loading phone contacts..." (text 686, kind 0), requested synchronously.
    virtual void ShowLoadingWait() = 0;
    // The contacts view lost that many visible buddies.
    virtual void OnBuddiesRemoved(int32_t count) = 0;

protected:
    ~IPhoneBookHost() = default;
};

// Change notices, as the dispatcher window delivers them.
class IPhoneBookContactsHandler {
public:
    virtual void OnItemCreated(int32_t itemId, int32_t folder) = 0;
    virtual void OnItemChanged(int32_t itemId, int32_t folder) = 0;
    virtual void OnItemDeleted(int32_t itemId, int32_t folder) = 0;

protected:
    ~IPhoneBookContactsHandler() = default;
};

class CPhoneBookContacts : public IPhoneBookContactsHandler, public CThread {
public:
    CPhoneBookContacts(CCommonStorage* storage, IPhoneBookHost* host);
    ~CPhoneBookContacts() override;

    // Connects to the device's database. The database's notices go to postNotice (the module posts
    // them to the dispatcher window, which hands them to DispatchNotice on the GUI thread).
    [[nodiscard]] bool Connect(IPhoneBookContactsCallback* callback,
                               std::function<void(const plat::device::ContactNotice&)> postNotice);
    // Ends a load under way, stops the notices and releases the database.
    void Logoff();
    bool IsConnected() const;

    // Starts a load for requester, after the previous load has ended; false when no thread started.
    [[nodiscard]] bool LoadContacts(IGetPBContactsCallBack* requester);
    // Waits for a load under way; on the GUI thread it keeps serving messages sent to it.
    void WaitForLoad();

    // Routes a notice message (0x8100-0x8107) to its handler; false for other messages.
    bool DispatchNotice(uint32_t message, int32_t itemId, int32_t folder);

    void OnItemCreated(int32_t itemId, int32_t folder) override;
    void OnItemChanged(int32_t itemId, int32_t folder) override;
    void OnItemDeleted(int32_t itemId, int32_t folder) override;

    // Appends one record per non-empty number of the contact.
    static void ReadContact(const plat::device::DeviceContact& contact, std::vector<PhoneBookContact*>& list,
                            WStringView unnamed);
    void SetUnnamedText(WStringView text) { unnamed_ = WString(text); }

    // A test seam, called in test builds only (VELMO_TEST_SEAMS): every load runs the hook on its
    // thread before it asks for its wait, so that a test can hold a load there. Null removes it.
    static void SetLoadHook(std::function<void()> hook);

    void Run() override;

private:
    std::shared_ptr<plat::device::ContactStore> Store() const;

    CCommonStorage* storage_;
    IPhoneBookHost* host_;
    IPhoneBookContactsCallback* changeCallback_ = nullptr;
    std::shared_ptr<plat::device::ContactStore> store_;
    std::function<void(const plat::device::ContactNotice&)> postNotice_;
    uint64_t watch_ = 0;
    int32_t itemCount_ = 0;
    std::vector<PhoneBookContact*> list_;
    IGetPBContactsCallBack* requester_ = nullptr;
    std::atomic<bool> cancel_{false};
    CSyncEvent loadEnded_{true};
    WString unnamed_ = u"Unnamed";
    mutable std::mutex storeLock_;
};
