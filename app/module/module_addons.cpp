/*
 * Joins the add-on manager, the command executor, the script engine and the add-on screens to the
 * module and its messaging engine. Engine events are handed to the manager, whose reports come
 * back as callbacks and are mostly posted to the GUI thread before they touch a view. In the other
 * direction, commands and scripts ask the executor services here for chats, controls, sounds and
 * data, and many of these calls cross to the GUI thread and wait for the result. The constructor
 * builds the manager, executor and script engine, while the views exist only between CreateViews
 * and DestroyViews, so code that reaches for them checks for null.
 */
#include "app/module/module_addons.h"

#include <utility>

#include "addon_model/clone.h"
#include "addons/controls/base_control.h"
#include "addons/controls/browser_control.h"
#include "addons/controls/list_controls.h"
#include "addons/controls/text_controls.h"
#include "addons/script_host.h"
#include "addons/views/addon_management_view.h"
#include "addons/views/addon_subscription_view.h"
#include "addons/views/media_view.h"
#include "addons/views/media_view_manager.h"
#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/dialable.h"
#include "app/main_window.h"
#include "app/module/contacts_view.h"
#include "app/module/chat_view.h"
#include "app/module/device_power_manager.h"
#include "app/module/module_services.h"
#include "app/module/velmo_module.h"
#include "app/settings.h"
#include "foundation/strings.h"
#include "platform/base/log.h"
#include "platform/fs/device_path.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "ui/account_views_host.h"
#include "ui/layout_metrics.h"
#include "ui/mc_image.h"
#include "ui/message_boxes.h"
#include "ui/names_strategies.h"
#include "ui/resource_manager.h"
#include "ui/tab_control.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr uint32_t kOfflineText = 772, kSubscribingText = 613, kUnsubscribingText = 659, kUnsubscribeQuestion = 800,
                   kCredentialsRefused = 713;
constexpr int kSubscriptionWait = 6;
constexpr int32_t kAddOnServiceKind = 4;
constexpr int kSentIconSlot = 61, kReceivedIconSlot = 60;
constexpr const char16_t* kViewStyleName = u"AddOnsViewStyle";
constexpr int kTabIconSlot = 51;
// A COLORREF keeps blue in its high byte and red in its low one, so this is red 0x54, green 0x86,
// blue 0xB4.
constexpr wnd::COLORREF kTabIconBackground = 0xB48654;

// What message 0x513 carries beside the script host: the add-on the script runs for, and its text.
struct ScriptRequest {
    uint32_t channelId = 0;
    // Borrowed from the caller of RunScript. It stays valid because the message is sent, and the
    // caller is held until the script has run.
    const WString* text = nullptr;
};

}  // namespace

using namespace addons;

// The order matters: the executor needs the manager's downloader, and the script engine needs the
// executor. The manager learns of the executor and of this object last, once everything its
// reports may use has been built.
CModuleAddOns::CModuleAddOns(CVelmoModule& module) : module_(module) {
    manager_ = std::make_unique<CMediaChannelsManager>(plat::fs::InstallFolder());
    executor_ = std::make_unique<CCommandExecutor>(this, manager_->GetDownloader());
    (void)providers_.Subscribe(&consumer_, kProviderChat);          // the provider is built in
    (void)providers_.Subscribe(&consumer_, kProviderScreenChange);  // the provider is built in
    providers_.FileTransfers()->SetEnvironment(this);
    scripts_ = std::make_unique<CJavaScriptExecutor>(this);
    // A script engine that fails to start is only logged, and the other add-on functions are set
    // up regardless.
    if (!scripts_->Initialize(executor_.get())) plat::log::Write("addons", "no script engine");
    manager_->SetExecutor(executor_.get());
    manager_->SetCallback(this);
}

// Taken down against the direction of use. The views go before the manager and executor they were
// built on, the callback is cleared before the manager goes, and the executor goes last because
// the manager and the script engine were both given its address.
CModuleAddOns::~CModuleAddOns() {
    // PageTabIcon created these bitmaps through GDI, so they are given back here with
    // DeleteObject.
    for (TabIcon& icon : tabIcons_)
        if (icon.holder && icon.holder->bitmap) wnd::DeleteObject(icon.holder->bitmap);
    providers_.FileTransfers()->SetEnvironment(nullptr);
    views_.reset();
    manager_->SetCallback(nullptr);
    manager_.reset();
    scripts_.reset();
    executor_.reset();
}

// Must run on the GUI thread. The || chain stops at the first window that cannot be created, and
// the lists are linked to the subscription screen only when all three exist. Both lists share that
// one screen.
bool CModuleAddOns::CreateViews() {
    VERIFY_GUI_THREAD();
    views_ = std::make_unique<CMediaChannelViewManager>(*this, executor_.get(), manager_->GetDownloader());
    subscriptionView_ = new CAddOnSubscriptionView(*this);
    addOnsView_ = new CAddOnManagementView(*this, 0);
    servicesView_ = new CAddOnManagementView(*this, 1);
    if (!subscriptionView_->CreateView() || !addOnsView_->CreateView() || !servicesView_->CreateView()) return false;
    addOnsView_->SetSubscriptionView(subscriptionView_);
    servicesView_->SetSubscriptionView(subscriptionView_);
    return true;
}

// Clearing the pointers lets ReloadViews, SetOnline and the posted tasks run afterwards, since
// they skip null views. A view whose window is already gone is not destroyed again.
void CModuleAddOns::DestroyViews() {
    views_.reset();
    for (ui::CBaseView* view : std::initializer_list<ui::CBaseView*>{addOnsView_, servicesView_, subscriptionView_})
        if (view && wnd::IsWindow(view->Handle())) wnd::DestroyWindow(view->Handle());
    addOnsView_ = servicesView_ = nullptr;
    subscriptionView_ = nullptr;
}

void CModuleAddOns::ShowAddOnsView() { module_.ShowAddOnsPage(); }

// Returns the tab icon for a channel, drawn once and then served from tabIcons_. The key is the
// address of the source image, not the channel id, so channels that share an image share a bitmap.
// The holder stays the property of tabIcons_. Null means no skin, no tab image or no bitmap.
ui::ImageHolder* CModuleAddOns::PageTabIcon(uint16_t channelId) {
    MediaChannelImages images;
    ui::CResourceManager* skin = module_.Skin();
    if (!skin || !manager_->FindChannelImages(channelId, images) || !images.tabIcon) return nullptr;
    for (const TabIcon& icon : tabIcons_)
        if (icon.image == images.tabIcon) return icon.holder.get();
    // Drawn at the size of the skin's call tab icon, over the tab bar's transparent colour.
    wnd::SIZE size = skin->ImageSize(kTabIconSlot);
    // A skin without a usable size for the slot, say 0 by 0, leaves the icon at its own image's
    // size.
    if (size.cx <= 0 || size.cy <= 0) size = images.tabIcon->GetSize(false);
    wnd::HBITMAP bitmap = wnd::CreateBitmap(size.cx, size.cy);
    if (!bitmap) return nullptr;
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, bitmap);
    wnd::HBRUSH brush = wnd::CreateSolidBrush(kTabIconBackground);
    const wnd::RECT all{0, 0, size.cx, size.cy};
    // A new bitmap has no defined content, so the background is laid down before the image.
    // Wherever the image leaves pixels undrawn, this colour remains.
    wnd::FillRect(dc, &all, brush);
    images.tabIcon->Draw(dc, all);
    // The bitmap has to leave the device context before it is used elsewhere, because GDI lets a
    // bitmap be selected into one context at a time.
    wnd::SelectObject(dc, old);
    wnd::DeleteObject(brush);
    wnd::DeleteDC(dc);
    TabIcon icon{images.tabIcon, std::make_unique<ui::ImageHolder>(ui::ImageHolder{bitmap})};
    // The holder is a separate heap object, so the pointer handed out stays good when the vector
    // grows and moves its entries.
    tabIcons_.push_back(std::move(icon));
    return tabIcons_.back().holder.get();
}

void CModuleAddOns::ShowServicesView() {
    if (servicesView_) module_.SetActiveView(servicesView_);
}

void CModuleAddOns::SetOnline(bool online) {
    for (ui::CBaseView* view : std::initializer_list<ui::CBaseView*>{addOnsView_, servicesView_})
        if (view) view->SetOnline(online);
}

// ---- GUI thread queue ----

wnd::LRESULT CModuleAddOns::SendToMainWindow(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    // SendMessage returns only when the window has dealt with the message, so callers may pass
    // addresses of their own locals. Without a main window the result is 0, which RunScript reads
    // as failure.
    CMainWindow* window = module_.MainWindow();
    return window ? wnd::SendMessage(window->Handle(), msg, wParam, lParam) : 0;
}

void CModuleAddOns::ReloadViews() {
    VERIFY_GUI_THREAD();
    for (CAddOnManagementView* view : {addOnsView_, servicesView_})
        if (view) view->Reload();
}

// ---- engine events ----

void CModuleAddOns::OnChannelAdded(MediaChannelInfo* channel) {
    // The raw pointer becomes owned here and passes to the manager. The data, message and command
    // handlers below take ownership in the same way, so the engine must not use a record after
    // handing it over.
    manager_->OnChannelAdded(std::unique_ptr<MediaChannelDescription>(channel));
}

void CModuleAddOns::OnChannelData(MediaChannelDataInfo* data) {
    manager_->OnChannelContent(std::unique_ptr<MediaChannelDataInfo>(data));
}

void CModuleAddOns::OnChannelMessage(MediaChannelMessageInfo* message) {
    manager_->OnChannelMessage(std::unique_ptr<MediaChannelMessageInfo>(message));
}

// While the program is exiting the command is not run. It is owned from the moment it arrives, so
// this path has to delete it.
void CModuleAddOns::OnClientCommand(MediaChannelClientCommandExecution* command) {
    if (module_.State() == STATE_EXITING) {
        delete command;
        return;
    }
    manager_->OnClientCommand(std::unique_ptr<MediaChannelClientCommandExecution>(command));
}

// The answer does not say whether it concerns joining or leaving; the manager's present state
// decides. If channel 7 is not subscribed, result 0 marks it subscribed, and the next result 0 for
// channel 7 marks it unsubscribed. The whole change is posted, so it happens on the GUI thread.
void CModuleAddOns::OnSubscribeResult(uint16_t channelId, int result) {
    ui::CGuiThread::Post([this, channelId, result] {
        // The wait ends first, whatever the result, so no message box opens while it is still up.
        // The exchange leaves 0 behind, so a later answer does not end this wait again.
        module_.EndWait(std::exchange(subscriptionWait_, 0));
        if (result == 2) {
            ui::ShowErrorMessage(kCredentialsRefused);
            return;
        }
        // Any other failure only closes the wait; the subscription and the lists stay as they
        // were.
        if (result != 0) return;
        if (manager_->IsSubscribed(channelId)) {
            // The answer ends a subscription: its page goes with it.
            manager_->MarkUnsubscribed(channelId);
            // The executor and the script engine let go of the channel before its page is closed.
            executor_->DropChannel(channelId);
            scripts_->DropChannel(channelId);
            if (views_)
                if (CMediaView* page = views_->FindChannelView(channelId)) page->Close();
        } else {
            manager_->MarkSubscribed(channelId);
        }
        // The subscription screen hears of the result only while it is the one shown. The lists
        // are reloaded in either case.
        if (subscriptionView_ && module_.CurrentView() == subscriptionView_)
            subscriptionView_->OnSubscriptionResult(channelId);
        ReloadViews();
    });
}

void CModuleAddOns::RemoveAllChannels() {
    // Open pages are closed while their channels still exist, and the lists are reloaded last so
    // that they show the emptied manager.
    if (views_) views_->CloseAllChannelViews();
    manager_->RemoveAllChannels();
    ReloadViews();
}

// ---- add-on manager reports ----

void CModuleAddOns::OnMediaChannelListChanged(const MediaChannelExtraDescription&, bool listed) {
    if (listed) ui::CGuiThread::Post([this] { ReloadViews(); });
}

// An add-on with a buddy: its row joins the buddy list as the presence reports do.
void CModuleAddOns::OnMediaChannelBuddy(uint32_t channelId, const WString& name) {
    ContactStatusInfo info;
    info.displayName = name;
    // The channel id becomes decimal text, so 1234 gives the contact id "1234". Digits are plain
    // ASCII, which makes widening them one by one correct.
    const std::string digits = std::to_string(channelId);
    info.id = WString(digits.begin(), digits.end());
    info.kind = kAddOnServiceKind;
    info.network = 5;
    info.status = 7;
    module_.OnContactStatus(&info);
}

// The user left an add-on with a buddy: its row goes from the buddy list.
void CModuleAddOns::OnMediaChannelBuddyRemoved(uint32_t channelId) {
    ui::CGuiThread::Post([this, channelId] {
        CCommonStorage* storage = module_.Storage();
        if (!storage) return;
        // The stored row goes first, so the reload builds the list without it.
        storage->RemoveBuddyById(int32_t(channelId));
        if (CContactsView* buddies = module_.ContactsView()) buddies->Reload();
    });
}

void CModuleAddOns::OnMediaChannelUpdated(const MediaChannelMessageInfo& message) {
    // The view manager takes a copy of its own, on the GUI thread.
    auto copy = std::make_shared<std::unique_ptr<MediaChannelMessageInfo>>(std::make_unique<MediaChannelMessageInfo>());
    (*copy)->channelId = message.channelId;
    (*copy)->messageId = message.messageId;
    // A control that cannot be cloned is left out, so the copy may hold fewer controls than the
    // message.
    for (const MediaChannelControl* control : message.controls)
        if (MediaChannelControl* c = CloneMediaChannelControl(control)) (*copy)->controls.push_back(c);
    CopyCommandList(message.commands, (*copy)->commands);
    ui::CGuiThread::Post([this, copy] {
        if (views_) views_->HandleChannelMessage(std::move(*copy));
        // Ends the indication that RequestMediaChannelMessage started, even if there are no views
        // to show the message.
        module_.SetServerWaitTimer(false, -1);
    });
}

// The content's pictures are loaded: the lists redraw, and an open page's tab takes its icon.
void CModuleAddOns::OnMediaChannelContent(uint32_t channelId, const MediaChannelDataInfo&) {
    ui::CGuiThread::Post([this, channelId] {
        ReloadViews();
        CMediaView* page = views_ ? views_->FindChannelView(uint16_t(channelId)) : nullptr;
        ui::CTabControl* tabs = module_.TabBar();
        // Only a page that has a tab needs an icon; for the others the list reload above is
        // enough.
        if (!page || !tabs || !tabs->HasTab(page)) return;
        if (ui::ImageHolder* icon = PageTabIcon(uint16_t(channelId))) tabs->SetTabIcon(page, icon, 1);
    });
}

// ---- screens ----

void CModuleAddOns::ChangeAddOnSubscription(uint16_t channelId, bool subscribe, const WString& user,
                                            const WString& password) {
    IMessagingEngine* engine = module_.Engine();
    // Checked before the question below, so a user who is offline is not asked to confirm
    // something that cannot be sent.
    if (module_.State() != STATE_ONLINE || !engine) {
        ui::ShowWarningMessage(kOfflineText);
        return;
    }
    if (!subscribe && !ui::AskYesNo(kUnsubscribeQuestion)) return;
    // The wait's id is stored before the request goes out, so OnSubscribeResult finds it however
    // soon the answer comes.
    subscriptionWait_ =
        module_.RequestWaitDialog(subscribe ? kSubscribingText : kUnsubscribingText, kSubscriptionWait, false, false);
    engine->SubscribeMediaChannel(channelId, subscribe ? 1 : 0, user, password);
}

// The page is asked for: the server-wait indication runs until it comes.
void CModuleAddOns::RequestMediaChannelMessage(uint16_t channelId, int kind) {
    // Started before the request, so that a quick answer cannot try to stop an indication that has
    // not begun.
    module_.SetServerWaitTimer(true, channelId);
    if (IMessagingEngine* engine = module_.Engine()) engine->RequestMediaChannelMessage(channelId, kind);
}

std::vector<AddOnServiceRecord> CModuleAddOns::Services() {
    std::vector<AddOnServiceRecord> out;
    CCommonStorage* storage = module_.Storage();
    if (!storage) return out;
    // An id whose record is not found is skipped, so the result may be shorter than the count. The
    // built-in flag travels with each record, and nothing is filtered out here.
    for (int32_t i = 0; i < storage->GetServiceCount(); ++i)
        if (const ServiceRecord* s = storage->FindService(storage->GetServiceIdAt(i)))
            out.push_back({s->serviceId, s->name, s->enabled, s->builtIn});  // built-in accounts are not listed
    return out;
}

void CModuleAddOns::ChangeServiceState(int action, int serviceId, const WString& user, const WString& password) {
    if (IMessagingEngine* engine = module_.Engine()) engine->ChangeServiceState(action, serviceId, user, password);
}

void CModuleAddOns::ShowServiceDetails(int serviceId, const WString& name, int proxyStringId) {
    module_.ShowServiceDetails(serviceId, name, proxyStringId);
}

// The SIP providers to choose from; the choice opens the service account form.
void CModuleAddOns::ShowSipNames() { module_.ShowNamesStrategy(new ui::CSIPNameViewStrategy(module_.ViewsHost())); }

// Back from the service account form: the configuration screen while it is open, else the Add-ons
// list on its tab.
void CModuleAddOns::ShowServicesList() {
    if (servicesView_ && !servicesView_->closed)
        ShowServicesView();
    else
        ShowAddOnsView();
}

int CModuleAddOns::GetAddOnsViewStyle() {
    uint32_t style = 0;
    if (CSettings* settings = module_.Settings())
        (void)settings->SettingsKey().QueryDWORD(kViewStyleName, style);  // unset: the default style
    // Only a stored 1 selects the other style. An unset value stays 0, and anything unexpected,
    // such as 7, also counts as 0.
    return style == 1 ? 1 : 0;
}

void CModuleAddOns::SetAddOnsViewStyle(int style) {
    // Not kept, the style is the default again at the next start.
    if (CSettings* settings = module_.Settings())
        (void)settings->SettingsKey().SetDWORD(kViewStyleName, uint32_t(style));
}

ui::CTabControl* CModuleAddOns::TabBar() { return module_.TabBar(); }

void CModuleAddOns::ShowBuddiesView() { module_.ShowContactsView(); }

// A call that is up, the client's or the phone's, is shown, and its window comes to the front half
// a second later.
bool CModuleAddOns::ShowActiveCall() {
    if (!module_.ShowActiveCall()) return false;
    module_.BringCurrentViewForwardLater();
    return true;
}

void CModuleAddOns::ShowCallView() { module_.ShowCallView(); }

bool CModuleAddOns::IsCellularIdle() {
    IGSMManager* cellular = module_.Services() ? module_.Services()->Cellular() : nullptr;
    // With no services or no cellular manager there is no phone call to wait for, so the answer is
    // idle.
    return !cellular || !cellular->IsCallActive();
}

IViewPlaceHolder* CModuleAddOns::BuddiesHost() { return module_.ContactsView(); }

// The chat with that peer; opened when there is none yet.
IViewPlaceHolder* CModuleAddOns::ChatHost(const WString& peer, uint16_t service) {
    CCommonStorage* storage = module_.Storage();
    if (!storage || peer.empty()) return nullptr;
    // The lock covers the lookup alone and is released before OpenChat runs. OpenChat reports only
    // success, so the lookup is repeated to get the view it made.
    const auto open = [&]() -> CChatView* {
        CScopedLock lock(storage->chatLock);
        ChatSessionRecord* session = storage->FindChatSession(int32_t(service), peer);
        return session ? session->chatView : nullptr;
    };
    CChatView* view = open();
    if (!view && module_.OpenChat(int(service), peer)) view = open();
    return view;
}

void CModuleAddOns::Exit(bool ask) { module_.Exit(ask); }

void CModuleAddOns::ShowMediaChannelPage(CMediaView* view) {
    if (view) module_.ShowMediaChannelPage(view->channelId, view);
}

// ---- file transfers ----

// The name the program shows for the peer everywhere: a buddy's (a phone number's through the
// phone book), else the id itself.
bool CModuleAddOns::FindPeerName(uint32_t serviceKind, const WString& peerId, WString& name) {
    // The name is written only when true is returned; without storage or settings the caller's
    // string is left alone.
    VERIFY_GUI_THREAD();
    CCommonStorage* storage = module_.Storage();
    CSettings* settings = module_.Settings();
    if (!storage || !settings) return false;
    name = GetContactDisplayName(*storage, *settings, int32_t(serviceKind), peerId);
    return true;
}

ui::ImageHolder* CModuleAddOns::LoadThumbnail(const WString& path) {
    VERIFY_GUI_THREAD();
    ui::CResourceManager* skin = module_.Skin();
    if (!skin) return nullptr;
    const ui::CLayoutMetrics& m = module_.ViewCore()->metrics;
    // Thumbnails are square and as high as a list row: a row height of 22 asks for 22 by 22, while
    // a height that is not yet set gives 16 by 16.
    const int side = m.listItemHeight > 0 ? m.listItemHeight : 16;
    return skin->LoadImageFromFile(path, wnd::SIZE{side, side});
}

ui::ImageHolder* CModuleAddOns::TransferIcon(uint32_t direction) {
    VERIFY_GUI_THREAD();
    ui::CResourceManager* skin = module_.Skin();
    // Direction 1 is the sent icon, and every other value gets the received one.
    return skin ? skin->Image(direction == 1 ? kSentIconSlot : kReceivedIconSlot) : nullptr;
}

// Counts one running transfer towards keeping the device awake. Each raise needs one
// LowerTransferCount, or the count never comes back down.
void CModuleAddOns::RaiseTransferCount() {
    VERIFY_GUI_THREAD();
    if (CDevicePowerManager* power = module_.PowerManager()) power->RaiseKeepAwake();
}

void CModuleAddOns::LowerTransferCount() {
    if (CDevicePowerManager* power = module_.PowerManager()) power->LowerKeepAwake();
}

// Sent, not posted: the chat's control subscribes before the new transfer's record goes out, so it
// hears of it too.
void CModuleAddOns::ShowTransferInChat(uint32_t serviceKind, const WString& peerId, uint8_t transferId) {
    CCommonStorage* storage = module_.Storage();
    if (!storage) return;
    CChatView* view = nullptr;
    {
        // Held only while the session is looked up. The send below waits for the view's thread,
        // and waiting with the lock held would hang both sides if that thread wanted the lock.
        CScopedLock lock(storage->chatLock);
        ChatSessionRecord* session = storage->FindChatSession(int32_t(serviceKind), peerId);
        view = session ? session->chatView : nullptr;
    }
    if (view && wnd::IsWindow(view->Handle()))
        wnd::SendMessage(view->Handle(), CChatView::kMsgAddTransfer, transferId, 0);
}

void CModuleAddOns::CancelFileTransfer(uint8_t transferId) {
    if (IMessagingEngine* engine = module_.Engine()) engine->CancelFileTransfer(transferId);
}

// ---- provider records to the executor ----

void CModuleAddOns::ProviderConsumer::OnData(const BaseProviderData& record) {
    // A screen change is passed on as a bare event; nothing else in the record is read.
    if (record.providerId == kProviderScreenChange) {
        owner_.executor_->OnScreenChange();
        return;
    }
    if (record.providerId != kProviderChat) return;
    // The provider id is the only evidence of the record's real type, so this cast must stay
    // behind the check above.
    const auto& chat = static_cast<const BaseChatProviderData&>(record);
    ChatEvent event;
    event.serviceKind = chat.number;
    event.contact = chat.text;
    event.event = chat.kind;
    // Only this kind of record carries a percentage. For the other kinds the cast would be wrong,
    // and event.percent keeps its initial value.
    if (chat.kind == BaseChatProviderData::kOccupied)
        event.percent = static_cast<const ChatProviderDataOccupiedPercents&>(record).percent;
    owner_.executor_->OnChatEvent(event);
}

// ---- executor services ----

bool CModuleAddOns::IsSubscribed(uint32_t channelId) { return manager_->IsSubscribed(channelId); }

WString CModuleAddOns::GetAddonName(uint32_t channelId) {
    const MediaChannelExtraDescription* record = manager_->FindChannel(channelId);
    // An unknown channel gives an empty name.
    return record ? record->name : WString();
}

void CModuleAddOns::SendMediaChannel(uint32_t channelId, MediaChannelParameterList parameters) {
    if (IMessagingEngine* engine = module_.Engine()) engine->SendMediaChannel(int(channelId), parameters);
    // The list is passed by value but holds pointers, and this method frees what they point to
    // whether or not there is an engine. Callers must not use the parameters afterwards.
    DeletePointerRange(parameters);
}

// Frees its parameters as SendMediaChannel does. The channel id is cut to 16 bits here, as in the
// view lookups below, so ids must fit: 65537 would arrive as 1.
void CModuleAddOns::SendClientNotification(uint32_t channelId, uint32_t kind, MediaChannelParameterList parameters) {
    if (IMessagingEngine* engine = module_.Engine())
        engine->SendClientNotification(uint16_t(channelId), int(kind), parameters);
    DeletePointerRange(parameters);
}

// The browser opener takes http and https addresses only.
void CModuleAddOns::OpenUrlInBrowser(const WString& url) { ::OpenUrlInBrowser(url); }

// Actions run on whichever thread brought them: the server's commands on the engine's thread,
// finished downloads on the HTTP thread, the user's on the GUI thread. What they do to windows,
// controls, sounds and scripts happens on the GUI thread, and the caller waits for it.

void CModuleAddOns::OpenChat(const WString& contact, uint32_t serviceKind) {
    // Passing the address of the caller's string works only because the message is sent; a posted
    // one could outlive it.
    SendToMainWindow(kMsgOpenChatSession, reinterpret_cast<wnd::WPARAM>(&contact), wnd::LPARAM(serviceKind));
}

// Placing a call shows its screens and its errors: it runs on the GUI thread.
void CModuleAddOns::PlaceCall(const WString& contact, uint32_t serviceKind) {
    // Posted, unlike its neighbours, so the caller does not wait for the call. The contact is
    // therefore captured by value.
    ui::CGuiThread::Post([this, contact, serviceKind] { module_.PlaceCall(int(serviceKind), contact, false); });
}

void CModuleAddOns::PlaySoundFile(const WString& path, int32_t loop) {
    // Any loop value other than 0 becomes 1.
    SendToMainWindow(kMsgPlaySound, reinterpret_cast<wnd::WPARAM>(&path), loop != 0);
}

// The host and the add-on's channel id are set on the GUI thread, in the run itself, so a script
// that arrives from the server never changes them under a script that runs already.
bool CModuleAddOns::RunScript(uint32_t channelId, const WString& text) {
    // False covers several cases alike: no script host, no main window, or a script that failed.
    if (!scripts_) return false;
    ScriptRequest request{channelId, &text};
    // Converted to the interface before it is turned into a number, because RunSentScript casts
    // back to this same type. Casting from the concrete class instead could give a wrong address
    // if the interface is not its first base.
    IJavaScriptExecutor* host = scripts_.get();
    return SendToMainWindow(kMsgRunScript, reinterpret_cast<wnd::WPARAM>(host),
                            reinterpret_cast<wnd::LPARAM>(&request)) != 0;
}

wnd::LRESULT CModuleAddOns::RunSentScript(wnd::WPARAM executor, wnd::LPARAM script) {
    VERIFY_GUI_THREAD();
    auto* host = reinterpret_cast<IJavaScriptExecutor*>(executor);
    const auto* request = reinterpret_cast<const ScriptRequest*>(script);
    // Both values come out of a window message as plain numbers, so each is checked before use.
    if (!host || !request || !request->text) return 0;
    // The run gets a string of its own and does not lean on the sender's.
    const WString text = *request->text;
    return host->Execute(request->channelId, text) ? 1 : 0;
}

void CModuleAddOns::CreateControl(uint32_t channelId, const MediaChannelParameterControl& control) {
    // The control is lent for the length of the call: CreateSentControl receives its address and
    // uses it before the send returns.
    SendToMainWindow(kMsgCreateControl, channelId, reinterpret_cast<wnd::LPARAM>(&control));
}

void CModuleAddOns::CreateSentControl(wnd::WPARAM channelId, wnd::LPARAM parameter) {
    VERIFY_GUI_THREAD();
    const auto* control = reinterpret_cast<const MediaChannelParameterControl*>(parameter);
    // Without views the control is dropped, and the sender is not told.
    if (views_ && control && control->control) views_->PlaceControl(uint16_t(channelId), *control->control);
}

void CModuleAddOns::DeleteControl(uint32_t channelId, WStringView name) {
    // Run returns only after the lambda has finished, which is what makes capturing locals by
    // reference correct here and in the methods below.
    ui::CGuiThread::Run([&] {
        if (!views_) return;
        CMediaBaseControl* control = views_->FindControlByKey(uint16_t(channelId), name);
        // The control is removed through the host that holds it; one without a host is left alone.
        if (control && control->host) control->host->RemoveControl(name, &channelId, kRemoveDestroy);
    });
}

bool CModuleAddOns::Confirm(const WString& question) { return ui::AskYesNoText(question); }

// The buddy selected in the buddy list: its service kind and its id, which the actions that take a
// contact (chat, call) use.
bool CModuleAddOns::GetSelectedBuddy(uint32_t& serviceKind, WString& name) {
    bool found = false;
    ui::CGuiThread::Run([&] {
        CContactsView* buddies = module_.ContactsView();
        const std::optional<BuddyRecord> buddy = buddies ? buddies->GetSelectedBuddy() : std::nullopt;
        // With no buddy selected both outputs stay untouched, so callers must look at the return
        // value first.
        if (!buddy) return;
        serviceKind = uint32_t(buddy->kind);
        name = buddy->id;
        found = true;
    });
    return found;
}

bool CModuleAddOns::GetEditText(uint32_t channelId, WStringView control, WString& text) {
    bool found = false;
    ui::CGuiThread::Run([&] {
        CMediaBaseControl* c = views_ ? views_->FindControlByKey(uint16_t(channelId), control) : nullptr;
        // The cast of a null pointer is null, so the single check below covers missing views, an
        // unknown control and a control of another kind.
        auto* edit = dynamic_cast<CMediaTextViewControl*>(c);
        if (!edit) return;
        text = edit->GetText();
        found = true;
    });
    return found;
}

// Hands out a clone, which the caller owns and must delete. The list's own id belongs to the list
// and may change once the GUI thread moves on. Null means no such list or nothing selected.
MediaChannelParameter* CModuleAddOns::GetSelectedItemId(uint32_t channelId, WStringView control) {
    MediaChannelParameter* copy = nullptr;
    ui::CGuiThread::Run([&] {
        CMediaBaseControl* c = views_ ? views_->FindControlByKey(uint16_t(channelId), control) : nullptr;
        auto* list = dynamic_cast<CMCIconTextListControl*>(c);
        MediaChannelParameter* id = list ? list->GetSelectedItemId() : nullptr;
        copy = id ? CloneMediaChannelParameter(id) : nullptr;
    });
    return copy;
}

// A browser that shows its page: its flag and content change and it loads them again.
void CModuleAddOns::ChangeBrowserData(uint32_t channelId, WStringView control, bool isUrl, const WString& content) {
    ui::CGuiThread::Run([&] {
        CMediaBaseControl* c = views_ ? views_->FindControlByKey(uint16_t(channelId), control) : nullptr;
        auto* browser = dynamic_cast<CMCBrowserControl*>(c);
        // The static_cast below relies on the type test at the end of this line. A browser that
        // has not been created yet is left unchanged.
        if (!browser || !browser->created || !browser->model || browser->model->type != kControlBrowser) return;
        auto* model = static_cast<MediaChannelControlBrowser*>(browser->model);
        model->flag = isUrl;
        if (auto* text = dynamic_cast<MediaChannelParameterText*>(model->parameters[0])) {
            text->text = content;
        } else {
            // Content that was not a text of its own (a reference, or none) becomes one, under
            // the same name.
            auto* replacement = new MediaChannelParameterText();
            // The name has to be copied before the old parameter is deleted two lines on. Keeping
            // it means the content can still be found under that name.
            if (model->parameters[0]) replacement->name = model->parameters[0]->name;
            replacement->text = content;
            delete model->parameters[0];
            model->parameters[0] = replacement;
        }
        // Comes last, so the page loads with both the new flag and the new content.
        browser->Reload();
    });
}

bool CModuleAddOns::OnCacheFileReady(uint32_t channelId, uint32_t kind, const WString& name) {
    // If the manager does not accept the file, the lists are not reloaded and the caller gets
    // false.
    if (!manager_->OnCacheFileReady(channelId, kind, name)) return false;
    ui::CGuiThread::Post([this] { ReloadViews(); });
    return true;
}

MediaChannelParameter* CModuleAddOns::GetMappedParameter(uint32_t channelId, WStringView name) {
    return manager_->GetMappedParameter(channelId, name);
}

void CModuleAddOns::StoreParameter(uint32_t channelId, const MediaChannelParameter& parameter) {
    manager_->StoreParameter(channelId, parameter);
}

MediaChannelDataInfo* CModuleAddOns::FindChannelContent(uint32_t channelId) {
    return manager_->FindChannelContent(channelId);
}

CCacheStorage* CModuleAddOns::GetCacheStorage() { return manager_->GetCacheStorage(); }

void CModuleAddOns::SetViewRedraw(uint32_t channelId, bool redraw) {
    CMediaView* page = views_ ? views_->FindChannelView(uint16_t(channelId)) : nullptr;
    if (!page) return;
    // With redraw off the window stops painting, so a batch of changes does not flicker. Each call
    // with false needs a later one with true, or the page stays frozen.
    wnd::SendMessage(page->Handle(), wnd::WM_SETREDRAW, redraw ? 1 : 0, 0);
    // Turning redraw on again does not by itself paint what changed meanwhile, so the page is told
    // to catch up.
    if (redraw) page->OnControlsChanged();
}

void CModuleAddOns::RefreshViewCommands(uint32_t channelId) {
    if (CMediaView* page = views_ ? views_->FindChannelView(uint16_t(channelId)) : nullptr) page->RebuildMenus();
}

// Returns the control's live model, not a clone as GetSelectedItemId does, so the caller must not
// delete it. Null when the views or the control do not exist.
MediaChannelControl* CModuleAddOns::FindModel(uint32_t channelId, WStringView name) {
    CMediaBaseControl* c = views_ ? views_->FindControlByKey(uint16_t(channelId), name) : nullptr;
    return c ? c->model : nullptr;
}

MediaChannelControl* CModuleAddOns::FindControlDescription(uint32_t channelId, WStringView name) {
    return FindModel(channelId, name);
}

// A control that is not on an open page is passed over silently, so the change is not kept for
// later.
void CModuleAddOns::SetControlDisposition(uint32_t channelId, WStringView name, const ControlDisposition& disposition) {
    ui::CGuiThread::Run([&] {
        if (CMediaBaseControl* c = views_ ? views_->FindControlByKey(uint16_t(channelId), name) : nullptr)
            c->SetDisposition(disposition);
    });
}

void CModuleAddOns::SetListFocusedItem(uint32_t channelId, WStringView control, WStringView item) {
    ui::CGuiThread::Run([&] {
        CMediaBaseControl* c = views_ ? views_->FindControlByKey(uint16_t(channelId), control) : nullptr;
        // Controls that are not icon lists are ignored.
        if (auto* list = dynamic_cast<CMCIconTextListControl*>(c)) list->FocusItem(item);
    });
}

void CModuleAddOns::SetFocusedControl(uint32_t channelId, WStringView control) {
    if (views_) views_->ActivateControl(uint16_t(channelId), control);
}

bool CModuleAddOns::IsAddonTabOpen(uint32_t channelId) {
    return views_ && views_->FindChannelView(uint16_t(channelId));
}

bool CModuleAddOns::IsChatTabOpen(WStringView contact, uint32_t serviceKind) {
    CCommonStorage* storage = module_.Storage();
    ChatSessionRecord* session = storage ? storage->FindChatSession(int32_t(serviceKind), contact) : nullptr;
    // A session may exist without a view, and then the chat does not count as open.
    return session && session->chatView;
}

ScreenArea CModuleAddOns::GetListArea() {
    const wnd::RECT r = module_.ViewCore()->metrics.contentList;
    // The area is given as edges, not as a size: 0, 20, 240, 300 is 240 wide and 280 high.
    return {r.left, r.top, r.right, r.bottom};
}

ScreenArea CModuleAddOns::GetChatArea() {
    const wnd::RECT r = module_.ViewCore()->metrics.chatContent;
    return {r.left, r.top, r.right, r.bottom};
}

int32_t CModuleAddOns::GetScreenWidth() { return module_.ViewCore()->metrics.screenRect.Width(); }

int32_t CModuleAddOns::GetScreenHeight() { return module_.ViewCore()->metrics.screenRect.Height(); }

void CModuleAddOns::ShowInformation(WStringView text, WStringView title) {
    // An empty title selects the box without a title of its own.
    if (title.empty())
        ui::ShowInfoMessageText(text);
    else
        ui::ShowInfoMessageTitled(text, title);
}

// ---- the engine's channel list ----

uint16_t CModuleAddOns::EngineChannelList::GetChannelCount() { return owner_.manager_->GetChannelCount(); }

// The engine reads the record after the manager's lock is released, while another thread may remove
// the add-on (the user leaving the account, an announcement): it reads a copy kept for its own
// thread, which lasts until that thread's next call.
MediaChannelDescription* CModuleAddOns::EngineChannelList::GetChannel(uint16_t index) {
    thread_local MediaChannelDescription copy;
    // The list can shrink between GetChannelCount and this call, so an index that was valid a
    // moment ago may give null.
    return owner_.manager_->CopyChannel(index, copy) ? &copy : nullptr;
}

MediaChannelDescription* CModuleAddOns::EngineChannelList::FindChannel(uint16_t id) {
    // The manager returns a const record while the engine's interface wants a plain pointer. This
    // is the manager's own record, not a copy like the one from GetChannel, so it should only be
    // read.
    return const_cast<MediaChannelExtraDescription*>(owner_.manager_->FindChannel(id));
}

MediaChannelDataInfo* CModuleAddOns::EngineChannelList::FindChannelContent(uint16_t id) {
    return owner_.manager_->FindChannelContent(id);
}

uint16_t CModuleAddOns::EngineChannelList::GetListedCount() { return owner_.manager_->GetListedCount(); }

bool CModuleAddOns::EngineChannelList::IsSubscribed(uint16_t id) { return owner_.manager_->IsSubscribed(id); }

CCacheStorage* CModuleAddOns::EngineChannelList::GetCacheStorage() { return owner_.manager_->GetCacheStorage(); }

MediaChannelParameter* CModuleAddOns::EngineChannelList::GetMappedParameter(uint16_t channelId, const WString& name) {
    return owner_.manager_->GetMappedParameter(channelId, name);
}

CCommandStorage* CModuleAddOns::EngineChannelList::GetCommandStorage(uint16_t id) {
    return owner_.manager_->GetCommandStorage(id);
}

// Null before CreateViews and after DestroyViews.
CMediaChannelViewManager* CModuleAddOns::EngineChannelList::GetViewManager() { return owner_.views_.get(); }

int CModuleAddOns::EngineChannelList::MarkSubscribed(uint16_t id) {
    owner_.manager_->MarkSubscribed(id);
    // The result is 0 in every case and says nothing about what the manager did.
    return 0;
}

bool CModuleAddOns::EngineChannelList::MarkUnsubscribed(uint16_t id) { return owner_.manager_->MarkUnsubscribed(id); }
