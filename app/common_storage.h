#pragma once
// The main program's in-memory data model: gateway-service accounts, the sorted buddy list, search
// hits, open chats, the call history and the two current calls. Four recursive locks guard it:
// service before buddy, chat before buddy; the history lock is never held with another.
#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#include "app/buddy_list.h"
#include "app/history_record.h"
#include "app/split_map.h"
#include "engine/engine_types.h"
#include "foundation/date_time.h"
#include "foundation/sync.h"
#include "ui/phone_book_contact.h"

class CHistoryManager;
class CChatView;

struct BuddyRecord {
    WString name;  // display name; "name (id)" when another buddy bears the same name
    WString id;
    int32_t kind = 0;
    int32_t network = 5;   // unknown
    int32_t presence = 7;  // other
    bool unreadChat = false;
    bool visible = true;
    int32_t phoneBookItem = -1;
    int32_t phoneBookField = 0;
    BuddyListPlace listPlace;  // kept by the buddy list
};

struct ServiceRecord {
    WString name;
    int32_t serviceId = 0;
    bool enabled = false;
    bool builtIn = false;
};

struct SearchResultRecord {
    int32_t kind = 0;
    WString id;
    WString name;
};

struct ChatEntry {
    int32_t direction = 1;  // received
    WString text;
};

struct ChatSessionRecord {
    int32_t serviceKind = 0;
    WString peerId;
    CChatView* chatView = nullptr;  // not owned
    bool read = false;
    bool hasLastMessageTime = false;
    CDateTime lastMessageTime;
    std::vector<ChatEntry> entries;

    void AppendReceivedMessage(WStringView text);
};

// Which visible rows an insert, update or reposition touched.
struct BuddyChangeRange {
    int32_t first = 0;
    int32_t last = 0;
    bool visible = false;
};

// The module's side of the storage: brings up the history view (on the GUI thread) for a missed call.
class IHistoryViewRequest {
public:
    virtual void ShowHistoryView() = 0;

protected:
    ~IHistoryViewRequest() = default;
};

// Sets a buddy's visible flag from the search filter.
struct MarkBuddiesByPrefix {
    WString filter;
    void operator()(BuddyRecord* buddy) const;
};

class CCommonStorage {
public:
    CCommonStorage();
    virtual ~CCommonStorage();
    CCommonStorage(const CCommonStorage&) = delete;
    CCommonStorage& operator=(const CCommonStorage&) = delete;

    void Init(WStringView installDirectory);
    void SetHistoryStore(CHistoryManager* store) { historyStore_ = store; }
    void SetHistoryViewRequest(IHistoryViewRequest* request) { historyViewRequest_ = request; }

    // Services.
    void AddDefaultServices();
    void AddService(ServiceRecord* record);  // takes ownership
    ServiceRecord* FindService(int32_t serviceId);
    int32_t GetServiceIdAt(int32_t n);
    int32_t GetServiceCount();
    void ResetServices();

    // Buddies.
    BuddyRecord* FindBuddy(int32_t kind, WStringView id);
    bool UpdateBuddy(const ContactStatusInfo& info, BuddyChangeRange& range);
    void RepositionBuddy(BuddyRecord* buddy, WStringView name, int32_t presence, bool unread, BuddyChangeRange& range);
    bool SetBuddyUnreadChat(WStringView id, bool unread, BuddyChangeRange& range);
    void AddPhoneBookBuddy(const PhoneBookContact& contact, BuddyChangeRange& range);
    int32_t AddPhoneBookBuddies(const std::vector<PhoneBookContact>& contacts);
    int32_t RemovePhoneBookBuddy(int32_t item);
    int32_t RemoveBuddiesOfKind(int32_t kind);
    void RemoveBuddyById(int32_t id);
    void RemoveVisibleBuddy(int32_t visibleIndex);
    void ClearBuddies();
    // The session is lost: every buddy, shown or not, has an unknown network and is offline (a
    // phone-book buddy's presence unknown), and the list is in order again. Under the buddy lock.
    void MarkAllBuddiesOffline();
    BuddyRecord* GetVisibleBuddy(int32_t visibleIndex);
    void GetVisibleBuddyRange(int32_t first, int32_t count, std::vector<BuddyRecord*>& out);
    int32_t GetVisibleIndexOf(const BuddyRecord& buddy);
    int32_t GetVisibleIndexOf(const ContactStatusInfo& info);
    int32_t CountVisibleBuddies();
    // The same without the buddy lock: right as of some moment, for a caller that only sizes a batch.
    int32_t CountVisibleBuddiesUnlocked() const { return buddies_.VisibleCount(); }
    bool VisibleToIndex(int32_t visibleIndex, int32_t& index);
    int32_t IndexToVisible(int32_t index);
    // Stores the contacts view's search text and marks every buddy by it; returns the visible count.
    int32_t SetSearchFilter(WStringView filter);
    const WString& GetSearchFilter() const { return searchFilter_; }

    // Search results.
    void AddSearchResult(const SearchResultInfo& info);
    void ClearSearchResults();
    int32_t GetSearchResultCount();
    SearchResultRecord* GetSearchResult(int32_t n);

    // Chat sessions.
    ChatSessionRecord* CreateChatSession(int32_t kind, WStringView peerId);
    ChatSessionRecord* FindChatSession(int32_t kind, WStringView peerId);
    ChatSessionRecord* FindChatSessionByView(const CChatView* view);
    void RemoveChatSession(ChatSessionRecord* session);

    // History.
    void InsertHistoryRecord(HistoryRecord* record);
    void AddHistoryRecords(const std::vector<HistoryRecord*>& records);
    int32_t GetHistoryCount();
    HistoryRecord* GetHistoryRecord(int32_t n);
    void DeleteHistoryRecord(int32_t n);
    void ClearHistory();
    int32_t RemoveHistoryOfService(int32_t kind);
    int32_t RemoveHistoryOfContact(WStringView peer, int32_t kind);

    // Call state.
    void UpdateCallState(const CallInfo& call);
    int32_t GetLastEngineCallState() const { return lastEngineCallState_; }
    HistoryRecord* GetLastFinishedCall();
    // The user took or refused the client's call under way: a call that rang counts as answered,
    // not missed.
    void MarkCurrentCallHandled();

    // Plain values.
    int32_t connectionKind = 7;  // none
    // Set by the engine's thread and read by the GUI thread: each flag is read and written whole.
    std::atomic<bool> privacyFlags[3] = {false, false, false};
    std::atomic<bool> findByNumberOffered = false;
    WString ringSoundPath, beepSoundPath, callEndSoundPath, bluetoothBeepPath;

    CCriticalSection serviceLock, buddyLock, historyLock, chatLock;

private:
    // One current call: its record and, for each kind of call apart, when it connected.
    struct CallSlot {
        HistoryRecord* record = nullptr;
        bool connected = false;
        uint32_t connectTime = 0;
    };

    static WString MatchKey(int32_t kind, WStringView id);
    int32_t IndexOf(const BuddyRecord* buddy) const;
    // Of the buddies that share a key, the first in display order.
    BuddyRecord* FirstInOrder(const std::vector<BuddyRecord*>& buddies) const;
    // Into the list and the indexes (its index in the list); out of the indexes; out of both,
    // destroyed.
    int32_t AddBuddy(BuddyRecord* buddy);
    void ForgetBuddy(const BuddyRecord* buddy);
    void ForgetName(const WString& name);
    void RemoveBuddy(BuddyRecord* buddy);
    void FinishCall(CallSlot& slot, bool cellular);
    template <typename Pred>
    int32_t RemoveBuddiesIf(Pred pred);
    template <typename Pred>
    int32_t RemoveHistoryIf(Pred pred);
    void ForgetIfLastFinished(const HistoryRecord* record);

    CallSlot engineCall_;
    CallSlot cellularCall_;
    std::vector<ServiceRecord*> services_;
    // The buddies in display order, and two indexes over them: by FindBuddy's key, and how many
    // buddies bear each display name.
    CBuddyList buddies_;
    CSplitMap<WString, std::vector<BuddyRecord*>> buddiesByKey_;
    CSplitMap<WString, int32_t> nameCount_;
    std::vector<SearchResultRecord*> searchResults_;
    std::list<ChatSessionRecord*> chatSessions_;
    std::vector<HistoryRecord*> history_;
    WString searchFilter_;
    HistoryRecord* lastFinishedCall_ = nullptr;
    std::atomic<int32_t> lastEngineCallState_{3};
    CHistoryManager* historyStore_ = nullptr;
    IHistoryViewRequest* historyViewRequest_ = nullptr;
};
