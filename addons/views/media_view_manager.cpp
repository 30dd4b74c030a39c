/*
 * Brings the controls of add-on messages onto the screens. HostFor turns a control's target into a
 * host, making the add-on's page when it has none; the model is then cloned, and the control is
 * created, laid out and attached. Two lists hold the state: views_ has the pages made here, and
 * hosts_ has the places searched for controls, pages as well as the buddies and chat views. A page
 * is taken out of both before its window is destroyed, so no search can reach a dying one. The
 * lists have no lock and belong to the GUI thread.
 */
#include "addons/views/media_view_manager.h"

#include <algorithm>

#include "addon_model/clone.h"
#include "addons/command_executor.h"
#include "addons/controls/base_control.h"
#include "addons/media_channels_manager.h"
#include "addons/views/addon_views_host.h"
#include "addons/views/media_view.h"
#include "platform/ui/menu.h"
#include "ui/resource_manager.h"
#include "ui/tab_control.h"
#include "ui/view_core.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr uint32_t kTargetOwnView = 0, kTargetScreen = 1, kTargetChat = 2, kTargetPage = 3;
constexpr uint32_t kProductName = 1, kGoToText = 891;
constexpr const char16_t* kMessageMenuName = u"__MC_MESSAGE_COMMAND_ID__";

ui::CViewCore& Core() { return *ui::CViewCore::Instance(); }

// The peer of a chat container: its parameter's text.
WString ChatPeer(const MediaChannelControl& model, uint16_t& service) {
    // The kind is what makes the cast below valid. The service is written only for a chat
    // container, so callers start it at 0; a parameter that is not text still sets the service but
    // gives an empty peer.
    const GeneralContainerInfo& c = model.disposition.container;
    if (c.kind != kContainerChat || !c.record) return {};
    const auto* chat = static_cast<const ChatContainerInfo*>(c.record);
    service = chat->number;
    if (chat->parameter && chat->parameter->type == kParameterText)
        return static_cast<const MediaChannelParameterText*>(chat->parameter)->text;
    return {};
}

}  // namespace

CMediaChannelViewManager::CMediaChannelViewManager(IAddOnViewsHost& host, CCommandExecutor* executor,
                                                   CMCDownloader* downloader)
    : host_(host), executor_(executor) {
    // Controls other than menus are handed the address of this member, so it has to stay in place
    // while they use it.
    files_.downloader = downloader;
    files_.cache = host.AddOns() ? host.AddOns()->GetCacheStorage() : nullptr;
}

CMediaChannelViewManager::~CMediaChannelViewManager() {
    std::vector<CMediaView*> views;
    // The list is emptied first, so nothing that runs while the windows are destroyed finds a page
    // in it.
    views.swap(views_);
    for (CMediaView* view : views) {
        UnregisterView(view);
        // A page with a live window is disposed of through that window; only one without a window
        // is deleted directly.
        if (wnd::IsWindow(view->Handle()))
            wnd::DestroyWindow(view->Handle());
        else
            delete view;
    }
    // What remains are hosts kept elsewhere, such as the buddies view. They live on, so their
    // pointer back to this object is cleared.
    for (IViewPlaceHolder* h : hosts_)
        if (auto* base = dynamic_cast<CBaseViewPlaceHolder*>(h)) base->eventHandler = nullptr;
}

// Null and already known hosts return false and change nothing, which lets HostFor call this each
// time it hands out a host.
bool CMediaChannelViewManager::RegisterView(IViewPlaceHolder* host) {
    VERIFY_GUI_THREAD();
    if (!host || std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end()) return false;
    if (auto* base = dynamic_cast<CBaseViewPlaceHolder*>(host)) base->eventHandler = this;
    hosts_.push_back(host);
    return true;
}

bool CMediaChannelViewManager::UnregisterView(IViewPlaceHolder* host) {
    VERIFY_GUI_THREAD();
    auto it = std::find(hosts_.begin(), hosts_.end(), host);
    if (it == hosts_.end()) return false;
    // Cuts the way back to the manager, so the host sends it no more events. A host that was not
    // registered is left untouched.
    if (auto* base = dynamic_cast<CBaseViewPlaceHolder*>(host)) base->eventHandler = nullptr;
    hosts_.erase(it);
    return true;
}

// There is at most one page to find as long as callers look here before they call
// CreateChannelView, as HostFor does.
CMediaView* CMediaChannelViewManager::FindChannelView(uint16_t channel) {
    for (CMediaView* view : views_)
        if (view->GetChannelId() == channel) return view;
    return nullptr;
}

CMediaView* CMediaChannelViewManager::CreateChannelView(uint16_t channel) {
    VERIFY_GUI_THREAD();
    auto* view = new CMediaView(channel, host_, *this);
    WString title = Core().skin.GetString(kProductName, false).substr(0, 256);
    // The page enters the lists only once its window exists; until then it is owned here and
    // deleted on failure.
    if (!view->CreateView(title)) {
        delete view;
        return nullptr;
    }
    views_.push_back(view);
    (void)RegisterView(view);  // a host met before stays registered once
    return view;
}

void CMediaChannelViewManager::CloseChannelView(CMediaView* view) {
    VERIFY_GUI_THREAD();
    // Both lists drop the view first. Destroying the window is the last step, and the pointer is
    // not used after it.
    UnregisterView(view);
    std::erase(views_, view);
    if (wnd::IsWindow(view->Handle())) wnd::DestroyWindow(view->Handle());
}

void CMediaChannelViewManager::CloseAllChannelViews() {
    VERIFY_GUI_THREAD();
    std::vector<CMediaView*> views;
    // The loop works on its own list, so closing one page cannot disturb the walk, and
    // FindChannelView already finds none of them.
    views.swap(views_);
    const WString goTo = Core().skin.GetString(kGoToText, true);
    for (CMediaView* view : views) {
        // The Go To submenu belongs to the tab bar. Left in, it would be destroyed with the
        // Options menu that holds it, and the tab bar would keep a dead handle.
        if (wnd::HMENU options = view->GetMenu(4)) {
            for (int i = 0; i < wnd::GetMenuItemCount(options); ++i) {
                const WString text = wnd::GetMenuString(options, wnd::UINT(i), wnd::MF_BYPOSITION);
                if (text.empty()) break;
                if (text == goTo) {
                    wnd::RemoveMenu(options, wnd::UINT(i), wnd::MF_BYPOSITION);
                    break;
                }
            }
        }
        if (ui::CTabControl* tabs = host_.TabBar()) tabs->RemoveTab(view);
        UnregisterView(view);
        if (wnd::IsWindow(view->Handle())) wnd::DestroyWindow(view->Handle());
    }
}

// Targets 0 and 3 both mean the add-on's page. The three switches matter only there: showPage
// false keeps the page in the background, clearPage empties a page that already existed, and
// announceExisting decides whether such a page is shown again. Null comes back for an unknown
// target or when no host can be had, and callers must expect it.
IViewPlaceHolder* CMediaChannelViewManager::HostFor(uint32_t target, uint16_t channel, const WString& peer,
                                                    uint16_t service, bool showPage, bool clearPage,
                                                    bool announceExisting) {
    switch (target) {
    case kTargetScreen: {
        IViewPlaceHolder* h = host_.BuddiesHost();
        (void)RegisterView(h);  // a host met before stays registered once
        return h;
    }
    case kTargetChat: {
        IViewPlaceHolder* h = host_.ChatHost(peer, service);
        (void)RegisterView(h);  // a host met before stays registered once
        return h;
    }
    case kTargetOwnView:
    case kTargetPage: {
        CMediaView* view = FindChannelView(channel);
        const bool made = !view;
        if (made)
            view = CreateChannelView(channel);
        else if (clearPage)
            view->RemoveAllControls();
        // A new page is announced whenever showPage allows it, an old one only on request.
        // GetContainerHost asks for no repeat, so a second request for the same page leaves the
        // user where they are.
        if (view && showPage && (made || announceExisting)) host_.ShowMediaChannelPage(view);
        return view;
    }
    default: return nullptr;
    }
}

IViewPlaceHolder* CMediaChannelViewManager::GetContainerHost(const ContainerRequest& request) {
    VERIFY_GUI_THREAD();
    return HostFor(request.target, request.channel, request.peer, request.service, !request.hidden, false, false);
}

CMediaBaseControl* CMediaChannelViewManager::FindControlByKey(uint16_t channel, WStringView name) {
    // FindControl takes the id by pointer and in 32 bits, hence the wider copy. Hosts are searched
    // in the order they were registered, and the first match wins.
    const uint32_t id = channel;
    for (IViewPlaceHolder* h : hosts_)
        if (CMediaBaseControl* control = h->FindControl(&id, name)) return control;
    return nullptr;
}

bool CMediaChannelViewManager::SetControlVisible(uint16_t channel, WStringView name, bool visible) {
    VERIFY_GUI_THREAD();
    CMediaBaseControl* control = FindControlByKey(channel, name);
    // False tells the caller that no such control is on a host; the menu and activation calls
    // below do nothing in that case.
    if (!control || !control->host) return false;
    control->host->SetControlVisible(name, visible);
    return true;
}

void CMediaChannelViewManager::ShowControlMenuFor(uint16_t channel, WStringView name) {
    VERIFY_GUI_THREAD();
    if (CMediaBaseControl* control = FindControlByKey(channel, name); control && control->host)
        control->host->ShowControlMenuFor(name);
}

void CMediaChannelViewManager::ActivateControl(uint16_t channel, WStringView name) {
    VERIFY_GUI_THREAD();
    if (CMediaBaseControl* control = FindControlByKey(channel, name); control && control->host)
        control->host->ActivateControl(name);
}

void CMediaChannelViewManager::RunCommand(uint16_t channel, const MediaChannelCommand& command) {
    VERIFY_GUI_THREAD();
    // A command on screen is one the user chose.
    if (executor_) executor_->ExecuteUserActions(channel, command.actions);
}

void CMediaChannelViewManager::GetChannelCommands(uint16_t channel, MediaChannelCommandList& out) {
    CMediaChannelsManager* addOns = host_.AddOns();
    if (!addOns) return;
    // Appends to the list and keeps what the caller already had in it.
    if (MediaChannelDataInfo* content = addOns->FindChannelContent(channel))
        out.insert(out.end(), content->commands.begin(), content->commands.end());
}

IParameterLookup* CMediaChannelViewManager::ParameterLookup() { return host_.AddOns(); }

// Adds one control without clearing its page, unlike the first page control of a message in
// HandleChannelMessage. An existing page is shown again unless the control is hidden.
CMediaBaseControl* CMediaChannelViewManager::PlaceControl(uint16_t channel, const MediaChannelControl& model) {
    VERIFY_GUI_THREAD();
    const uint32_t target = model.disposition.target;
    uint16_t service = 0;
    const WString peer = ChatPeer(model, service);
    IViewPlaceHolder* h = HostFor(target, channel, peer, service, !model.disposition.hidden, false, true);
    if (!h) return nullptr;
    TCreationParameters parameters;
    parameters.channel = channel;
    // The extra value has two meanings, chosen by type. A menu gets flags: 0x14 on the screen
    // target, 0x24 on the page target. Other controls get the address of the file services.
    if (model.type == kControlMenu) {
        parameters.extra = 4 | (target == kTargetScreen ? 0x10 : target == kTargetPage ? 0x20 : 0);
    } else {
        parameters.extra = reinterpret_cast<uintptr_t>(&files_);
    }
    // The control works on its own copy, so the caller keeps the model it passed in.
    parameters.model = CloneMediaChannelControl(&model);
    parameters.host = h;
    CMediaBaseControl* control = CreateMediaControl(parameters);
    if (!control) return nullptr;
    ApplyControlLayout(control);
    AttachToHost(control);
    return control;
}

// Works in stages: create the controls, add a menu for the message's commands, free the message,
// then lay out and attach. A control that finds no host or cannot be made is skipped, and the rest
// go on.
void CMediaChannelViewManager::HandleChannelMessage(std::unique_ptr<MediaChannelMessageInfo> message) {
    VERIFY_GUI_THREAD();
    if (!message) return;
    const uint16_t channel = message->channelId;
    std::vector<CMediaBaseControl*> made;
    // For a chat control followed by two page controls, the second clears the old page and the
    // third joins it. A message with no page control leaves the page as it was.
    bool pageCleared = false;
    for (MediaChannelControl* model : message->controls) {
        if (!model) continue;
        TCreationParameters parameters;
        parameters.channel = channel;
        const bool menu = model->type == kControlMenu;
        parameters.extra = menu ? 4 : reinterpret_cast<uintptr_t>(&files_);
        const uint32_t target = model->disposition.target;
        if (menu && (target == kTargetOwnView || target == kTargetPage)) parameters.extra |= 0x20;
        if (menu && target == kTargetScreen) parameters.extra |= 0x10;
        uint16_t service = 0;
        const WString peer = ChatPeer(*model, service);
        // The first control of this message for the page clears what earlier messages put there.
        const bool page = target == kTargetOwnView || target == kTargetPage;
        IViewPlaceHolder* h =
            HostFor(target, channel, peer, service, !model->disposition.hidden, page && !pageCleared, true);
        if (page) pageCleared = true;
        if (!h) continue;
        parameters.model = CloneMediaChannelControl(model);
        parameters.host = h;
        if (CMediaBaseControl* control = CreateMediaControl(parameters)) made.push_back(control);
    }
    uint8_t count = 0;
    // Commands with bit 0x02 do not call for a menu; when they all have it, none is made. The
    // count only decides this, and the whole list is handed to the copy below.
    for (const MediaChannelCommand* command : message->commands)
        if (command && !(command->kind & 0x02)) ++count;
    if (count != 0) {
        CMediaView* view = FindChannelView(channel);
        // The page can be absent when the message had no control for it. It is then made and shown
        // here; an existing page is not shown again.
        if (!view) {
            view = CreateChannelView(channel);
            if (view) host_.ShowMediaChannelPage(view);
        }
        if (view) {
            // The menu is built from a copy, since the message and its commands are freed before
            // the menu is attached.
            MediaChannelCommandList copy;
            CopyCommandList(message->commands, copy);
            std::unique_ptr<TCreationParameters> parameters(
                CreateMenuControlParameters(channel, view, copy, kMessageMenuName, 0x21, kTargetPage));
            if (parameters)
                if (CMediaBaseControl* control = CreateMediaControl(*parameters)) made.push_back(control);
        }
    }
    // From here on the models and commands of the message are gone, so the steps below may use
    // only the created controls.
    message.reset();
    // Each control is laid out before the first is attached. Attaching then runs backwards: A, B
    // and C are laid out in that order and attached as C, B, A.
    for (CMediaBaseControl* control : made) ApplyControlLayout(control);
    for (auto it = made.rbegin(); it != made.rend(); ++it) AttachToHost(*it);
}
