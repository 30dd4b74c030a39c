/*
 * Decides whether a contact can be called as a number through a service, and finds the name to
 * show for it. Records are read from the shared store under its service or buddy lock, which is
 * held for as long as the record pointer is in use.
 */
#include "app/dialable.h"

#include "app/common_storage.h"
#include "app/settings.h"

namespace {

constexpr int32_t kSkype = 2;
constexpr int32_t kSip = 7;
constexpr int32_t kPhone = 9;

}  // namespace

bool ServiceEnabled(CCommonStorage& storage, int32_t serviceId) {
    CScopedLock lock(storage.serviceLock);
    const ServiceRecord* service = storage.FindService(serviceId);
    return service && service->enabled;
}

bool IsDialCharacter(WChar c) { return c == u'+' || (c >= u'0' && c <= u'9'); }

bool IsPhoneNumberText(WStringView text) {
    for (WChar c : text) {
        if (!IsDialCharacter(c)) return false;
    }
    return true;
}

bool IsDialableContact(int32_t kind, WStringView id) {
    if (kind == kPhone) return true;
    if (kind == kSkype || kind == kSip) return IsPhoneNumberText(id);
    return false;
}

bool CanCallViaSkypeOut(CCommonStorage& storage, int32_t kind, bool online, WStringView id) {
    // The service is looked up last, so its lock is not taken for an offline or undialable
    // contact.
    return IsDialableContact(kind, id) && online && ServiceEnabled(storage, kSkype);
}

bool CanCallViaSip(CCommonStorage& storage, int32_t kind, bool online, WStringView id) {
    return IsDialableContact(kind, id) && online && ServiceEnabled(storage, kSip);
}

WString GetContactDisplayName(CCommonStorage& storage, const CSettings& settings, int32_t kind, WStringView id) {
    WString key(id);
    int32_t lookupKind = kind;
    if (IsDialableContact(kind, id)) {
        // Dialable ids of each kind are looked up as kind 9 entries, under the number the settings
        // give for the id if there is one.
        lookupKind = kPhone;
        WString before;
        if (settings.FindContactNumber(id, before)) key = before;
    }
    CScopedLock lock(storage.buddyLock);
    const BuddyRecord* buddy = storage.FindBuddy(lookupKind, key);
    return buddy ? buddy->name : WString(id);
}
