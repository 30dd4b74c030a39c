/*
 * Implements registry calls on top of the store: those that work on a key turn its handle into a
 * store and key id with Resolve, run one store operation and pass the result through Checked. A
 * hive handle is a fixed address that leads to the current store at the time of the call, while an
 * opened key keeps the store it was opened in, even after OpenStore. One lock guards the table of
 * handles and another the fault state; neither is held during store operations or the fault
 * handler.
 */
#include "platform/registry/registry.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/registry/names.h"
#include "platform/registry/store.h"

namespace plat::reg {

// An opened key: the store it lives in (kept alive by the handle) and its id there.
struct KeyObject {
    std::shared_ptr<detail::Store> store;
    int64_t id = 0;
    bool readOnly = false;
};

// Stand-ins whose addresses are the hive handles; their members are not used.
KeyObject classesRootHive;
KeyObject currentUserHive;
KeyObject localMachineHive;
KeyObject usersHive;

namespace detail {
// Returns 0 for anything but a hive. The ids follow the order of the array, so HKEY_LOCAL_MACHINE
// at index 2 gets kFirstHiveId + 2; reordering it would point the hives at each other's keys.
int64_t HiveId(HKEY key) {
    const HKEY hives[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
    for (int64_t i = 0; i < kHiveCount; ++i) {
        if (key == hives[i]) return kFirstHiveId + i;
    }
    return 0;
}
}  // namespace detail

namespace {

using detail::HiveId;

// The store-fault handler, and whether it ran since the store was last opened.
std::mutex faultLock;
std::function<void(long)> faultHandler;
bool faultReported = false;

// Passes a result through; a failure of the store itself runs the fault handler the first time.
long Checked(long rc) {
    // Other errors are ordinary answers to the caller and leave the fault state alone.
    if (rc != ERROR_BADDB && rc != ERROR_WRITE_PROTECT && rc != ERROR_DISK_FULL) return rc;
    std::function<void(long)> handler;
    {
        std::lock_guard<std::mutex> hold(faultLock);
        // With no handler set the fault is not marked as reported, so a handler installed later
        // still hears of the next one.
        if (faultReported || !faultHandler) return rc;
        faultReported = true;
        handler = faultHandler;
    }
    // Called on a copy and outside the lock, so the handler may itself call OpenStore or
    // SetStoreFaultHandler without a deadlock.
    handler(rc);
    return rc;
}

// Handles handed out and not yet closed, so that a stale or doubled close is refused, not a crash.
std::mutex handlesLock;
std::unordered_set<KeyObject*> handles;

// The store and key id behind a handle; with forWrite, a key opened for reading only is refused.
long Resolve(HKEY key, std::shared_ptr<detail::Store>* store, int64_t* id, bool forWrite = false) {
    // Hives come first because they are never in the handle table. They carry no read-only flag
    // that is checked, so forWrite has no effect on them.
    if (int64_t hive = HiveId(key)) {
        *store = detail::Store::Current();
        *id = hive;
        return *store ? ERROR_SUCCESS : Checked(ERROR_BADDB);
    }
    // Held while the key's fields are read, since CloseKey removes a handle under the same lock
    // before deleting it. The copied store pointer keeps the store alive if the handle is closed
    // during the operation.
    std::lock_guard<std::mutex> hold(handlesLock);
    // The lookup compares addresses only, so a stale handle is refused without being dereferenced.
    if (!key || !handles.count(key)) return ERROR_INVALID_HANDLE;
    if (forWrite && key->readOnly) return ERROR_ACCESS_DENIED;
    *store = key->store;
    *id = key->id;
    return ERROR_SUCCESS;
}

long OpenOrCreate(HKEY parent, WStringView subkey, HKEY* result, bool create, bool* created, bool readOnly) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::shared_ptr<detail::Store> store;
    int64_t parentId = 0;
    // `create` doubles as forWrite: a key opened for reading can open subkeys but not create them.
    if (long rc = Resolve(parent, &store, &parentId, create); rc != ERROR_SUCCESS) return rc;
    int64_t id = 0;
    long rc = Checked(store->OpenPath(parentId, detail::SplitPath(subkey), create, &id, created));
    if (rc != ERROR_SUCCESS) return rc;
    auto* key = new KeyObject{store, id, readOnly};
    std::lock_guard<std::mutex> hold(handlesLock);
    handles.insert(key);
    *result = key;
    return ERROR_SUCCESS;
}

}  // namespace

long OpenKey(HKEY parent, WStringView subkey, HKEY* result, uint32_t access) {
    // Any bit outside KEY_READ makes the handle writable; an access of 0 counts as reading only.
    const bool readOnly = (access & ~KEY_READ) == 0;
    return OpenOrCreate(parent, subkey, result, false, nullptr, readOnly);
}

// The handle is writable even when the key already existed.
long CreateKey(HKEY parent, WStringView subkey, HKEY* result, bool* created) {
    return OpenOrCreate(parent, subkey, result, true, created, false);
}

long CloseKey(HKEY key) {
    // Hive handles are not allocated, so closing one changes nothing and it stays usable.
    if (HiveId(key)) return ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> hold(handlesLock);
        // When two threads close one handle, only the one whose erase succeeds goes on to delete
        // it.
        if (!key || handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

long DeleteKey(HKEY parent, WStringView subkey) {
    std::shared_ptr<detail::Store> store;
    int64_t id = 0;
    if (long rc = Resolve(parent, &store, &id, true); rc != ERROR_SUCCESS) return rc;
    std::vector<WString> names = detail::SplitPath(subkey);
    // A path such as "\" also splits into no names; it would mean the parent itself, which is not
    // deleted this way.
    if (names.empty()) return ERROR_INVALID_PARAMETER;
    return Checked(store->DeletePath(id, names));
}

long FlushKey(HKEY key) {
    std::shared_ptr<detail::Store> store;
    int64_t id = 0;
    if (long rc = Resolve(key, &store, &id); rc != ERROR_SUCCESS) return rc;
    return Checked(store->Flush(id));
}

// `size` is the capacity on entry and the value's length on return. Without `data` the call only
// asks for type and length. A 10-byte value with a capacity of 4 gives ERROR_MORE_DATA, a size of
// 10 and no bytes, but the type is already set.
long QueryValue(HKEY key, WStringView name, uint32_t* type, uint8_t* data, uint32_t* size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<detail::Store> store;
    int64_t id = 0;
    if (long rc = Resolve(key, &store, &id); rc != ERROR_SUCCESS) return rc;
    detail::StoredValue value;
    if (long rc = Checked(store->GetValue(id, name, &value)); rc != ERROR_SUCCESS) return rc;
    if (type) *type = value.type;
    uint32_t length = uint32_t(value.data.size());
    if (data) {
        if (*size < length) {
            *size = length;
            return ERROR_MORE_DATA;
        }
        if (length) std::memcpy(data, value.data.data(), length);
    }
    if (size) *size = length;
    return ERROR_SUCCESS;
}

long SetValue(HKEY key, WStringView name, uint32_t type, const uint8_t* data, uint32_t size) {
    // Null data is accepted with a size of 0, which stores an empty value.
    if (name.size() > kMaxValueNameChars || (size && !data)) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<detail::Store> store;
    int64_t id = 0;
    if (long rc = Resolve(key, &store, &id, true); rc != ERROR_SUCCESS) return rc;
    return Checked(store->PutValue(id, name, type, std::string_view(reinterpret_cast<const char*>(data), size)));
}

long DeleteValue(HKEY key, WStringView name) {
    std::shared_ptr<detail::Store> store;
    int64_t id = 0;
    if (long rc = Resolve(key, &store, &id, true); rc != ERROR_SUCCESS) return rc;
    return Checked(store->RemoveValue(id, name));
}

long EnumValue(HKEY key, uint32_t index, WChar* name, uint32_t* nameChars, uint32_t* type, uint8_t* data,
               uint32_t* dataBytes) {
    if (!name || !nameChars || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<detail::Store> store;
    int64_t id = 0;
    if (long rc = Resolve(key, &store, &id); rc != ERROR_SUCCESS) return rc;
    WString valueName;
    detail::StoredValue value;
    if (long rc = Checked(store->ValueAt(id, index, &valueName, &value)); rc != ERROR_SUCCESS) return rc;
    uint32_t length = uint32_t(value.data.size());
    // Strictly less, to leave room for the terminator: a name of 5 units needs a capacity of 6,
    // yet 5 is reported back.
    bool nameFits = valueName.size() < *nameChars;
    bool dataFits = !data || length <= *dataBytes;
    if (type) *type = value.type;
    // The name is written even when the data does not fit, so ERROR_MORE_DATA can come with a
    // valid name; the data is copied only if both fit.
    if (nameFits) {
        std::memcpy(name, valueName.data(), valueName.size() * sizeof(WChar));
        name[valueName.size()] = 0;
    }
    *nameChars = uint32_t(valueName.size());
    if (dataBytes) *dataBytes = length;
    if (!nameFits || !dataFits) return ERROR_MORE_DATA;
    if (data && length) std::memcpy(data, value.data.data(), length);
    return ERROR_SUCCESS;
}

long EnumKey(HKEY key, uint32_t index, WString* name) {
    if (!name) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<detail::Store> store;
    int64_t id = 0;
    if (long rc = Resolve(key, &store, &id); rc != ERROR_SUCCESS) return rc;
    return Checked(store->SubkeyAt(id, index, name));
}

StoreReport OpenStore() {
    {
        std::lock_guard<std::mutex> hold(faultLock);
        // Cleared before reopening, so a fault in the newly opened store is reported again.
        faultReported = false;
    }
    StoreReport report;
    std::shared_ptr<detail::Store> store = detail::Store::Reopen();
    if (!store) {
        report.condition = StoreCondition::kUnavailable;
        return report;
    }
    if (store->ReadOnly()) report.condition = StoreCondition::kReadOnly;
    report.movedAside = store->TakeReset();
    return report;
}

// An empty function turns reporting off. A handler set after a reported fault stays silent until
// OpenStore clears that state.
void SetStoreFaultHandler(std::function<void(long error)> handler) {
    std::lock_guard<std::mutex> hold(faultLock);
    faultHandler = std::move(handler);
}

}  // namespace plat::reg
