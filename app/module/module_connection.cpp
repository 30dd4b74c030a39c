/*
 * Joins the connection manager to the rest of the program: it gives the manager settings, texts,
 * questions and wait dialogs, and builds the connection screens and feeds them their rows. Prompts
 * for a key, a connection or hotspot credentials are queued to the GUI thread through OnGui, which
 * drops them unless viewsAlive_ is set, so CreateViews has to succeed first and CloseViews ends
 * them. Waits are tracked by serial under waitLock_, so that EndWait ends only those asked for
 * here. Hotspot answers travel through credentialsRelay_, which lets a requester withdraw while
 * its screen is still up.
 */
#include "app/module/module_connection.h"

#include <utility>

#include "app/device_quirks.h"
#include "app/device_utils.h"
#include "app/main_window.h"
#include "app/module/velmo_module.h"
#include "app/settings.h"
#include "connection/internet_connection.h"
#include "connection/views/connection_group_view.h"
#include "connection/wimax_engine.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr int kWaitPlain = 0;
constexpr int kInstanceConnected = 2;

// Replaces one mark only: the first "%S" if there is one, otherwise the first "%s". "Join %s now?"
// with "Home" gives "Join Home now?". A text without a mark gets the argument after a space, so
// "Joined" becomes "Joined Home", and an empty argument leaves such a text as it was.
WString Substitute(const WString& text, const WString& argument) {
    for (const char16_t* mark : {u"%S", u"%s"}) {
        const size_t at = text.find(mark);
        if (at != WString::npos) return text.substr(0, at) + argument + text.substr(at + 2);
    }
    return argument.empty() ? text : text + u" " + argument;
}

}  // namespace

// Starts from the defaults of ConnectionConfig and overwrites only what the registry holds in
// usable form, so a missing key or an empty host keeps its default.
ConnectionConfig ReadConnectionConfig() {
    ConnectionConfig config;
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo")) return config;
    WString text;
    if (key.QueryString(u"HomePageUrl", text) && !text.empty()) config.homePageUrl = text;
    if (key.QueryString(u"BrokerHost", text) && !text.empty()) config.brokerHost = WideToUtf8(text);
    uint32_t port = 0;
    // The range is checked before the cast to 16 bits: 70000 would otherwise be cut to 4464 and
    // taken for a real port. Zero is refused too.
    if (key.QueryDWORD(u"BrokerPort", port) && port > 0 && port <= 0xFFFF)
        config.brokerPort = static_cast<uint16_t>(port);
    if (key.QueryString(u"TestWebHost", text) && !text.empty()) config.webHost = WideToUtf8(text);
    // Unlike the hosts above, an empty value is accepted here and replaces the default.
    if (key.QueryString(u"TrustedCaFile", text)) config.trustedCaFile = WideToUtf8(text);
    return config;
}

std::unique_ptr<IModuleConnectionManager> MakeConnectionManager(CVelmoModule& module,
                                                                IInternetConnectionCallback* owner) {
    return std::make_unique<CModuleConnection>(module, owner, ReadConnectionConfig());
}

CModuleConnection::CModuleConnection(CVelmoModule& module, IInternetConnectionCallback* owner,
                                     const ConnectionConfig& config)
    : module_(module), manager_(*this, owner, config) {}

CModuleConnection::~CModuleConnection() = default;

// The adapter is opened first, and if that fails the instance is not started at all. False means
// that either step failed.
bool CModuleConnection::Start() { return manager_.Adapter().Open() && manager_.StartInstance(); }

void CModuleConnection::Connect() { manager_.Start(); }

// Autoroaming and the reconnect timer are stopped before the instance, so that neither is left
// running to act on a stopped one.
void CModuleConnection::Stop() {
    manager_.StopAutoroaming();
    manager_.StopReconnectTimer();
    manager_.Instance().Stop();
}

void CModuleConnection::OfferDisconnects() {
    // The tests run from left to right, so the question comes up only for a radio that this
    // program switched on and that is still on.
    CWiFiPowerControl& power = manager_.Adapter().Power();
    if (power.SwitchedOnByUs() && power.IsPowerOn(true) && ui::AskYesNo(res::kTextWillYouDisconnectThe966))
        (void)power.SetPower(false, true);  // a radio that stays on is the user's to switch off
    (void)manager_.WiMAX().Disconnect();    // false: not ours, or the user keeps it
}

bool CModuleConnection::CreateViews() {
    choiceView_ = new connviews::CChangeConnectionView(*this);
    groupView_ = new connviews::CConnectionGroupView(*this, [this] { ShowContactsView(); });
    // Two choices only without a Wi-Fi device or without a phone radio.
    const bool simple = WiFiDeviceName().empty() || !IsPhoneRadioPresent();
    priorityView_ = new connviews::CConnectionPriorityView(*this, simple, [this] { ShowContactsView(); });
    credentialsView_ = new connviews::CWISPrCredentialsView([](uint32_t id) { ui::ShowWarningMessage(id); });
    keyView_ = new connviews::CNetworkKeyView();
    searchView_ = new connviews::CWLANSearchView(*this);
    // A view whose window was not made is deleted here; one with a window goes with it.
    auto made = [](auto*& view) {
        // True only for a finished view. When Create fails but a window exists, the pointer is
        // kept, so that CloseViews can destroy the window and the view with it.
        if (view->Create()) return true;
        if (!view->Handle()) {
            delete view;
            view = nullptr;
        }
        return false;
    };
    const bool ok = made(priorityView_) && made(groupView_) && made(choiceView_) && made(credentialsView_) &&
                    made(searchView_) && made(keyView_);
    // Opens the gate for OnGui and the show methods only when all six views were made; after a
    // partial failure they stay without effect.
    viewsAlive_ = ok;
    // The rows' pictures: the skin's connection images, the connected one for the entry in use.
    if (CSettings* settings = module_.Settings()) {
        ConnectionIconSources sources;
        sources.resources = module_.Skin();
        // Asked anew at each call, so the answer follows the connection as it changes. When
        // nothing is connected it returns false and leaves name and kind untouched. It captures
        // this object, which is why CloseViews has to take it back from the settings.
        sources.currentConnection = [this](WString& name, int32_t& kind) {
            if (manager_.Instance().GetStatus() != CConnectionInstance::Connected) return false;
            const TConnectionEntry entry = manager_.GetCurrentEntry();
            name = entry.name;
            kind = static_cast<int32_t>(entry.kind);
            return true;
        };
        settings->SetConnectionIconSources(std::move(sources));
    }
    return ok;
}

void CModuleConnection::CloseViews() {
    // Cleared before any window goes, so that work already queued by OnGui and calls made during
    // the teardown find the screens closed.
    viewsAlive_ = false;
    if (CSettings* settings = module_.Settings()) settings->SetConnectionIconSources({});
    ui::CBaseView* views[] = {choiceView_, groupView_, priorityView_, credentialsView_, keyView_, searchView_};
    for (ui::CBaseView* view : views) {
        if (view && wnd::IsWindow(view->Handle())) wnd::DestroyWindow(view->Handle());
    }
    // The views go with their windows, so these pointers must not outlive the loop. The show
    // methods test them for null.
    choiceView_ = nullptr;
    groupView_ = nullptr;
    priorityView_ = nullptr;
    credentialsView_ = nullptr;
    keyView_ = nullptr;
    searchView_ = nullptr;
}

// The flag is read when the queued call runs, not when it is posted: a prompt queued just before
// CloseViews does nothing afterwards. This object must still exist at that moment, since the check
// reads its member.
void CModuleConnection::OnGui(std::function<void()> fn) {
    ui::CGuiThread::Post([this, fn = std::move(fn)] {
        if (viewsAlive_) fn();
    });
}

void CModuleConnection::ShowScreen(ui::CBaseView* view) {
    if (!view) return;
    ui::CBaseView* current = module_.CurrentView();
    // A screen shown again while it is current keeps its old way back; otherwise it would name
    // itself as the previous view and leaving it would lead nowhere.
    if (current != view) view->previousView = current;
    module_.SetActiveView(view);
}

// Posts a message instead of switching directly, so the caller continues before the screen
// changes.
void CModuleConnection::ShowContactsView() {
    if (module_.MainWindow()) wnd::PostMessage(module_.MainWindow()->Handle(), kMsgShowContactsView);
}

WString CModuleConnection::Text(int id) {
    return module_.Skin() ? module_.Skin()->GetString(static_cast<uint32_t>(id), true) : WString();
}

void CModuleConnection::ShowChangeConnection(IChangeConnectionResult* target) {
    if (!choiceView_ || !viewsAlive_) return;
    if (!CInternetConnection::IsActiveSyncConnected()) {
        // The way back is set once and never to the choice or search screen. Going from contacts
        // to the choice, on to the search and back to the choice still leaves contacts as the
        // previous view, so the two screens cannot point at each other.
        ui::CBaseView* current = module_.CurrentView();
        if (current != choiceView_ && current != searchView_ && !choiceView_->previousView)
            choiceView_->previousView = current;
        choiceView_->target = target;
        module_.SetActiveView(choiceView_);
        return;
    }
    // Trying again repeats the whole method, including the ActiveSync test: if the desktop
    // connection has gone by then the choice screen opens, otherwise the question comes again.
    OfferActiveSync(target, true, [this, target] { ShowChangeConnection(target); });
}

void CModuleConnection::OfferActiveSync(IChangeConnectionResult* target, bool allow,
                                        const std::function<void()>& again) {
    // A desktop connection is up: it may be used instead.
    if (ui::AskYesNo(res::kTextWouldYouLikeTo872)) {
        // Only the choice screen passes allow as true. The search uses the desktop connection this
        // once and leaves the setting alone.
        if (CSettings* settings = module_.Settings(); settings && allow) settings->SetActiveSyncAllowed(true);
        TConnectionEntry entry;
        entry.name = Text(res::kTextActiveSync);
        entry.kind = ENTRY_ACTIVESYNC;
        if (target) target->OnConnectionChosen(entry);
        return;
    }
    // ActiveSync was declined, but another connection is already up, so there is nothing left to
    // decide. Without one, the user either tries again or leaves the program.
    if (manager_.GetStatus() == kInstanceConnected) return;
    if (ui::AskYesNo(res::kTextVelmoCantWorkWithout))
        again();
    else
        module_.Exit(false);
}

void CModuleConnection::ShowWLANSearch(IChangeConnectionResult* target) {
    VERIFY_GUI_THREAD();
    if (!searchView_ || !viewsAlive_) return;
    if (CInternetConnection::IsActiveSyncConnected()) {
        // As the choice screen, without changing the ActiveSync setting.
        OfferActiveSync(target, false, [this, target] { ShowWLANSearch(target); });
        return;
    }
    // A search opened from itself keeps its earlier way back, for the same reason as in
    // ShowScreen.
    searchView_->previousView =
        module_.CurrentView() == searchView_ ? searchView_->previousView : module_.CurrentView();
    searchView_->target = target;
    module_.SetActiveView(searchView_);
    // Kept in the list slot, apart from the connection's own wait, so that neither serial
    // overwrites the other. EndWait ends both.
    RequestWait(res::kTextLoadingConnectionsList, kWaitPlain, false, &ConnectionWaits::list);
}

// When the screen or the name is missing this returns without telling the result object anything.
void CModuleConnection::PromptForText(const char* networkName, IEnterNetworkKeyResult* result) {
    if (!keyView_ || !viewsAlive_ || !networkName) return;
    keyView_->Ask(networkName, result);
    ShowScreen(keyView_);
}

// Opens the adapter if needed. An empty name stands for no device, and CreateViews relies on that
// to choose the simple priority screen.
WString CModuleConnection::WiFiDeviceName() {
    VERIFY_GUI_THREAD();
    return manager_.Adapter().Open() ? manager_.Adapter().Power().GetDeviceName() : WString();
}

bool CModuleConnection::SetWiFiPower(bool on) { return manager_.Adapter().Power().SetPower(on, false); }

void CModuleConnection::ShowPriorityScreen() { ShowScreen(priorityView_); }

void CModuleConnection::ShowGroupScreen() { ShowScreen(groupView_); }

// ---- IConnectionHost ----

std::vector<TSavedConnection> CModuleConnection::SortedConnections() {
    std::vector<TSavedConnection> out;
    CSettings* settings = module_.Settings();
    if (!settings) return out;
    std::vector<TConnectionGroupEntry> entries;
    settings->SortConnectionsByPriority(entries);
    for (const TConnectionGroupEntry& e : entries) out.push_back({e.name, static_cast<uint32_t>(e.kind), e.providerId});
    return out;
}

int CModuleConnection::ConnectionPriority() { return module_.Settings() ? module_.Settings()->connectionPriority : 0; }

bool CModuleConnection::ActiveSyncAllowed() { return module_.Settings() && module_.Settings()->activeSyncAllowed; }

bool CModuleConnection::FindConnectionEntry(const WString& name) {
    return module_.Settings() && module_.Settings()->FindConnectionEntry(name);
}

void CModuleConnection::AddConnectionEntry(const WString& name, uint32_t kind, uint16_t providerId) {
    if (module_.Settings()) module_.Settings()->AddConnectionEntry(name, static_cast<int32_t>(kind), providerId);
}

uint32_t CModuleConnection::DeviceQuirks() { return static_cast<uint32_t>(GetDeviceQuirks()); }

CWISPrInfo& CModuleConnection::HotspotProviders() { return module_.Settings()->HotspotProviders(); }

void CModuleConnection::SetWISPrCredentials(const std::string& ssid, const WString& userName, const WString& password) {
    if (module_.Settings()) module_.Settings()->SetWISPrCredentials(ssid, userName, password);
}

WString CModuleConnection::LoadString(int id) { return Text(id); }

bool CModuleConnection::AskYesNo(int textId) { return ui::AskYesNo(static_cast<uint32_t>(textId)); }

bool CModuleConnection::AskYesNoText(int textId, const WString& argument) {
    return ui::AskYesNoText(Substitute(Text(textId), argument));
}

void CModuleConnection::ShowError(int textId, const WString& detail) {
    const WString text = Text(textId);
    // Joins the two parts with a space only when both exist; if either is empty the other is shown
    // alone, without a stray space.
    ui::ShowErrorMessageText(detail.empty() ? text : text.empty() ? detail : text + u" " + detail);
}

void CModuleConnection::ShowWait(int textId, int kind) {
    RequestWait(static_cast<uint32_t>(textId), kind, false, &ConnectionWaits::connection);
}

// Asks the module for a wait dialog and keeps its serial in the given slot. The lock is not held
// during the module's call, so an EndWait may come in between; the count of ends taken before and
// after reveals it.
void CModuleConnection::RequestWait(uint32_t textId, int kind, bool paintNow, uint64_t ConnectionWaits::*kept) {
    uint64_t endsBefore = 0;
    {
        std::lock_guard<std::mutex> hold(waitLock_);
        endsBefore = waits_.ends;
    }
    const uint64_t serial = module_.RequestWaitDialog(textId, kind, paintNow, false);
    bool endedMeanwhile = false;
    {
        std::lock_guard<std::mutex> hold(waitLock_);
        // Say ends was 4 and EndWait ran before the serial was stored: it found the slot empty and
        // raised ends to 5. The serial is then not kept, and the new wait is ended below;
        // otherwise it would stay on the screen with nobody to end it.
        endedMeanwhile = waits_.ends != endsBefore;
        if (!endedMeanwhile) waits_.*kept = serial;
    }
    if (endedMeanwhile) module_.EndWait(serial);
}

// The connection's waits and the connection screens' list waits end here; another owner's wait
// shown since stays.
void CModuleConnection::EndWait() {
    uint64_t connection = 0, list = 0;
    {
        std::lock_guard<std::mutex> hold(waitLock_);
        // Taking the serials out leaves zero behind, so a second EndWait does not end the same
        // wait twice.
        connection = std::exchange(waits_.connection, 0);
        list = std::exchange(waits_.list, 0);
        // Counted even when both slots were empty, because that is the very case RequestWait has
        // to notice.
        ++waits_.ends;
    }
    module_.EndWait(connection);
    module_.EndWait(list);
}

void CModuleConnection::AskNetworkKey(const std::string& ssid, IEnterNetworkKeyResult* result) {
    // The name is copied into the queued call, so the pointer passed on stays valid. The result
    // object is held by plain pointer and must live until the prompt has answered.
    OnGui([this, ssid, result] { PromptForText(ssid.c_str(), result); });
}

void CModuleConnection::ShowConnectionChoice(IChangeConnectionResult* result) {
    OnGui([this, result] { ShowChangeConnection(result); });
}

void CModuleConnection::ShowHotspotCredentials(const std::string& ssid, ICredentialsCallback* requester) {
    // Taken at once, so that a withdrawal before the screen comes up finds it.
    credentialsRelay_.Set(requester);
    OnGui([this, ssid, requester] {
        // Also drops the request when a later requester has taken the relay, so only the newest
        // one brings up the screen.
        if (!credentialsView_ || !credentialsRelay_.Holds(requester)) return;  // withdrawn meanwhile
        // The screen is given the relay, not the requester, so a withdrawal takes effect even
        // while the user is typing.
        credentialsView_->SetRequester(&credentialsRelay_, AnsiToWide(ssid));
        ShowScreen(credentialsView_);
    });
}

void CModuleConnection::WithdrawHotspotCredentials(ICredentialsCallback* requester) {
    credentialsRelay_.Withdraw(requester);
}

// The relay holds one requester at a time; a new one replaces the last without notice to it.
void CModuleConnection::CredentialsRelay::Set(ICredentialsCallback* requester) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    requester_ = requester;
}

void CModuleConnection::CredentialsRelay::Withdraw(ICredentialsCallback* requester) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Clears only the caller's own entry: if A withdraws after B was set, B still gets its answer.
    if (requester_ == requester) requester_ = nullptr;
}

bool CModuleConnection::CredentialsRelay::Holds(ICredentialsCallback* requester) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return requester_ == requester;
}

void CModuleConnection::CredentialsRelay::OnCredentials(const WString& userId, const WString& password) {
    // The lock stays held during the callback, so a Withdraw from another thread returns only once
    // the callback is done, and the requester may then be destroyed. The mutex is recursive so
    // that the callback itself can withdraw or set a requester without blocking on its own lock.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (requester_) requester_->OnCredentials(userId, password);
}

void CModuleConnection::CredentialsRelay::OnCancel() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Under the same lock as OnCredentials, for the same reason. After a withdrawal the user's
    // cancel reaches nobody.
    if (requester_) requester_->OnCancel();
}

void CModuleConnection::LeaveHotspotCredentials() {
    // Goes back only while the credentials screen is the current one, so a user who has moved
    // elsewhere is not pulled away.
    if (credentialsView_ && viewsAlive_ && credentialsView_->previousView && module_.CurrentView() == credentialsView_)
        module_.SetActiveView(credentialsView_->previousView);
}

void CModuleConnection::ShowCurrentConnection() { ShowContactsView(); }

void CModuleConnection::ExitProgram() {
    // Goes through OnGui, so the request has no effect once the views are closed.
    OnGui([this] { module_.Exit(false); });
}

// ---- screens' sources ----

bool CModuleConnection::HasWiFiDevice() { return manager_.Adapter().Open(); }

bool CModuleConnection::IsActiveSyncConnected() { return CInternetConnection::IsActiveSyncConnected(); }

// The leading :: picks the free function; without it the method would call itself without end.
bool CModuleConnection::IsWiMAXManagerPresent() { return ::IsWiMAXManagerPresent(); }

std::vector<TConnectionEntry> CModuleConnection::AvailableWiFiEntries() {
    VERIFY_GUI_THREAD();
    std::vector<TConnectionEntry> out;
    manager_.GetAvailableWiFiEntries(out);
    return out;
}

std::vector<TConnectionEntry> CModuleConnection::CellularAccessPoints() {
    VERIFY_GUI_THREAD();
    return CInternetConnection::GetCellularAccessPoints();
}

bool CModuleConnection::SetWiFiPowerOn() { return manager_.Adapter().Power().SetPower(true, false); }

int CModuleConnection::ModuleState() { return module_.State(); }

// The screens' one-argument form: it paints at once and uses the list slot, while the form with a
// kind uses the connection slot and does not force the paint.
void CModuleConnection::ShowWait(uint32_t textId) { RequestWait(textId, kWaitPlain, true, &ConnectionWaits::list); }

bool CModuleConnection::AskYesNo(uint32_t textId) { return ui::AskYesNo(textId); }

bool CModuleConnection::IsWiFiPowerOn() { return manager_.Adapter().Power().IsPowerOn(false); }

std::vector<TWLANNetwork> CModuleConnection::ScannedNetworks() {
    VERIFY_GUI_THREAD();
    std::vector<TWLANNetwork> scan, merged;
    manager_.Adapter().GetScanList(scan);
    // The raw scan goes in and a separate list comes out, so the screens get the networks with the
    // hotspot knowledge of the manager applied.
    manager_.MergeHotspotNetworks(scan, merged);
    return merged;
}

void CModuleConnection::ShowInfo(uint32_t textId) { ui::ShowInfoMessage(textId); }

// Without settings it returns null and leaves colour as the caller set it.
const ui::ImageHolder* CModuleConnection::EntryIcon(const TConnectionEntry& entry, wnd::COLORREF& colour) {
    VERIFY_GUI_THREAD();
    CSettings* settings = module_.Settings();
    if (!settings) return nullptr;
    TConnectionIcon icon;
    bool loaded = false;  // a provider logo stays with the settings either way
    settings->GetConnectionEntryIcon(icon, entry.name, static_cast<int32_t>(entry.kind), loaded, entry.providerId);
    colour = icon.colour;
    return icon.image;
}

// ---- saved connections and the strategy ----

std::vector<TGroupRow> CModuleConnection::Connections() {
    VERIFY_GUI_THREAD();
    std::vector<TGroupRow> rows;
    for (const TSavedConnection& saved : SortedConnections()) {
        TGroupRow row{saved.name, static_cast<int32_t>(saved.kind), saved.providerId};
        // EntryIcon reads only the name, kind and provider id, so the other fields of this
        // temporary entry are left blank.
        row.icon = EntryIcon({saved.name, saved.kind, "", saved.providerId, {}}, row.iconColour);
        rows.push_back(row);
    }
    return rows;
}

void CModuleConnection::MoveConnectionUp(size_t index) {
    VERIFY_GUI_THREAD();
    if (module_.Settings()) module_.Settings()->MoveConnectionUp(index);
}

void CModuleConnection::MoveConnectionDown(size_t index) {
    VERIFY_GUI_THREAD();
    if (module_.Settings()) module_.Settings()->MoveConnectionDown(index);
}

void CModuleConnection::RemoveConnection(size_t index) {
    VERIFY_GUI_THREAD();
    if (module_.Settings()) (void)module_.Settings()->RemoveConnection(index);  // false: no such row
}

void CModuleConnection::SetActiveSyncAllowed(bool allowed) {
    VERIFY_GUI_THREAD();
    if (module_.Settings()) module_.Settings()->SetActiveSyncAllowed(allowed);
}

void CModuleConnection::SaveConnectionGroups() {
    VERIFY_GUI_THREAD();
    if (module_.Settings()) module_.Settings()->SaveConnectionGroups();
}

bool CModuleConnection::WriteConnectionPriority(int value) {
    VERIFY_GUI_THREAD();
    CSettings* settings = module_.Settings();
    if (!settings || !settings->ConnectionManagerKey().IsOpen()) return false;
    // The value in memory changes only after both the write and the flush have succeeded, so a
    // false result leaves ConnectionPriority() answering with the old value.
    if (!settings->ConnectionManagerKey().SetDWORD(u"ConnectionPriority", static_cast<uint32_t>(value)) ||
        !settings->ConnectionManagerKey().Flush()) {
        return false;
    }
    settings->connectionPriority = value;
    return true;
}

void CModuleConnection::SetStrategy(int value) { manager_.SetStrategy(value, true); }
