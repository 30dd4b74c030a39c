/*
 * Holds the client's shared state in memory and hands out raw pointers to records it goes on
 * owning until they are removed. A buddy stands in three structures at once, the ordered list, the
 * key index and the name counts, and adding, renaming or removing one has to keep them in step.
 * Presence events enter through UpdateBuddy, which inserts or moves a buddy and reports the
 * visible rows that changed. A call's record waits in a slot while the call lasts; FinishCall then
 * passes it to the store and the history. Methods call one another with a lock already held, which
 * relies on the locks being recursive.
 */
#include "app/common_storage.h"

#include <algorithm>

#include "app/history_manager.h"
#include "foundation/file_path.h"
#include "foundation/strings.h"
#include "platform/base/clock.h"

namespace {

// Case-insensitive comparison over the length of the shorter text: a prefix compares equal.
int ComparePrefixNoCase(WStringView a, WStringView b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;  // most names share a long head: no folding needed there
        const WChar x = FoldCase(a[i]);
        const WChar y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The first sort key, lower first. Presence 7 splits by kind: kinds 1 and 9 give 7, the others
// kind + 8, so kind 3 gives 11 and sorts after the default's 6.
int Rank(const BuddyRecord& b) {
    // Tested before the unread flag, so an unread chat does not lift a buddy of kind 4 to the top.
    if (b.kind == 4) return 3;
    if (b.unreadChat) return 0;
    switch (b.presence) {
    case 1: return 1;
    case 2:
    case 3: return 2;
    case 4: return 4;
    case 5: return 5;
    case 7: return (b.kind == 1 || b.kind == 9) ? 7 : b.kind + 8;
    default: return 6;
    }
}

// The list's order and the one the bulk re-sort uses; both must use this same function. It reads
// kind, unreadChat, presence and name, so none of these may change while a buddy stays in the
// list, unless the list is sorted and assigned again.
bool ComesBefore(const BuddyRecord* a, const BuddyRecord* b) {
    const int ra = Rank(*a);
    const int rb = Rank(*b);
    if (ra != rb) return ra < rb;
    return ComparePrefixNoCase(a->name, b->name) < 0;
}

uint64_t HistoryTime(const HistoryRecord* r) { return r->start.ToEpochSeconds(); }

}  // namespace

// Takes no lock itself. The flag beside the time tells a session that has received a message from
// one whose lastMessageTime was never set.
void ChatSessionRecord::AppendReceivedMessage(WStringView text) {
    read = false;
    lastMessageTime = CDateTime::Now();
    hasLastMessageTime = true;
    entries.push_back({1, WString(text)});
}

void MarkBuddiesByPrefix::operator()(BuddyRecord* buddy) const {
    // The length test is needed because the comparison stops at the shorter text: without it the
    // name "An" would match the filter "Anna". An empty filter shows everybody.
    buddy->visible =
        filter.empty() || (buddy->name.size() >= filter.size() &&
                           ComparePrefixNoCase(WStringView(buddy->name).substr(0, filter.size()), filter) == 0);
}

CCommonStorage::CCommonStorage() : buddies_(ComesBefore) {}

// Each group is freed under its own lock, and the scopes end before the next begins, so the
// history lock is not held together with another.
CCommonStorage::~CCommonStorage() {
    {
        CScopedLock lock(serviceLock);
        for (ServiceRecord* s : services_) delete s;
        services_.clear();
    }
    {
        CScopedLock lock(buddyLock);
        ClearBuddies();
    }
    {
        CScopedLock lock(chatLock);
        for (SearchResultRecord* r : searchResults_) delete r;
        for (ChatSessionRecord* c : chatSessions_) delete c;
        searchResults_.clear();
        chatSessions_.clear();
    }
    CScopedLock lock(historyLock);
    for (HistoryRecord* h : history_) delete h;
    history_.clear();
    // The records of calls still under way are in the slots only, not in history_, so they are
    // freed here once; deleting a null slot does nothing.
    delete engineCall_.record;
    delete cellularCall_.record;
}

// Meant to run once: a further call would append the default services a second time.
void CCommonStorage::Init(WStringView installDirectory) {
    WString directory(installDirectory);
    // The directory always ends in a backslash before the file names are joined to it; an empty
    // one becomes a lone backslash.
    if (directory.empty() || directory.back() != u'\\') directory += u'\\';
    const auto pathOf = [&](const char16_t* name) {
        CFilePath path(name);
        path.SetDirectory(directory);
        return path.GetFullPath();
    };
    ringSoundPath = pathOf(u"ring.mp3");
    beepSoundPath = pathOf(u"beep.mp3");
    callEndSoundPath = pathOf(u"callend.mp3");
    bluetoothBeepPath = pathOf(u"bt_beep.mp3");
    AddDefaultServices();
}

// ---- services

void CCommonStorage::AddDefaultServices() {
    CScopedLock lock(serviceLock);
    // The order counts, as GetServiceIdAt goes by position: index 0 gives 9, index 1 gives 1,
    // index 2 gives 3. Being built in, they outlast ResetServices.
    for (int32_t id : {9, 1, 3}) services_.push_back(new ServiceRecord{u"", id, true, true});
}

void CCommonStorage::AddService(ServiceRecord* record) {
    CScopedLock lock(serviceLock);
    services_.push_back(record);
}

ServiceRecord* CCommonStorage::FindService(int32_t serviceId) {
    CScopedLock lock(serviceLock);
    for (ServiceRecord* s : services_) {
        if (s->serviceId == serviceId) return s;
    }
    return nullptr;
}

// An index out of range gives 0, not an error.
int32_t CCommonStorage::GetServiceIdAt(int32_t n) {
    CScopedLock lock(serviceLock);
    if (n < 0 || n >= static_cast<int32_t>(services_.size())) return 0;
    return services_[static_cast<size_t>(n)]->serviceId;
}

int32_t CCommonStorage::GetServiceCount() {
    CScopedLock lock(serviceLock);
    return static_cast<int32_t>(services_.size());
}

// Built-in services are only disabled and keep their buddies; the others are destroyed together
// with the buddies whose kind equals their service id.
void CCommonStorage::ResetServices() {
    CScopedLock lock(serviceLock);
    // Taken after the service lock, in the fixed order, and held over the whole loop so that no
    // other thread sees the buddies half removed.
    CScopedLock buddies(buddyLock);
    for (size_t i = 0; i < services_.size();) {
        ServiceRecord* s = services_[i];
        if (s->builtIn) {
            s->enabled = false;
            ++i;
            continue;
        }
        // Must come before the delete, as it reads the id from the record. After the erase the
        // index stays put, because the next service has moved into this place.
        RemoveBuddiesOfKind(s->serviceId);
        delete s;
        services_.erase(services_.begin() + static_cast<long>(i));
    }
}

// ---- buddies

// What FindBuddy compares, as one text: the kind, then for a number of the device phone book (kind
// 9) of seven characters or more its last seven, else the whole id. A buddy and a sought id with the
// same key match, and only those.
WString CCommonStorage::MatchKey(int32_t kind, WStringView id) {
    WString key;
    // The kind is stored as two 16-bit halves, so the key has a fixed-length head and ids of
    // different kinds cannot run into each other.
    key += static_cast<char16_t>(static_cast<uint32_t>(kind) & 0xFFFF);
    key += static_cast<char16_t>(static_cast<uint32_t>(kind) >> 16);
    if (kind == 9 && id.size() >= 7) {
        // For kind 9 "+15551234567" and "1234567" both give the tail "1234567" and match, while
        // the six characters "234567" are kept whole and match only themselves.
        key += u'L';
        key.append(id.substr(id.size() - 7));
    } else {
        key += u'F';
        key.append(id);
    }
    return key;
}

// The caller holds the buddy lock and has set the kind, id, name and visible flag: the indexes are
// built from the first three, and the list counts the flag.
int32_t CCommonStorage::AddBuddy(BuddyRecord* buddy) {
    buddiesByKey_[MatchKey(buddy->kind, buddy->id)].push_back(buddy);
    ++nameCount_[buddy->name];
    return buddies_.Insert(buddy);
}

// Works from the buddy's current kind, id and name, so it has to run before the record is
// destroyed.
void CCommonStorage::ForgetBuddy(const BuddyRecord* buddy) {
    const WString key = MatchKey(buddy->kind, buddy->id);
    if (std::vector<BuddyRecord*>* list = buddiesByKey_.Find(key)) {
        // The buddy must be in this entry: erasing at the end iterator would be undefined. An
        // emptied entry is dropped, so that a key found in the index stands for at least one
        // buddy.
        list->erase(std::find(list->begin(), list->end(), buddy));
        if (list->empty()) buddiesByKey_.Erase(key);
    }
    ForgetName(buddy->name);
}

void CCommonStorage::ForgetName(const WString& name) {
    int32_t* count = nameCount_.Find(name);
    // The entry goes when its count reaches zero, because UpdateBuddy takes the mere presence of a
    // name as a sign that it is taken.
    if (count && --*count == 0) nameCount_.Erase(name);
}

int32_t CCommonStorage::IndexOf(const BuddyRecord* buddy) const { return buddies_.IndexOf(buddy); }

BuddyRecord* CCommonStorage::FirstInOrder(const std::vector<BuddyRecord*>& buddies) const {
    // The usual case needs no index, which spares the walk over the list's blocks.
    if (buddies.size() == 1) return buddies.front();
    // Several phone-book entries can share a number: the first in display order wins.
    BuddyRecord* first = nullptr;
    int32_t firstIndex = 0;
    for (BuddyRecord* b : buddies) {
        const int32_t index = IndexOf(b);
        if (!first || index < firstIndex) {
            first = b;
            firstIndex = index;
        }
    }
    return first;
}

// The result is null when nothing matches. The record stays the storage's own and the pointer is
// good only until that buddy is removed.
BuddyRecord* CCommonStorage::FindBuddy(int32_t kind, WStringView id) {
    CScopedLock lock(buddyLock);
    const std::vector<BuddyRecord*>* found = buddiesByKey_.Find(MatchKey(kind, id));
    return found ? FirstInOrder(*found) : nullptr;
}

// Returns true when a buddy was inserted, false when one was updated. Inside, the range first
// holds list indexes; at the end it is turned into visible rows.
bool CCommonStorage::UpdateBuddy(const ContactStatusInfo& info, BuddyChangeRange& range) {
    CScopedLock lock(buddyLock);
    // One look-up in each index per event, as a long presence list comes through here entry by
    // entry: a key seen for the first time gets its entry here, still empty, and its buddy below.
    const auto [sameKey, newKey] = buddiesByKey_.TryEmplace(MatchKey(info.kind, info.id));
    BuddyRecord* existing = newKey ? nullptr : FirstInOrder(*sameKey);
    const auto composite = [&] { return info.displayName + u" (" + info.id + u")"; };
    bool inserted = false;
    BuddyRecord* buddy = existing;
    // Kind 9 always gets a new record, even if its number is known, so several entries can share
    // one key.
    if (!existing || info.kind == 9) {
        buddy = new BuddyRecord;
        // A name nobody bears yet is counted at once; a name taken gets the id beside it.
        const auto [count, newName] = nameCount_.TryEmplace(info.displayName, 0);
        if (newName) {
            buddy->name = info.displayName;
            *count = 1;
        } else {
            // With "Ann" taken, a newcomer with the id "42" is named "Ann (42)", and the count is
            // kept under that longer name.
            buddy->name = composite();
            ++nameCount_[buddy->name];
        }
        buddy->id = info.id;
        buddy->kind = info.kind;
        buddy->network = info.network;
        buddy->presence = info.status;
        // Before the insertion, because the list counts visible buddies as they come in.
        MarkBuddiesByPrefix{searchFilter_}(buddy);
        // The pointer from TryEmplace is still good, as nothing has touched buddiesByKey_ since.
        // This also fills the entry that was created empty.
        sameKey->push_back(buddy);
        range.first = buddies_.Insert(buddy);
        // Everything behind the new buddy moved down by one, so the change reaches to the end of
        // the list.
        range.last = buddies_.Size() - 1;
        range.visible = buddy->visible;
        inserted = true;
    } else {
        const bool duplicate = nameCount_.Contains(info.displayName);
        // A buddy that already bears the plain name keeps it, since the count found may be its
        // own. "Ann (42)" stays so while another is "Ann", and becomes "Ann" once that name is
        // free.
        const WString name = (duplicate && existing->name != info.displayName) ? composite() : info.displayName;
        existing->network = info.network;
        RepositionBuddy(existing, name, info.status, existing->unreadChat, range);
    }
    // A hidden buddy has no row to redraw, so its range is zeroed; callers tell this from row 0 by
    // range.visible.
    if (!buddy->visible) {
        range.first = range.last = 0;
    } else {
        range.first = IndexToVisible(range.first);
        range.last = IndexToVisible(range.last);
    }
    return inserted;
}

// Moves a buddy after a change to its sort keys. The range it fills holds list indexes, which the
// callers here convert to visible rows. The kind and id stay as they are, so buddiesByKey_ needs
// no change.
void CCommonStorage::RepositionBuddy(BuddyRecord* buddy, WStringView name, int32_t presence, bool unread,
                                     BuddyChangeRange& range) {
    CScopedLock lock(buddyLock);
    // Read before the removal, when the buddy still has its old place.
    const int32_t old = IndexOf(buddy);
    if (buddy->presence == presence && buddy->name == name && buddy->unreadChat == unread) {
        range.first = range.last = old;
    } else {
        // Out of the list while its flags change, so that the list's visible counts stay right.
        (void)buddies_.Erase(buddy);
        if (buddy->name != name) {
            // The old name is given back before it is overwritten, so each buddy counts under
            // exactly the name it bears.
            ForgetName(buddy->name);
            buddy->name = WString(name);
            ++nameCount_[buddy->name];
        }
        buddy->presence = presence;
        buddy->unreadChat = unread;
        MarkBuddiesByPrefix{searchFilter_}(buddy);
        const int32_t now = buddies_.Insert(buddy);
        // The buddies between the two places each shifted by one: a move from 5 to 2 changes 2 to
        // 5.
        range.first = std::min(old, now);
        range.last = std::max(old, now);
    }
    range.visible = buddy->visible;
}

// Looks by id alone, whatever the kind, and takes the first match in display order; this walks the
// list, as the key index needs a kind.
bool CCommonStorage::SetBuddyUnreadChat(WStringView id, bool unread, BuddyChangeRange& range) {
    CScopedLock lock(buddyLock);
    BuddyRecord* found = nullptr;
    buddies_.ForEach([&](BuddyRecord* b) {
        if (b->id == id) found = b;
        return found == nullptr;
    });
    if (!found) return false;
    RepositionBuddy(found, WString(found->name), found->presence, unread, range);
    if (!found->visible) {
        range.first = range.last = 0;
    } else {
        range.first = IndexToVisible(range.first);
        range.last = IndexToVisible(range.last);
    }
    return true;
}

// Unlike UpdateBuddy it leaves a name that is taken unchanged, so phone-book buddies may share a
// plain name. Presence stays at the default 7, which ranks them 7.
void CCommonStorage::AddPhoneBookBuddy(const PhoneBookContact& contact, BuddyChangeRange& range) {
    CScopedLock lock(buddyLock);
    auto* buddy = new BuddyRecord;
    buddy->name = contact.displayName;
    buddy->id = contact.number;
    buddy->kind = 9;
    buddy->phoneBookItem = contact.itemId;
    buddy->phoneBookField = contact.field;
    MarkBuddiesByPrefix{searchFilter_}(buddy);
    const int32_t index = AddBuddy(buddy);
    range.visible = buddy->visible;
    if (buddy->visible) {
        range.first = IndexToVisible(index);
        range.last = IndexToVisible(buddies_.Size() - 1);
    } else {
        range.first = range.last = 0;
    }
}

// One lock spans the batch; the single ranges are dropped and only the number of visible additions
// is returned.
int32_t CCommonStorage::AddPhoneBookBuddies(const std::vector<PhoneBookContact>& contacts) {
    CScopedLock lock(buddyLock);
    int32_t visible = 0;
    for (const PhoneBookContact& contact : contacts) {
        BuddyChangeRange range;
        AddPhoneBookBuddy(contact, range);
        visible += range.visible ? 1 : 0;
    }
    return visible;
}

template <typename Pred>
int32_t CCommonStorage::RemoveBuddiesIf(Pred pred) {
    CScopedLock lock(buddyLock);
    std::vector<BuddyRecord*> all = buddies_.Items();
    // The matches go to the front and the rest keep their relative order, which Assign needs as it
    // does not sort.
    const auto end = std::stable_partition(all.begin(), all.end(), pred);
    if (end == all.begin()) return 0;
    int32_t visible = 0;
    for (auto it = all.begin(); it != end; ++it) {
        visible += (*it)->visible ? 1 : 0;
        ForgetBuddy(*it);
        // From here until Assign the list still holds pointers to destroyed records, so nothing in
        // between may walk it; ForgetBuddy uses the indexes only.
        delete *it;
    }
    all.erase(all.begin(), end);
    buddies_.Assign(all);
    return visible;
}

// One item can have several buddies, one for each number, and they go together. Buddies from
// elsewhere carry the item -1, so that value would select all of them.
int32_t CCommonStorage::RemovePhoneBookBuddy(int32_t item) {
    return RemoveBuddiesIf([item](const BuddyRecord* b) { return b->phoneBookItem == item; });
}

int32_t CCommonStorage::RemoveBuddiesOfKind(int32_t kind) {
    return RemoveBuddiesIf([kind](const BuddyRecord* b) { return b->kind == kind; });
}

// The caller holds the buddy lock. The record is destroyed last, as both removals need it.
void CCommonStorage::RemoveBuddy(BuddyRecord* buddy) {
    ForgetBuddy(buddy);
    (void)buddies_.Erase(buddy);
    delete buddy;
}

void CCommonStorage::RemoveBuddyById(int32_t id) {
    CScopedLock lock(buddyLock);
    const WString text = IntToWString(id);
    // Only add-on entries: a buddy of another service may carry the same digits as its id.
    if (!buddiesByKey_.Contains(MatchKey(4, text))) return;
    // The index only answers cheaply whether a walk is worthwhile; the walk then finds the first
    // match in display order.
    BuddyRecord* first = nullptr;
    buddies_.ForEach([&](BuddyRecord* b) {
        if (b->kind == 4 && b->id == text) first = b;
        return first == nullptr;
    });
    if (first) RemoveBuddy(first);
}

void CCommonStorage::RemoveVisibleBuddy(int32_t visibleIndex) {
    CScopedLock lock(buddyLock);
    int32_t index = 0;
    if (!VisibleToIndex(visibleIndex, index)) return;
    RemoveBuddy(buddies_.At(index));
}

// The search filter is kept, so buddies added afterwards are still marked by it.
void CCommonStorage::ClearBuddies() {
    CScopedLock lock(buddyLock);
    buddies_.ForEach([](BuddyRecord* b) {
        delete b;
        return true;
    });
    buddies_.Clear();
    buddiesByKey_.Clear();
    nameCount_.Clear();
}

BuddyRecord* CCommonStorage::GetVisibleBuddy(int32_t visibleIndex) {
    CScopedLock lock(buddyLock);
    int32_t index = 0;
    return VisibleToIndex(visibleIndex, index) ? buddies_.At(index) : nullptr;
}

void CCommonStorage::GetVisibleBuddyRange(int32_t first, int32_t count, std::vector<BuddyRecord*>& out) {
    CScopedLock lock(buddyLock);
    // A negative start counts as 0 and a count below 1 as 1. The buddies are appended, so what out
    // already holds remains.
    buddies_.VisibleRange(std::max(first, 0), std::max(count, 1), out);
}

// Compares kind, id and exact name, not the address, so a copy or a probe can be looked up. The
// result is 0 both for the first row and when no visible buddy matches.
int32_t CCommonStorage::GetVisibleIndexOf(const BuddyRecord& buddy) {
    CScopedLock lock(buddyLock);
    int32_t visibleIndex = 0;
    int32_t found = 0;
    buddies_.ForEach([&](const BuddyRecord* b) {
        if (!b->visible) return true;
        if (b->kind == buddy.kind && b->id == buddy.id && b->name == buddy.name) {
            found = visibleIndex;
            return false;
        }
        ++visibleIndex;
        return true;
    });
    return found;
}

int32_t CCommonStorage::GetVisibleIndexOf(const ContactStatusInfo& info) {
    BuddyRecord probe;
    probe.kind = info.kind;
    probe.id = info.id;
    probe.name = info.displayName;
    return GetVisibleIndexOf(probe);
}

int32_t CCommonStorage::CountVisibleBuddies() {
    CScopedLock lock(buddyLock);
    return buddies_.VisibleCount();
}

bool CCommonStorage::VisibleToIndex(int32_t visibleIndex, int32_t& index) {
    CScopedLock lock(buddyLock);
    return buddies_.VisibleToIndex(visibleIndex, index);
}

// For a hidden buddy this is the row of the next visible one, or the visible count if none
// follows. With visible, hidden, visible, the indexes 0, 1, 2 give 0, 1, 1. Larger indexes are cut
// to the list's size.
int32_t CCommonStorage::IndexToVisible(int32_t index) {
    CScopedLock lock(buddyLock);
    return buddies_.VisibleBefore(std::min(index, buddies_.Size()));
}

int32_t CCommonStorage::SetSearchFilter(WStringView filter) {
    CScopedLock lock(buddyLock);
    searchFilter_ = WString(filter);
    const MarkBuddiesByPrefix mark{searchFilter_};
    // The flags can change in place because visibility is no part of the order, but the blocks'
    // counts are then stale until RecountVisible.
    buddies_.ForEach([&](BuddyRecord* b) {
        mark(b);
        return true;
    });
    buddies_.RecountVisible();
    return CountVisibleBuddies();
}

// ---- search results

void CCommonStorage::AddSearchResult(const SearchResultInfo& info) {
    CScopedLock lock(chatLock);
    // A hit without a name shows its id instead.
    searchResults_.push_back(new SearchResultRecord{info.kind, info.id, info.name.empty() ? info.id : info.name});
}

void CCommonStorage::ClearSearchResults() {
    CScopedLock lock(chatLock);
    for (SearchResultRecord* r : searchResults_) delete r;
    searchResults_.clear();
}

int32_t CCommonStorage::GetSearchResultCount() {
    CScopedLock lock(chatLock);
    return static_cast<int32_t>(searchResults_.size());
}

SearchResultRecord* CCommonStorage::GetSearchResult(int32_t n) {
    CScopedLock lock(chatLock);
    if (n < 0 || n >= static_cast<int32_t>(searchResults_.size())) return nullptr;
    return searchResults_[static_cast<size_t>(n)];
}

// ---- chat sessions

ChatSessionRecord* CCommonStorage::CreateChatSession(int32_t kind, WStringView peerId) {
    CScopedLock lock(chatLock);
    // FindBuddy takes the buddy lock inside the chat lock, which is the permitted order.
    if (!FindBuddy(kind, peerId)) return nullptr;
    auto* session = new ChatSessionRecord;
    session->serviceKind = kind;
    session->peerId = WString(peerId);
    chatSessions_.push_back(session);
    return session;
}

ChatSessionRecord* CCommonStorage::FindChatSession(int32_t kind, WStringView peerId) {
    CScopedLock lock(chatLock);
    for (ChatSessionRecord* s : chatSessions_) {
        // The id is compared whole, without FindBuddy's rule of the last seven characters.
        if (s->serviceKind == kind && s->peerId == peerId) return s;
    }
    return nullptr;
}

ChatSessionRecord* CCommonStorage::FindChatSessionByView(const CChatView* view) {
    CScopedLock lock(chatLock);
    for (ChatSessionRecord* s : chatSessions_) {
        // A null view matches the first session that has no view yet.
        if (s->chatView == view) return s;
    }
    return nullptr;
}

// Destroys the session as well, so pointers to it from the Find methods end here; null is ignored.
void CCommonStorage::RemoveChatSession(ChatSessionRecord* session) {
    if (!session) return;
    CScopedLock lock(chatLock);
    chatSessions_.remove(session);
    delete session;
}

// ---- history

void CCommonStorage::InsertHistoryRecord(HistoryRecord* record) {
    CScopedLock lock(historyLock);
    // Newest first: in front of the first record whose time is not later than this one's.
    const uint64_t time = HistoryTime(record);
    // The search relies on the order, so a record's start must not change once it is in. With
    // times 50, 40, 30, a new 40 goes to index 1, ahead of the older 40.
    const auto at = std::lower_bound(history_.begin(), history_.end(), time,
                                     [](const HistoryRecord* r, uint64_t t) { return HistoryTime(r) > t; });
    history_.insert(at, record);
}

void CCommonStorage::AddHistoryRecords(const std::vector<HistoryRecord*>& records) {
    CScopedLock lock(historyLock);
    for (HistoryRecord* r : records) InsertHistoryRecord(r);
}

int32_t CCommonStorage::GetHistoryCount() {
    CScopedLock lock(historyLock);
    return static_cast<int32_t>(history_.size());
}

HistoryRecord* CCommonStorage::GetHistoryRecord(int32_t n) {
    CScopedLock lock(historyLock);
    if (n < 0 || n >= static_cast<int32_t>(history_.size())) return nullptr;
    return history_[static_cast<size_t>(n)];
}

void CCommonStorage::ForgetIfLastFinished(const HistoryRecord* record) {
    if (lastFinishedCall_ == record) lastFinishedCall_ = nullptr;
}

template <typename Pred>
int32_t CCommonStorage::RemoveHistoryIf(Pred pred) {
    CScopedLock lock(historyLock);
    // The records to keep stay in order, so later insertions can still search by halves.
    const auto end = std::stable_partition(history_.begin(), history_.end(), pred);
    for (auto it = history_.begin(); it != end; ++it) {
        // Records of kind 9 are not in the store, as FinishCall does not write cellular calls to
        // it.
        if ((*it)->serviceKind != 9 && historyStore_) historyStore_->DeleteRecord((*it)->id);
        // Done before the delete, or GetLastFinishedCall would hand out a destroyed record.
        ForgetIfLastFinished(*it);
        delete *it;
    }
    const auto removed = static_cast<int32_t>(end - history_.begin());
    history_.erase(history_.begin(), end);
    return removed;
}

void CCommonStorage::DeleteHistoryRecord(int32_t n) {
    // Held over both steps, so that the index cannot come to mean another record before the
    // removal.
    CScopedLock lock(historyLock);
    HistoryRecord* target = GetHistoryRecord(n);
    if (target) RemoveHistoryIf([target](const HistoryRecord* r) { return r == target; });
}

void CCommonStorage::ClearHistory() {
    RemoveHistoryIf([](const HistoryRecord*) { return true; });
}

int32_t CCommonStorage::RemoveHistoryOfService(int32_t kind) {
    return RemoveHistoryIf([kind](const HistoryRecord* r) { return r->serviceKind == kind; });
}

int32_t CCommonStorage::RemoveHistoryOfContact(WStringView peer, int32_t kind) {
    return RemoveHistoryIf([&](const HistoryRecord* r) { return r->serviceKind == kind && r->peer == peer; });
}

HistoryRecord* CCommonStorage::GetLastFinishedCall() {
    CScopedLock lock(historyLock);
    return lastFinishedCall_;
}

// ---- call state

void CCommonStorage::FinishCall(CallSlot& slot, bool cellular) {
    HistoryRecord* record = slot.record;
    if (slot.connected) {
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100
        // gives 0x200.
        const uint32_t elapsed = plat::GetTickCount() - slot.connectTime;
        // An elapsed 10700 gives 8200 / 1000 = 8. The test keeps values below 2500 from wrapping
        // round to a huge duration.
        record->duration = elapsed < 2500 ? 0 : static_cast<int32_t>((elapsed - 2500) / 1000);
    } else {
        record->duration = 0;
        if (record->direction != HISTORY_ANSWERED && record->direction != HISTORY_DIALLED)
            record->direction = HISTORY_MISSED;
    }
    // The slot lets go of the record before the history takes it over, so it has one owner and the
    // next call starts with a clean slot.
    slot = CallSlot{};
    // The record is not in history_ yet, but UpdateCallState still holds the history lock, so a
    // reader on another thread waits until it is.
    if (record->direction == HISTORY_MISSED && historyViewRequest_) historyViewRequest_->ShowHistoryView();
    // The store may raise the id when another call started in the same second; keep what it used.
    if (!cellular && historyStore_) record->id = historyStore_->AddRecord(*record);
    InsertHistoryRecord(record);
    lastFinishedCall_ = record;
}

// Concerns the engine's call only. A refused call then ends with duration 0 and stays answered,
// because FinishCall keeps that direction.
void CCommonStorage::MarkCurrentCallHandled() {
    CScopedLock lock(historyLock);
    if (engineCall_.record && engineCall_.record->direction == HISTORY_MISSED)
        engineCall_.record->direction = HISTORY_ANSWERED;
}

void CCommonStorage::UpdateCallState(const CallInfo& call) {
    CScopedLock lock(historyLock);
    const bool cellular = call.callType == 9;
    CallSlot& slot = cellular ? cellularCall_ : engineCall_;
    if (!cellular) lastEngineCallState_ = call.state;
    switch (call.state) {
    case CALL_INCOMING:
    case CALL_DIALLING: {
        // A new call while one is under way: the one under way goes into the history first.
        if (slot.record) FinishCall(slot, cellular);
        auto* record = new HistoryRecord;
        // An incoming call counts as missed from the start; connecting or MarkCurrentCallHandled
        // turns it into an answered one.
        record->direction = call.state == CALL_INCOMING ? HISTORY_MISSED : HISTORY_DIALLED;
        record->serviceKind = call.callType;
        record->peer = call.peer;
        record->start = CDateTime::Now();
        // The id comes from the time the call began and is kept when connecting moves the start to
        // a later moment.
        if (!cellular) record->id = static_cast<int32_t>(record->start.ToEpochSeconds());
        slot.record = record;
        break;
    }
    case CALL_CONNECTED:
        if (slot.record) {
            if (slot.record->direction == HISTORY_MISSED) slot.record->direction = HISTORY_ANSWERED;
            slot.record->start = CDateTime::Now();
        }
        slot.connectTime = plat::GetTickCount();
        slot.connected = true;
        break;
    case CALL_ENDED:
        // The slot is emptied by the first end, so a repeated one does nothing.
        if (slot.record) FinishCall(slot, cellular);
        break;
    default: break;
    }
}

void CCommonStorage::MarkAllBuddiesOffline() {
    std::vector<BuddyRecord*> all = buddies_.Items();
    for (BuddyRecord* buddy : all) {
        buddy->network = NETWORK_UNKNOWN;
        buddy->presence = buddy->phoneBookItem == -1 ? PRESENCE_OFFLINE : PRESENCE_UNKNOWN;
    }
    // Presence is a sort key, so the order no longer holds after the loop. The stable sort leaves
    // equals in their former order, and unread chats still come ahead. Names and ids are
    // untouched, so the two indexes remain right.
    std::stable_sort(all.begin(), all.end(), ComesBefore);
    buddies_.Assign(all);
}
