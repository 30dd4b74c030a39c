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
        const WChar x = FoldCase(a[i]);
        const WChar y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

int Rank(const BuddyRecord& b) {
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

bool ComesBefore(const BuddyRecord* a, const BuddyRecord* b) {
    const int ra = Rank(*a);
    const int rb = Rank(*b);
    if (ra != rb) return ra < rb;
    return ComparePrefixNoCase(a->name, b->name) < 0;
}

bool MatchesBuddy(const BuddyRecord& b, int32_t kind, WStringView id) {
    if (b.kind == 9 && b.id.size() >= 7 && id.size() >= 7) {
        return kind == 9 && WStringView(b.id).substr(b.id.size() - 7) == id.substr(id.size() - 7);
    }
    return b.kind == kind && b.id == id;
}

uint64_t HistoryTime(const HistoryRecord* r) { return r->start.ToEpochSeconds(); }

}  // namespace

void ChatSessionRecord::AppendReceivedMessage(WStringView text) {
    read = false;
    lastMessageTime = CDateTime::Now();
    hasLastMessageTime = true;
    entries.push_back({1, WString(text)});
}

void MarkBuddiesByPrefix::operator()(BuddyRecord* buddy) const {
    buddy->visible =
        filter.empty() || (buddy->name.size() >= filter.size() &&
                           ComparePrefixNoCase(WStringView(buddy->name).substr(0, filter.size()), filter) == 0);
}

CCommonStorage::CCommonStorage() = default;

CCommonStorage::~CCommonStorage() {
    {
        CScopedLock lock(serviceLock);
        for (ServiceRecord* s : m_services) delete s;
        m_services.clear();
    }
    {
        CScopedLock lock(buddyLock);
        for (BuddyRecord* b : m_buddies) delete b;
        m_buddies.clear();
    }
    {
        CScopedLock lock(chatLock);
        for (SearchResultRecord* r : m_searchResults) delete r;
        for (ChatSessionRecord* c : m_chatSessions) delete c;
        m_searchResults.clear();
        m_chatSessions.clear();
    }
    CScopedLock lock(historyLock);
    for (HistoryRecord* h : m_history) delete h;
    m_history.clear();
    delete m_engineCall.record;
    delete m_cellularCall.record;
}

void CCommonStorage::Init(WStringView installDirectory) {
    WString directory(installDirectory);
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
    for (int32_t id : {9, 1, 3}) m_services.push_back(new ServiceRecord{u"", id, true, true});
}

void CCommonStorage::AddService(ServiceRecord* record) {
    CScopedLock lock(serviceLock);
    m_services.push_back(record);
}

ServiceRecord* CCommonStorage::FindService(int32_t serviceId) {
    CScopedLock lock(serviceLock);
    for (ServiceRecord* s : m_services) {
        if (s->serviceId == serviceId) return s;
    }
    return nullptr;
}

int32_t CCommonStorage::GetServiceIdAt(int32_t n) {
    CScopedLock lock(serviceLock);
    if (n < 0 || n >= static_cast<int32_t>(m_services.size())) return 0;
    return m_services[static_cast<size_t>(n)]->serviceId;
}

int32_t CCommonStorage::GetServiceCount() {
    CScopedLock lock(serviceLock);
    return static_cast<int32_t>(m_services.size());
}

void CCommonStorage::ResetServices() {
    CScopedLock lock(serviceLock);
    CScopedLock buddies(buddyLock);
    for (size_t i = 0; i < m_services.size();) {
        ServiceRecord* s = m_services[i];
        if (s->builtIn) {
            s->enabled = false;
            ++i;
            continue;
        }
        RemoveBuddiesOfKind(s->serviceId);
        delete s;
        m_services.erase(m_services.begin() + static_cast<long>(i));
    }
}

// ---- buddies

int32_t CCommonStorage::IndexOf(const BuddyRecord* buddy) const {
    const auto it = std::find(m_buddies.begin(), m_buddies.end(), buddy);
    return it == m_buddies.end() ? -1 : static_cast<int32_t>(it - m_buddies.begin());
}

void CCommonStorage::InsertSorted(BuddyRecord* buddy) {
    const auto at = std::lower_bound(m_buddies.begin(), m_buddies.end(), buddy, ComesBefore);
    m_buddies.insert(at, buddy);
}

BuddyRecord* CCommonStorage::FindBuddy(int32_t kind, WStringView id) {
    CScopedLock lock(buddyLock);
    for (BuddyRecord* b : m_buddies) {
        if (MatchesBuddy(*b, kind, id)) return b;
    }
    return nullptr;
}

bool CCommonStorage::UpdateBuddy(const ContactStatusInfo& info, BuddyChangeRange& range) {
    CScopedLock lock(buddyLock);
    BuddyRecord* existing = FindBuddy(info.kind, info.id);
    const bool duplicate = std::any_of(m_buddies.begin(), m_buddies.end(),
                                       [&](const BuddyRecord* b) { return b->name == info.displayName; });
    const WString composite = info.displayName + u" (" + info.id + u")";
    bool inserted = false;
    BuddyRecord* buddy = existing;
    if (!existing || info.kind == 9) {
        buddy = new BuddyRecord;
        buddy->name = duplicate ? composite : info.displayName;
        buddy->id = info.id;
        buddy->kind = info.kind;
        buddy->network = info.network;
        buddy->presence = info.status;
        MarkBuddiesByPrefix{m_searchFilter}(buddy);
        InsertSorted(buddy);
        range.first = IndexOf(buddy);
        range.last = static_cast<int32_t>(m_buddies.size()) - 1;
        range.visible = buddy->visible;
        inserted = true;
    } else {
        const WString name = (duplicate && existing->name != info.displayName) ? composite : info.displayName;
        existing->network = info.network;
        RepositionBuddy(existing, name, info.status, existing->unreadChat, range);
    }
    if (!buddy->visible) {
        range.first = range.last = 0;
    } else {
        range.first = IndexToVisible(range.first);
        range.last = IndexToVisible(range.last);
    }
    return inserted;
}

void CCommonStorage::RepositionBuddy(BuddyRecord* buddy, WStringView name, int32_t presence, bool unread,
                                     BuddyChangeRange& range) {
    CScopedLock lock(buddyLock);
    const int32_t old = IndexOf(buddy);
    if (buddy->presence == presence && buddy->name == name && buddy->unreadChat == unread) {
        range.first = range.last = old;
    } else {
        buddy->presence = presence;
        buddy->name = WString(name);
        buddy->unreadChat = unread;
        MarkBuddiesByPrefix{m_searchFilter}(buddy);
        m_buddies.erase(m_buddies.begin() + old);
        InsertSorted(buddy);
        const int32_t now = IndexOf(buddy);
        range.first = std::min(old, now);
        range.last = std::max(old, now);
    }
    range.visible = buddy->visible;
}

bool CCommonStorage::SetBuddyUnreadChat(WStringView id, bool unread, BuddyChangeRange& range) {
    CScopedLock lock(buddyLock);
    for (BuddyRecord* b : m_buddies) {
        if (b->id != id) continue;
        RepositionBuddy(b, WString(b->name), b->presence, unread, range);
        if (!b->visible) {
            range.first = range.last = 0;
        } else {
            range.first = IndexToVisible(range.first);
            range.last = IndexToVisible(range.last);
        }
        return true;
    }
    return false;
}

void CCommonStorage::AddPhoneBookBuddy(const PhoneBookContact& contact, BuddyChangeRange& range) {
    CScopedLock lock(buddyLock);
    auto* buddy = new BuddyRecord;
    buddy->name = contact.displayName;
    buddy->id = contact.number;
    buddy->kind = 9;
    buddy->phoneBookItem = contact.itemId;
    buddy->phoneBookField = contact.field;
    MarkBuddiesByPrefix{m_searchFilter}(buddy);
    InsertSorted(buddy);
    range.visible = buddy->visible;
    if (buddy->visible) {
        range.first = IndexToVisible(IndexOf(buddy));
        range.last = IndexToVisible(static_cast<int32_t>(m_buddies.size()) - 1);
    } else {
        range.first = range.last = 0;
    }
}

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
    const auto end = std::stable_partition(m_buddies.begin(), m_buddies.end(), pred);
    int32_t visible = 0;
    for (auto it = m_buddies.begin(); it != end; ++it) {
        visible += (*it)->visible ? 1 : 0;
        delete *it;
    }
    m_buddies.erase(m_buddies.begin(), end);
    return visible;
}

int32_t CCommonStorage::RemovePhoneBookBuddy(int32_t item) {
    return RemoveBuddiesIf([item](const BuddyRecord* b) { return b->phoneBookItem == item; });
}

int32_t CCommonStorage::RemoveBuddiesOfKind(int32_t kind) {
    return RemoveBuddiesIf([kind](const BuddyRecord* b) { return b->kind == kind; });
}

void CCommonStorage::RemoveBuddyById(int32_t id) {
    CScopedLock lock(buddyLock);
    const WString text = IntToWString(id);
    // Only add-on entries: a buddy of another service may carry the same digits as its id.
    const auto it = std::find_if(m_buddies.begin(), m_buddies.end(),
                                 [&](const BuddyRecord* b) { return b->kind == 4 && b->id == text; });
    if (it == m_buddies.end()) return;
    delete *it;
    m_buddies.erase(it);
}

void CCommonStorage::RemoveVisibleBuddy(int32_t visibleIndex) {
    CScopedLock lock(buddyLock);
    int32_t index = 0;
    if (!VisibleToIndex(visibleIndex, index)) return;
    delete m_buddies[static_cast<size_t>(index)];
    m_buddies.erase(m_buddies.begin() + index);
}

void CCommonStorage::ClearBuddies() {
    CScopedLock lock(buddyLock);
    for (BuddyRecord* b : m_buddies) delete b;
    m_buddies.clear();
}

BuddyRecord* CCommonStorage::GetVisibleBuddy(int32_t visibleIndex) {
    CScopedLock lock(buddyLock);
    int32_t index = 0;
    return VisibleToIndex(visibleIndex, index) ? m_buddies[static_cast<size_t>(index)] : nullptr;
}

void CCommonStorage::GetVisibleBuddyRange(int32_t first, int32_t count, std::vector<BuddyRecord*>& out) {
    CScopedLock lock(buddyLock);
    const int32_t wanted = std::max(count, 1);
    int32_t visibleIndex = 0;
    for (BuddyRecord* b : m_buddies) {
        if (!b->visible) continue;
        if (visibleIndex >= first) {
            out.push_back(b);
            if (static_cast<int32_t>(out.size()) >= wanted) break;
        }
        ++visibleIndex;
    }
}

int32_t CCommonStorage::GetVisibleIndexOf(const BuddyRecord& buddy) {
    CScopedLock lock(buddyLock);
    int32_t visibleIndex = 0;
    for (const BuddyRecord* b : m_buddies) {
        if (!b->visible) continue;
        if (b->kind == buddy.kind && b->id == buddy.id && b->name == buddy.name) return visibleIndex;
        ++visibleIndex;
    }
    return 0;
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
    return static_cast<int32_t>(
        std::count_if(m_buddies.begin(), m_buddies.end(), [](const BuddyRecord* b) { return b->visible; }));
}

bool CCommonStorage::VisibleToIndex(int32_t visibleIndex, int32_t& index) {
    CScopedLock lock(buddyLock);
    if (visibleIndex < 0) return false;
    int32_t seen = 0;
    for (size_t i = 0; i < m_buddies.size(); ++i) {
        if (!m_buddies[i]->visible) continue;
        if (seen++ == visibleIndex) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

int32_t CCommonStorage::IndexToVisible(int32_t index) {
    CScopedLock lock(buddyLock);
    int32_t visible = 0;
    for (int32_t i = 0; i < index && i < static_cast<int32_t>(m_buddies.size()); ++i) {
        visible += m_buddies[static_cast<size_t>(i)]->visible ? 1 : 0;
    }
    return visible;
}

int32_t CCommonStorage::SetSearchFilter(WStringView filter) {
    CScopedLock lock(buddyLock);
    m_searchFilter = WString(filter);
    const MarkBuddiesByPrefix mark{m_searchFilter};
    std::for_each(m_buddies.begin(), m_buddies.end(), mark);
    return CountVisibleBuddies();
}

// ---- search results

void CCommonStorage::AddSearchResult(const SearchResultInfo& info) {
    CScopedLock lock(chatLock);
    m_searchResults.push_back(new SearchResultRecord{info.kind, info.id, info.name.empty() ? info.id : info.name});
}

void CCommonStorage::ClearSearchResults() {
    CScopedLock lock(chatLock);
    for (SearchResultRecord* r : m_searchResults) delete r;
    m_searchResults.clear();
}

int32_t CCommonStorage::GetSearchResultCount() {
    CScopedLock lock(chatLock);
    return static_cast<int32_t>(m_searchResults.size());
}

SearchResultRecord* CCommonStorage::GetSearchResult(int32_t n) {
    CScopedLock lock(chatLock);
    if (n < 0 || n >= static_cast<int32_t>(m_searchResults.size())) return nullptr;
    return m_searchResults[static_cast<size_t>(n)];
}

// ---- chat sessions

ChatSessionRecord* CCommonStorage::CreateChatSession(int32_t kind, WStringView peerId) {
    CScopedLock lock(chatLock);
    if (!FindBuddy(kind, peerId)) return nullptr;
    auto* session = new ChatSessionRecord;
    session->serviceKind = kind;
    session->peerId = WString(peerId);
    m_chatSessions.push_back(session);
    return session;
}

ChatSessionRecord* CCommonStorage::FindChatSession(int32_t kind, WStringView peerId) {
    CScopedLock lock(chatLock);
    for (ChatSessionRecord* s : m_chatSessions) {
        if (s->serviceKind == kind && s->peerId == peerId) return s;
    }
    return nullptr;
}

ChatSessionRecord* CCommonStorage::FindChatSessionByView(const CChatView* view) {
    CScopedLock lock(chatLock);
    for (ChatSessionRecord* s : m_chatSessions) {
        if (s->chatView == view) return s;
    }
    return nullptr;
}

void CCommonStorage::RemoveChatSession(ChatSessionRecord* session) {
    if (!session) return;
    CScopedLock lock(chatLock);
    m_chatSessions.remove(session);
    delete session;
}

// ---- history

void CCommonStorage::InsertHistoryRecord(HistoryRecord* record) {
    CScopedLock lock(historyLock);
    // Newest first: in front of the first record whose time is not later than this one's.
    const uint64_t time = HistoryTime(record);
    const auto at = std::lower_bound(m_history.begin(), m_history.end(), time,
                                     [](const HistoryRecord* r, uint64_t t) { return HistoryTime(r) > t; });
    m_history.insert(at, record);
}

void CCommonStorage::AddHistoryRecords(const std::vector<HistoryRecord*>& records) {
    CScopedLock lock(historyLock);
    for (HistoryRecord* r : records) InsertHistoryRecord(r);
}

int32_t CCommonStorage::GetHistoryCount() {
    CScopedLock lock(historyLock);
    return static_cast<int32_t>(m_history.size());
}

HistoryRecord* CCommonStorage::GetHistoryRecord(int32_t n) {
    CScopedLock lock(historyLock);
    if (n < 0 || n >= static_cast<int32_t>(m_history.size())) return nullptr;
    return m_history[static_cast<size_t>(n)];
}

void CCommonStorage::ForgetIfLastFinished(const HistoryRecord* record) {
    if (m_lastFinishedCall == record) m_lastFinishedCall = nullptr;
}

template <typename Pred>
int32_t CCommonStorage::RemoveHistoryIf(Pred pred) {
    CScopedLock lock(historyLock);
    const auto end = std::stable_partition(m_history.begin(), m_history.end(), pred);
    for (auto it = m_history.begin(); it != end; ++it) {
        if ((*it)->serviceKind != 9 && m_historyStore) m_historyStore->DeleteRecord((*it)->id);
        ForgetIfLastFinished(*it);
        delete *it;
    }
    const auto removed = static_cast<int32_t>(end - m_history.begin());
    m_history.erase(m_history.begin(), end);
    return removed;
}

void CCommonStorage::DeleteHistoryRecord(int32_t n) {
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
    return m_lastFinishedCall;
}

// ---- call state

void CCommonStorage::FinishCall(CallSlot& slot, bool cellular) {
    HistoryRecord* record = slot.record;
    if (slot.connected) {
        const uint32_t elapsed = plat::GetTickCount() - slot.connectTime;
        record->duration = elapsed < 2500 ? 0 : static_cast<int32_t>((elapsed - 2500) / 1000);
    } else {
        record->duration = 0;
        if (record->direction != HISTORY_ANSWERED && record->direction != HISTORY_DIALLED)
            record->direction = HISTORY_MISSED;
    }
    slot = CallSlot{};
    if (record->direction == HISTORY_MISSED && m_historyViewRequest) m_historyViewRequest->ShowHistoryView();
    // The store may raise the id when another call started in the same second; keep what it used.
    if (!cellular && m_historyStore) record->id = m_historyStore->AddRecord(*record);
    InsertHistoryRecord(record);
    m_lastFinishedCall = record;
}

void CCommonStorage::UpdateCallState(const CallInfo& call) {
    CScopedLock lock(historyLock);
    const bool cellular = call.callType == 9;
    CallSlot& slot = cellular ? m_cellularCall : m_engineCall;
    if (!cellular) m_lastEngineCallState = call.state;
    switch (call.state) {
    case CALL_INCOMING:
    case CALL_DIALLING: {
        // A new call while one is under way: the one under way goes into the history first.
        if (slot.record) FinishCall(slot, cellular);
        auto* record = new HistoryRecord;
        record->direction = call.state == CALL_INCOMING ? HISTORY_MISSED : HISTORY_DIALLED;
        record->serviceKind = call.callType;
        record->peer = call.peer;
        record->start = CDateTime::Now();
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
        if (slot.record) FinishCall(slot, cellular);
        break;
    default: break;
    }
}
