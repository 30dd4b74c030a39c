// The module's buddy and chat operations: opening and closing conversations, calls to a buddy,
// removing a buddy's traces, and the screens for adding buddies, privacy and service accounts,
// which reach the engine, the storage and the settings through the views host below.
#include <algorithm>

#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/main_window.h"
#include "app/module/account_setup_view.h"
#include "app/module/chat_view.h"
#include "app/module/contacts_view.h"
#include "app/module/contacts_view_host.h"
#include "app/module/module_addons.h"
#include "app/module/module_services.h"
#include "app/module/velmo_module.h"
#include "app/phone_book_contacts.h"
#include "app/settings.h"
#include "foundation/strings.h"
#include "ui/account_views_host.h"
#include "ui/layout_metrics.h"
#include "ui/message_boxes.h"
#include "ui/names_strategies.h"
#include "ui/names_view.h"
#include "ui/new_contact_view.h"
#include "ui/resource_manager.h"
#include "ui/services_detail_view.h"
#include "ui/view_core.h"
#include "platform/fs/device_path.h"
#include "platform/shell/process.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

// OpenChat refuses this kind, just as it refuses kind 7.
constexpr int kPhoneKind = 9;
// The starter under the name it has on this platform.
constexpr const char16_t* kStarterProgram = u"\\Windows\\VelmoWD";

// What the buddy, privacy and service-account screens ask of the program.
class CModuleViewsHost : public ui::IAccountViewsHost {
public:
    explicit CModuleViewsHost(CVelmoModule& module) : module_(module) {}

    // With no engine the request is dropped and the screen is told nothing; SearchContact,
    // AddContact and SetPrivacyValue behave the same way.
    void ChangeServiceState(int action, int serviceId, const WString& user, const WString& password) override {
        if (IMessagingEngine* engine = module_.Engine()) engine->ChangeServiceState(action, serviceId, user, password);
    }
    void SearchContact(const WString& text) override {
        if (IMessagingEngine* engine = module_.Engine()) engine->SearchContact(text);
    }
    void AddContact(const WString& id) override {
        if (IMessagingEngine* engine = module_.Engine()) engine->AddContact(id);
    }
    void SetPrivacyValue(int mask) override {
        if (IMessagingEngine* engine = module_.Engine()) engine->SetPrivacyValue(mask);
    }

    // The flag is set under serviceLock, but the lock is given up before OnServicesChanged, which
    // calls into the buddy list and must not do so with the storage held. An unknown id changes
    // nothing in the storage, yet the list is still told. OnServicesChanged checks for the GUI
    // thread, so this has to be called there.
    void MarkServiceEnabled(int serviceId) override {
        CCommonStorage& storage = *module_.Storage();
        {
            CScopedLock lock(storage.serviceLock);
            if (ServiceRecord* record = storage.FindService(serviceId)) record->enabled = true;
        }
        module_.OnServicesChanged();
    }
    // The name is copied out while serviceLock is held, since the record belongs to the storage.
    // On false, name keeps whatever the caller had in it.
    bool GetServiceName(int serviceId, WString& name) override {
        CCommonStorage& storage = *module_.Storage();
        CScopedLock lock(storage.serviceLock);
        const ServiceRecord* record = storage.FindService(serviceId);
        if (!record) return false;
        name = record->name;
        return true;
    }
    void ClearSearchResults() override { module_.Storage()->ClearSearchResults(); }
    bool GetFirstSearchResult(WString& id) override {
        CCommonStorage& storage = *module_.Storage();
        // One hold of chatLock spans the count, the lookup and the copy of the id, so results
        // cannot be cleared between them by another holder of the lock.
        CScopedLock lock(storage.chatLock);
        if (storage.GetSearchResultCount() == 0) return false;
        const SearchResultRecord* first = storage.GetSearchResult(0);
        if (!first) return false;
        id = first->id;
        return true;
    }
    bool GetPhoneNumberFlag() override { return module_.Storage()->findByNumberOffered; }
    // Exactly three flags are copied each way; the parameter is really a pointer, so the caller's
    // array must have room for three.
    void GetPrivacyFlags(bool flags[3]) override { std::copy_n(module_.Storage()->privacyFlags, 3, flags); }
    void SetPrivacyFlags(const bool flags[3]) override { std::copy_n(flags, 3, module_.Storage()->privacyFlags); }

    int GetInvitationCount() override { return module_.Settings()->FAFCount; }
    bool SendInvitationSms(const WString& number, WString& error) override {
        std::string narrow;
        // Works on UTF-16 units: anything from 0x80 up becomes '?', so "+49é1" turns into "+49?1",
        // and a character made of a surrogate pair becomes two question marks. The result has as
        // many characters as number has units.
        for (char16_t c : number) narrow += c < 0x80 ? char(c) : '?';
        if (module_.Settings()->SendInvitationSms(narrow)) return true;
        // error is written only on failure; after a success it still holds the caller's text.
        error = module_.Skin()->GetString(res::kTextInternalErrorUnexpectedServer, true);
        return false;
    }
    int GetJoystickAction() override { return module_.Settings()->joystickAction; }
    void SetJoystickAction(int action) override { module_.Settings()->SetJoystickAction(action); }
    void SetUserId(const WString& userId) override { module_.Settings()->userId = userId; }
    // Counts by asking for entries until one is null: with entries 0 to 2 it asks for 0, 1, 2 and
    // 3 and returns 3. Entries must therefore be numbered from 0 without gaps, and GetLanguage
    // accepts the same indexes.
    size_t GetLanguageCount() override {
        size_t n = 0;
        while (module_.Settings()->GetLanguageEntry(n)) ++n;
        return n;
    }
    bool GetLanguage(size_t n, WString& name, int& languageIndex) override {
        const TLanguageEntry* entry = module_.Settings()->GetLanguageEntry(n);
        if (!entry) return false;
        name = entry->name;
        languageIndex = entry->languageIndex;
        return true;
    }
    int GetCurrentLanguage() override { return module_.Settings()->uiLanguage; }
    void WriteUiLanguage(int languageIndex) override {
        CRegistryKey& key = module_.Settings()->SettingsKey();
        if (!key.IsOpen()) return;
        // Not kept: the language is chosen again from the device's at the next start.
        (void)(key.SetDWORD(u"LangUI", uint32_t(languageIndex)) && key.Flush());
    }

    // The leading :: selects the global function. Without it the name would find this method,
    // which would call itself without end.
    bool IsCellularAvailable() override { return ::IsCellularAvailable(); }
    // False also when the services or the phone book do not exist; no load is begun then, so the
    // requester should not wait for an answer.
    bool LoadPhoneBook(IGetPBContactsCallBack* requester) override {
        CPhoneBookContacts* book = module_.Services() ? module_.Services()->PhoneBook() : nullptr;
        return book && book->LoadContacts(requester);
    }
    void WaitForPhoneBook() override {
        if (CPhoneBookContacts* book = module_.Services() ? module_.Services()->PhoneBook() : nullptr)
            book->WaitForLoad();
    }
    void EndPhoneBookWait() override {
        if (module_.Services()) module_.Services()->EndLoadingWait();
    }
    // The starter waits for this program to end and starts it again.
    bool RestartProgram() override {
        // An empty path means the starter could not be located, and nothing is launched.
        const std::string starter = plat::fs::ToRealPath(kStarterProgram);
        return !starter.empty() && plat::shell::StartProgramFile({starter, "/r"});
    }

    void ShowBuddiesView() override { module_.ShowContactsView(); }
    // Without the add-ons there is no services list to show, so the buddy list takes its place
    // rather than leaving the user where they were.
    void ShowServicesList() override {
        if (CModuleAddOns* addOns = module_.AddOns())
            addOns->ShowServicesList();
        else
            module_.ShowContactsView();
    }
    void ShowServiceDetails(int serviceId, const WString& title, int proxyStringId) override {
        module_.ShowServiceDetails(serviceId, title, proxyStringId);
    }
    void ShowNewContactView(const WString& number) override { module_.ShowNewContactView(number); }
    void ShowPhoneBookNames() override { module_.ShowPhoneBookNames(); }
    void ShowFreeSignUp() override { module_.SetActiveView(module_.AccountSetupView()); }
    void Exit(bool ask) override { module_.Exit(ask); }

private:
    CVelmoModule& module_;
};

// What the buddy list asks of the program.
class CModuleContactsHost : public IContactsViewHost {
public:
    explicit CModuleContactsHost(CVelmoModule& module) : module_(module) {}

    CCommonStorage* Storage() override { return module_.Storage(); }
    CSettings& Settings() override { return *module_.Settings(); }
    const ui::CResourceManager& Skin() override { return *module_.Skin(); }
    const ui::CLayoutMetrics& Metrics() override { return module_.ViewCore()->metrics; }
    bool IsOnline() override { return module_.State() == STATE_ONLINE; }
    bool HasConnectionManager() override { return module_.HasConnectionManager(); }
    CModuleAddOns* AddOns() override { return module_.AddOns(); }
    // With no engine the answer is false, so "missing" is reported only when an engine is there to
    // say so.
    bool BluetoothOutputMissing() override {
        IMessagingEngine* engine = module_.Engine();
        return engine && !engine->IsOutputDeviceAvailable(TOutputDevice(8));
    }

    // The result is dropped: when OpenChat refuses, the buddy list just stays on screen.
    void OpenChat(int kind, const WString& id) override { (void)module_.OpenChat(kind, id); }
    bool PlaceCall(int kind, const WString& id, bool quiet) override { return module_.PlaceCall(kind, id, quiet); }
    void CallCellular(int kind, const WString& id) override { module_.CallCellular(kind, id); }
    void CallThroughGateway(int gatewayKind, int kind, const WString& id) override {
        module_.CallThroughGateway(gatewayKind, kind, id);
    }
    bool SendFile(const WString& peer, int kind, int fileKind) override {
        return module_.SendFile(peer, kind, fileKind);
    }
    // The engine is asked first if there is one, but the local traces go either way, so a buddy
    // can be removed without an engine. PurgeContactHistory takes the peer before the kind, the
    // reverse of the calls around it, and needs the GUI thread.
    void RemoveContact(int kind, const WString& id) override {
        if (IMessagingEngine* engine = module_.Engine()) engine->RemoveContact(id);
        module_.NoteBuddyRemoved(kind, id);
        module_.PurgeContactHistory(id, kind);
    }
    void StartServerWait(int addOnId) override { module_.SetServerWaitTimer(true, addOnId); }

    void ShowPhoneBookNames() override { module_.ShowPhoneBookNames(); }
    void ShowPrivacySettings() override { module_.ShowSettingsNames(module_.PrivacyNamesView()); }
    void ShowJoystickSettings() override { module_.ShowSettingsNames(module_.JoystickNamesView()); }
    void ShowLanguages() override { module_.ShowSettingsNames(module_.LanguageNamesView()); }
    void RequestConnectionChoice() override { module_.RequestConnectionChoice(); }
    void ShowConnectionMenu() override { module_.ShowConnectionMenu(); }
    ITabNavigation& TabNavigation() override { return module_.TabNavigation(); }
    wnd::HMENU GoToMenu() override { return module_.TabBar() ? module_.TabBar()->goToMenu : nullptr; }
    void OnTabCommand(wnd::UINT id) override {
        if (module_.TabBar()) module_.TabBar()->OnCommand(id);
    }
    void OnListTalkKey(wnd::LPARAM lParam, const std::function<void()>& callSelected) override {
        module_.OnListTalkKey(lParam, callSelected);
    }
    void OnEndKeyReleased() override { module_.OnEndKeyReleased(); }
    void SignOut() override { module_.SignOut(); }
    void Exit(bool confirm) override { module_.Exit(confirm); }

private:
    CVelmoModule& module_;
};

}  // namespace

// Made on first use and kept by the module, so the reference handed out stays good for as long as
// contactsHost_ is not reset. The host refers back to the module and must not outlive it. Nothing
// locks the first call; ViewsHost works the same way.
IContactsViewHost& CVelmoModule::ContactsHost() {
    if (!contactsHost_) contactsHost_ = std::make_unique<CModuleContactsHost>(*this);
    return *contactsHost_;
}

ui::IAccountViewsHost& CVelmoModule::ViewsHost() {
    if (!viewsHost_) viewsHost_ = std::make_unique<CModuleViewsHost>(*this);
    return *viewsHost_;
}

bool CVelmoModule::CreateContactViews() {
    // The tab strip lives in the shown view; it starts in the buddy list with the Buddies tab.
    if (tabBar_ && contactsView_) {
        // The strip is created inside the buddy list's frame window, so contactsView_ needs its
        // window before this runs. A failure here ends the whole method before any of the views
        // below is made.
        if (!tabBar_->CreateStrip(skin_->Image(65), skin_->Image(66), skin_->Image(67), contactsView_->frameWindow,
                                  metrics_->tabStrip))
            return false;
        ui::TabPageInfo buddies;
        buddies.view = contactsView_;
        buddies.caption = skin_->GetString(res::kTextBuddies, true);
        buddies.icon = skin_->GetTabIcon(nullptr, 2);
        buddies.sortKey = 0;
        tabBar_->AddPage(buddies);
        contactsView_->hasTab = true;
        tabBar_->AddTab(buddies);
    }
    // From here on the first failure returns false and leaves the views already made in their
    // members. DestroyContactViews can take such a partial set, since it skips null pointers and
    // views without a live window.
    namesView_ = new ui::CNamesView(ViewsHost());
    if (!namesView_->CreateView()) return false;
    connectionNamesView_ = new ui::CNamesView(ViewsHost());
    if (!connectionNamesView_->CreateView()) return false;
    // All three strategies are allocated here, before any of their views, so the loop below must
    // account for each one even after a failure.
    const std::pair<ui::CNamesView**, ui::CNamesViewStrategy*> settingsLists[] = {
        {&joystickNamesView_, new ui::CJoystickSettingsStrategy(ViewsHost())},
        {&privacyNamesView_, new ui::CPrivacySettingsStrategy(ViewsHost())},
        {&languageNamesView_, new ui::CLanguageListNamesStrategy(ViewsHost())},
    };
    bool made = true;
    for (const auto& [view, strategy] : settingsLists) {
        // After a failure the loop keeps going only to free strategies that no view has received.
        // If the privacy view fails, the joystick and privacy strategies are already with their
        // views, and just the language strategy is deleted here; languageNamesView_ is not
        // assigned.
        if (!made) {
            delete strategy;
            continue;
        }
        *view = new ui::CNamesView(ViewsHost());
        (*view)->SetStrategy(strategy);
        made = (*view)->CreateView();
    }
    if (!made) return false;
    newContactView_ = new ui::CNewContactView(ViewsHost());
    if (!newContactView_->CreateView()) return false;
    servicesDetailView_ = new ui::CServicesDetailView(ViewsHost());
    return servicesDetailView_->CreateView();
}

// Destroys the windows made by CreateContactViews, leaving the buddy list and its tab strip alone.
// The pointers are cleared afterwards because the Show methods below test them: a late request
// then finds null and does nothing instead of reaching a destroyed screen.
void CVelmoModule::DestroyContactViews() {
    for (ui::CBaseView* view :
         std::initializer_list<ui::CBaseView*>{namesView_, newContactView_, connectionNamesView_, joystickNamesView_,
                                               privacyNamesView_, languageNamesView_, servicesDetailView_})
        if (view && wnd::IsWindow(view->Handle())) wnd::DestroyWindow(view->Handle());
    namesView_ = nullptr;
    connectionNamesView_ = nullptr;
    joystickNamesView_ = nullptr;
    privacyNamesView_ = nullptr;
    languageNamesView_ = nullptr;
    newContactView_ = nullptr;
    servicesDetailView_ = nullptr;
}

// ---- screens ----

void CVelmoModule::ShowPhoneBookNames() { ShowNamesStrategy(new ui::CPBNameViewStrategy(ViewsHost())); }

// Lists shown this way share namesView_, each replacing the strategy of the one before. The
// settings lists and the connection menu have views of their own.
void CVelmoModule::ShowNamesStrategy(ui::CNamesViewStrategy* strategy) { ShowNamesStrategy(namesView_, strategy); }

// Takes over the strategy in every case: it goes to the view, or is deleted when there is no view,
// so callers can pass a fresh new expression and forget it.
void CVelmoModule::ShowNamesStrategy(ui::CNamesView* view, ui::CNamesViewStrategy* strategy) {
    VERIFY_GUI_THREAD();
    if (!view) {
        delete strategy;
        return;
    }
    // The strategy is set before the view becomes active, so the screen does not come up with the
    // previous list.
    view->SetStrategy(strategy);
    SetActiveView(view);
}

// These views keep the strategy given to them in CreateContactViews, so showing one needs no new
// strategy. A null view, or one without a strategy, leaves the current screen in place.
void CVelmoModule::ShowSettingsNames(ui::CNamesView* view) {
    if (view && view->Strategy()) SetActiveView(view);
}

void CVelmoModule::ShowConnectionMenu() {
    ui::IConnectionMenu* menu = connectionManager_ ? connectionManager_->ConnectionMenu() : nullptr;
    // The strategy is created only once a menu is known to exist, because it is given a reference
    // to it. That menu belongs to the connection manager, which must stay alive while this screen
    // can be used.
    if (menu) ShowNamesStrategy(connectionNamesView_, new ui::CConnectionManagerViewStrategy(ViewsHost(), *menu));
}

void CVelmoModule::RequestConnectionChoice() {
    IChangeConnectionResult* result = connectionManager_ ? connectionManager_->ChangeResult() : nullptr;
    // Posted, not sent, so the choice screen opens from the message loop after the current handler
    // has returned. The raw pointer travels in the message, so its target must still exist when
    // the message is handled; CModuleConnection passes itself, which ties this to the manager's
    // lifetime.
    if (result && mainWindow_)
        wnd::PostMessage(mainWindow_->Handle(), kMsgShowChangeConnection, reinterpret_cast<wnd::WPARAM>(result), 0);
}

void CVelmoModule::ShowNewContactView(const WString& number) {
    if (newContactView_) newContactView_->Fill(number);
}

// The views host passes a service id, the title and a proxy string id in these three places.
void CVelmoModule::ShowServiceDetails(int kind, const WString& name, int titleId) {
    if (!servicesDetailView_) return;
    // Remembers the screen to return to. Opened from a list, the list is stored; called again
    // while the details are already showing, the list is kept, since otherwise the screen would
    // name itself as its own way back.
    if (CurrentView() != servicesDetailView_ && servicesDetailView_->previousView != CurrentView())
        servicesDetailView_->previousView = CurrentView();
    servicesDetailView_->Fill(kind, name, titleId);
}

// ---- conversations ----

bool CVelmoModule::OpenChat(int kind, const WString& id) {
    VERIFY_GUI_THREAD();
    // Chats open only while online, and never for kinds 7 and 9. The test comes before the storage
    // is touched, so a refused call leaves no empty session behind.
    if (State() != STATE_ONLINE || kind == 7 || kind == kPhoneKind || !storage_) return false;
    ChatSessionRecord* session = nullptr;
    CChatView* view = nullptr;
    {
        // Finding and creating happen under one hold of chatLock, so two callers cannot both miss
        // the session and create it twice. The view is built after the lock is released, which
        // keeps window creation out of it.
        CScopedLock lock(storage_->chatLock);
        session = storage_->FindChatSession(kind, id);
        if (!session) session = storage_->CreateChatSession(kind, id);
        if (!session) return false;
        view = session->chatView;
    }
    if (!view) view = CreateChatView(session);
    if (!view) return false;
    // The tab has to exist before ActivatePage can select it, so this comes first. For a chat
    // already open it only flashes the existing tab, which the following steps then select.
    ShowChatTab(view, true);
    if (tabBar_) tabBar_->ActivatePage(view);
    SetActiveView(view);
    OnTabSelected(view);
    return true;
}

// flash matters only for a tab that already exists; a new one is animated from the start whatever
// the caller passes.
void CVelmoModule::ShowChatTab(CChatView* view, bool flash) {
    VERIFY_GUI_THREAD();
    if (!tabBar_ || !view) return;
    if (!tabBar_->HasTab(view)) {
        view->hasTab = true;
        ui::TabPageInfo info;
        info.view = view;
        info.caption = skin_->GetString(res::kTextChat, true);
        info.icon = skin_->GetTabIcon(nullptr, 2);
        info.sortKey = 2;
        // The caption is the same general text on every chat tab, so the view's title goes into
        // the menu text to tell conversations apart.
        info.menuText = view->Title();
        // A chat's tab cycles its two icon frames until it is selected.
        info.animated = true;
        info.frameCount = 2;
        tabBar_->AddTab(info);
    } else if (flash) {
        tabBar_->FlashTab(view);
    }
}

bool CVelmoModule::IsWindowFullyVisible(wnd::HWND window) {
    wnd::RECT client, clip;
    if (!wnd::GetClientRect(window, &client)) return false;
    // Other windows over it count, its own children (the tab strip it carries) do not.
    const wnd::HDC dc = wnd::GetDCEx(window, nullptr, 0);
    if (!dc) return false;
    // The clip box is the smallest rectangle around the part that can be drawn. For a 240 by 268
    // client area whose lowest 40 rows are covered it is 240 by 228, which differs from the client
    // rectangle, so the answer is false. A fully covered window gives NULLREGION.
    const int kind = wnd::GetClipBox(dc, &clip);
    wnd::ReleaseDC(window, dc);
    return kind != wnd::NULLREGION && wnd::EqualRect(&clip, &client);
}

// Brings up one thing per call and returns true if there was any. While missed calls are counted
// the history wins each time, and chats wait their turn.
bool CVelmoModule::ShowNextChat() {
    VERIFY_GUI_THREAD();
    // Missed calls come first: the history shows them.
    if (services_ && services_->Publisher().GetMissedCalls() > 0) {
        ShowHistoryView();
        return true;
    }
    // Takes the first unseen chat in list order and only adds or flashes its tab; the chat is not
    // made the active view, and seen is not changed here.
    for (CChatView* view : chatViews_) {
        if (view->seen) continue;
        ShowChatTab(view, true);
        return true;
    }
    return false;
}

void CVelmoModule::SetChatUnread(CChatView* view, bool unread) {
    VERIFY_GUI_THREAD();
    // The pointer is looked up among the open chats by value before anything uses it, so a view
    // that has since been closed is ignored without being dereferenced.
    if (!storage_ || std::find(chatViews_.begin(), chatViews_.end(), view) == chatViews_.end()) return;
    WString peer;
    {
        CScopedLock lock(storage_->chatLock);
        const ChatSessionRecord* session = storage_->FindChatSessionByView(view);
        if (!session) return;
        // The peer is copied out so that the overload taking a peer id runs after chatLock has
        // been released.
        peer = session->peerId;
    }
    SetChatUnread(peer, unread);
}

void CVelmoModule::CloseChatView(CChatView* view) {
    VERIFY_GUI_THREAD();
    if (!view) return;
    // SendMessage returns only after the main window has handled the request, so the switch to the
    // buddy list is dealt with before the chat's tab and window go. Posting it would let the
    // destruction run first.
    if (mainWindow_) wnd::SendMessage(mainWindow_->Handle(), kMsgShowContactsView);
    if (tabBar_) tabBar_->RemoveTab(view);
    const auto it = std::find(chatViews_.begin(), chatViews_.end(), view);
    // The view leaves the list before its window is destroyed, so messages sent during destruction
    // cannot make ShowNextChat or SetChatUnread pick it up again.
    if (it != chatViews_.end()) chatViews_.erase(it);
    if (wnd::IsWindow(view->Handle())) wnd::DestroyWindow(view->Handle());
}

// ---- purges ----

void CVelmoModule::PurgeContactHistory(const WString& peer, int kind) {
    VERIFY_GUI_THREAD();
    if (storage_) storage_->RemoveHistoryOfContact(peer, kind);
    // The history list follows the store when it is shown again.
}

void CVelmoModule::OnServicesChanged() {
    VERIFY_GUI_THREAD();
    if (contactsView_) contactsView_->OnServicesChanged();
}

void CVelmoModule::PurgeServiceContacts(int kind) {
    VERIFY_GUI_THREAD();
    if (!storage_) return;
    const int32_t removed = storage_->RemoveBuddiesOfKind(kind);
    // The list is told how many buddies went, after the storage has dropped them, and is left
    // alone when there were none.
    if (contactsView_ && removed > 0) contactsView_->OnBuddiesRemoved(removed);
    // Runs even when no buddy was removed, as history of the service can remain without any
    // buddies.
    storage_->RemoveHistoryOfService(kind);
}
