/*
 * Turns the device's contacts into flat records, one per non-empty telephone number, by two paths.
 * LoadContacts starts a thread whose Run reads the whole database and hands the list to the
 * requester; DispatchNotice handles single changes on the caller's thread, reading one contact
 * again through the same ReadContact. Both paths work on a shared_ptr copy of the store taken
 * under storeLock_, so the store outlives a call that is using it. Connect has to succeed before
 * either path finds anything to read, and Logoff ends the load before it ends the watch.
 */
#include "app/phone_book_contacts.h"

#include "app/common_storage.h"
#include "platform/ui/window.h"

namespace {

// The label of each telephone number, in the database's order.
std::mutex g_loadHookLock;
std::function<void()> g_loadHook;

// Indexed by the same field number as DeviceContact::numbers, so numbers[3] is labelled h2. Keep
// the order and the count in step: a missing entry would be a null pointer, which ReadContact
// appends as text.
constexpr const char16_t* kLabels[plat::device::kContactNumberCount] = {u"h", u"m",  u"b", u"h2", u"c",
                                                                        u"a", u"b2", u"r", u"f"};

}  // namespace

void CPhoneBookContacts::SetLoadHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(g_loadHookLock);
    g_loadHook = std::move(hook);
}

CPhoneBookContacts::CPhoneBookContacts(CCommonStorage* storage, IPhoneBookHost* host)
    : storage_(storage), host_(host) {}

CPhoneBookContacts::~CPhoneBookContacts() {
    // The loader thread uses the members of this object, so it has to end before they are
    // destroyed.
    Logoff();
    list_.clear();  // the records belong to the requester
}

bool CPhoneBookContacts::Connect(IPhoneBookContactsCallback* callback,
                                 std::function<void(const plat::device::ContactNotice&)> postNotice) {
    // Opened before the lock is taken; a failure leaves the previous connection as it was.
    std::shared_ptr<plat::device::ContactStore> store = plat::device::ContactStore::Open();
    if (!store) return false;
    std::lock_guard<std::mutex> guard(storeLock_);
    store_ = std::move(store);
    postNotice_ = std::move(postNotice);
    changeCallback_ = callback;
    return true;
}

void CPhoneBookContacts::Logoff() {
    // Set before the wait, so that Run leaves its loop at the next contact instead of reading the
    // whole database.
    cancel_ = true;
    // Called without storeLock_, because Run takes that lock itself and could otherwise never
    // finish.
    WaitForLoad();
    uint64_t watch;
    std::shared_ptr<plat::device::ContactStore> store;
    {
        std::lock_guard<std::mutex> guard(storeLock_);
        watch = watch_;
        // Zero means no watch. Clearing it here lets Logoff run twice, as when the destructor
        // follows an explicit call.
        watch_ = 0;
        store = std::move(store_);
        changeCallback_ = nullptr;
    }
    if (store && watch) store->Unwatch(watch);
}

bool CPhoneBookContacts::IsConnected() const { return Store() != nullptr; }

std::shared_ptr<plat::device::ContactStore> CPhoneBookContacts::Store() const {
    std::lock_guard<std::mutex> guard(storeLock_);
    return store_;
}

bool CPhoneBookContacts::LoadContacts(IGetPBContactsCallBack* requester) {
    // The previous load ends before its list is replaced.
    WaitForLoad();
    list_.clear();
    requester_ = requester;
    cancel_ = false;
    // Reset before the thread starts; done afterwards, it could wipe out the signal of a load that
    // has already ended.
    loadEnded_.Reset();
    if (!Start()) {
        // Without a thread no Run will signal the event, and a later WaitForLoad on the GUI thread
        // would block.
        loadEnded_.Set();
        return false;
    }
    return true;
}

void CPhoneBookContacts::WaitForLoad() {
    // The loader may be waiting for the GUI thread (its wait dialog, the requester's window work).
    if (wnd::IsGuiThread()) {
        const auto ended = loadEnded_.GetHandle();
        if (ended) wnd::WaitWithMessages({ended.get()}, plat::kInfinite);
    }
    // Run signals loadEnded_ as its last step, so after the message-serving wait only the thread's
    // own exit is left to wait for.
    Wait(plat::kInfinite);
}

void CPhoneBookContacts::Run() {
    const auto store = Store();
    if (store) {
#ifdef VELMO_TEST_SEAMS
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(g_loadHookLock);
            // Copied so that the hook runs outside the lock; a test can then call SetLoadHook
            // while a load is held.
            hook = g_loadHook;
        }
        if (hook) hook();
#endif
        host_->ShowLoadingWait();
        {
            // From the first load on, the database reports the folder's changes.
            std::lock_guard<std::mutex> guard(storeLock_);
            // Started before the ids are read, so that a change during the load is reported rather
            // than missed. A non-zero watch_ keeps later loads from adding a second watch.
            if (store_ && !watch_ && postNotice_) watch_ = store_->Watch(postNotice_);
        }
        const std::vector<int32_t> ids = store->ItemIds();
        itemCount_ = static_cast<int32_t>(ids.size());
        for (int32_t id : ids) {
            if (cancel_) break;
            plat::device::DeviceContact contact;
            if (store->Read(id, contact)) ReadContact(contact, list_, unnamed_);  // gone meanwhile: skipped
        }
    }
    // Also reached without a store or after a cancel, with an empty or partial list. The event is
    // signalled only afterwards, so a GUI thread in WaitForLoad still serves messages while the
    // requester works.
    if (requester_) requester_->OnPhoneBookContacts(list_);
    loadEnded_.Set();
}

// The first non-empty number gets the plain name, later ones add their label. Ann Lee with
// numbers[0] and numbers[4] gives Ann Lee and Ann Lee "c"; with numbers[4] alone she is just Ann
// Lee. The records are allocated here and whoever receives the list must delete them.
void CPhoneBookContacts::ReadContact(const plat::device::DeviceContact& contact, std::vector<PhoneBookContact*>& list,
                                     WStringView unnamed) {
    WString name = contact.firstName;
    if (!contact.lastName.empty()) {
        if (!name.empty()) name += u' ';
        name += contact.lastName;
    }
    if (name.empty()) name = WString(unnamed);
    bool first = true;
    for (size_t field = 0; field < plat::device::kContactNumberCount; ++field) {
        if (contact.numbers[field].empty()) continue;
        auto* record = new PhoneBookContact;
        record->displayName = name;
        if (!first) {
            record->displayName += u" \"";
            record->displayName += kLabels[field];
            record->displayName += u'"';
        }
        record->number = contact.numbers[field];
        record->itemId = contact.oid;
        record->field = static_cast<int32_t>(field);
        list.push_back(record);
        first = false;
    }
}

bool CPhoneBookContacts::DispatchNotice(uint32_t message, int32_t itemId, int32_t folder) {
    using namespace plat::device;
    switch (message) {
    case kContactCreatedLocal:
    case kContactCreatedRemote: OnItemCreated(itemId, folder); return true;
    case kContactChangedLocal:
    case kContactChangedRemote: OnItemChanged(itemId, folder); return true;
    case kContactDeletedLocal:
    case kContactDeletedRemote: OnItemDeleted(itemId, folder); return true;
    default: return false;
    }
}

void CPhoneBookContacts::OnItemCreated(int32_t itemId, int32_t) {
    const auto store = Store();
    IPhoneBookContactsCallback* callback;
    {
        std::lock_guard<std::mutex> guard(storeLock_);
        callback = changeCallback_;
    }
    if (!store || !callback) return;
    plat::device::DeviceContact contact;
    // The contact may be gone by the time its notice is handled; then there is nothing to report.
    if (!store->Read(itemId, contact)) return;
    std::vector<PhoneBookContact*> records;
    ReadContact(contact, records, unnamed_);
    for (auto* record : records) {
        callback->OnPhoneBookChanged(*record);
        // The callback only borrows the record, so it must copy what it wants to keep.
        delete record;
    }
}

void CPhoneBookContacts::OnItemChanged(int32_t itemId, int32_t folder) {
    // A change can add or drop numbers, so the item's buddies are removed as a whole and built
    // again from the current contact.
    OnItemDeleted(itemId, folder);
    OnItemCreated(itemId, folder);
}

void CPhoneBookContacts::OnItemDeleted(int32_t itemId, int32_t) {
    // A record without an item has itemId -1, so negative ids are not passed to the storage.
    if (itemId < 0) return;
    const int32_t removed = storage_->RemovePhoneBookBuddy(itemId);
    host_->OnBuddiesRemoved(removed);
}
