/*
 * Turns control models into live controls, works out their rectangles and hands them to the host
 * that shows them. The factory picks a class by type code, and the base constructor clones the
 * model, so a control never depends on the creation parameters afterwards. Layout must come before
 * attaching, because attaching may create the window from the computed rectangle. SetDisposition
 * later repeats the layout and attaching steps for a control that changes place, and every step
 * reads the disposition stored in the control's own model.
 */
#include "addons/controls/base_control.h"

#include <algorithm>
#include <memory>

#include "addon_model/clone.h"
#include "addons/controls/browser_control.h"
#include "addons/controls/image_menu_controls.h"
#include "addons/controls/list_controls.h"
#include "addons/controls/text_controls.h"
#include "addons/parameter_storage.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr uint32_t kTargetChat = 2;

}  // namespace

WString ResolveParameterText(const MediaChannelParameter* parameter) {
    if (parameter && parameter->type == kParameterText)
        return static_cast<const MediaChannelParameterText*>(parameter)->text;
    return WString();
}

WString CMediaBaseControl::ResolveText(const MediaChannelParameter* parameter) const {
    // Host, event handler and lookup may each be missing. A gap at any step falls back to the
    // plain version, which gives text only for a text parameter.
    IMediaChannelEventHandler* handler = host ? host->GetEventHandler() : nullptr;
    IParameterLookup* lookup = handler ? handler->ParameterLookup() : nullptr;
    if (!lookup) return ResolveParameterText(parameter);
    return ResolveParameterText(lookup, channel, const_cast<MediaChannelParameter*>(parameter));
}

CMediaBaseControl::CMediaBaseControl(const TCreationParameters& parameters)
    : channel(parameters.channel),
      model(CloneMediaChannelControl(parameters.model)),
      host(parameters.host),
      extra(parameters.extra) {
    // A missing or uncloneable model is replaced by an empty one with the same type code, or 0.
    // The other methods read model without a null check and rely on this.
    if (!model) model = new MediaChannelControl(parameters.model ? parameters.model->type : 0);
}

CMediaBaseControl::~CMediaBaseControl() { delete model; }

// The caller owns the result and keeps ownership of parameters.model, which the new control has
// cloned. Null means no model or a type code without a class.
CMediaBaseControl* CreateMediaControl(const TCreationParameters& parameters) {
    if (!parameters.model) return nullptr;
    switch (parameters.model->type) {
    case kControlText:
    case kControlFileOpenDlg:
    case kControlProgressBar:
    case kControlAudio: return new CMediaTextViewControl(parameters, true);
    case kControlText1: return new CMediaTextViewControl(parameters, false);
    case kControlDialog: return new CMCDialogControl(parameters);
    case kControlList:
    case kControlIconList:
    case kControlIconListEx: return new CMCIconTextListControl(parameters);
    case kControlImage: return new CMCImageControl(parameters);
    case kControlMenu: return new CMCMenuControl(parameters);
    case kControlBrowser: return new CMCBrowserControl(parameters);
    default: return nullptr;
    }
}

TCreationParameters* CreateMenuControlParameters(uint16_t channelId, IViewPlaceHolder* host,
                                                 MediaChannelCommandList& commands, WStringView name, uint32_t flags,
                                                 uint32_t target) {
    auto* parameters = new TCreationParameters;
    parameters->channel = channelId;
    parameters->host = host;
    parameters->extra = flags;
    auto* menu = new MediaChannelControlMenu;
    menu->name = WString(name);
    menu->disposition.target = target;
    menu->number = 0;
    CopyCommandList(commands, menu->commands);
    // The originals are deleted once copied, so a pointer the caller kept to one of these commands
    // is no longer valid after the call. The returned parameters own the menu and the copies, and
    // the caller owns the parameters.
    DeletePointerRange(commands);
    commands.clear();
    commands.shrink_to_fit();
    parameters->model = menu;
    return parameters;
}

bool ChatFlagOf(const MediaChannelControl& model) {
    // Target and container kind are separate values, so both must say chat before the record is
    // asked for its flag.
    const GeneralContainerInfo& c = model.disposition.container;
    return model.disposition.target == kTargetChat && c.kind == kContainerChat && c.record && c.record->GetFlag();
}

// Needs an absolute layout with a record, which ApplyControlLayout checks first; a direct caller
// must do the same. Without a host the old rectangle stays.
void CAbsolutePositionStrategy::Apply(CMediaBaseControl* control) {
    if (!control->host) return;
    const auto* layout = static_cast<const AbsoluteLayoutStructure*>(control->model->disposition.layout.record);
    int ax = 0, ay = 0, aw = 0, ah = 0;
    control->host->GetClientArea(&ax, &ay, &aw, &ah, ChatFlagOf(*control->model));
    // Values are unsigned 16-bit; a percentage is multiplied first and divided by 100, truncating.
    auto value = [](int16_t v, bool percent, int extent) {
        // Going through uint16_t keeps large values positive: a stored -1 reads as 65535. As a
        // percentage, 33 of an extent of 176 is 5808 / 100, which gives 58.
        const uint32_t u = uint16_t(v);
        return percent ? int(u * uint32_t(extent) / 100u) : int(u);
    };
    int x = value(layout->x, layout->xPercent, aw) + ax;
    int y = value(layout->y, layout->yPercent, ah) + ay;
    int w = value(layout->width, layout->widthPercent, aw);
    int h = value(layout->height, layout->heightPercent, ah);
    // Outside a chat the control is cut to the client area. In an area of 240 by 268 at 0,0, x 200
    // with width 100 leaves width 40, and y 300 becomes y 268 with height 0. In a chat the size is
    // kept even when it passes the area's edge.
    if (control->Target() != kTargetChat) {
        w = std::min(w, ax + aw - x);
        if (y < ay + ah) {
            h = std::min(h, ay + ah - y);
        } else {
            y = ay + ah;
            h = 0;
        }
    }
    control->x = x;
    control->y = y;
    control->width = w;
    control->height = h;
}

void ApplyControlLayout(CMediaBaseControl* control) {
    // Menus are left out, and with any other layout kind or no record the rectangle keeps its
    // present values.
    if (!control || control->model->type == kControlMenu) return;
    const GeneralLayoutStructure& layout = control->model->disposition.layout;
    if (layout.kind != kLayoutAbsolute || !layout.record) return;
    CAbsolutePositionStrategy().Apply(control);
}

void AttachToHost(CMediaBaseControl* control) {
    if (!control || !control->host) return;
    // A hidden control gets no window yet but is still added, so the host knows it and it can be
    // shown later.
    if (!control->created && !control->model->disposition.hidden) control->Create();
    control->host->AddControl(control, ChatFlagOf(*control->model));
}

void CMediaBaseControl::Show() {
    if (created) return;
    Create();
    if (host && host->GetEventHandler())
        host->GetEventHandler()->SetControlVisible(uint16_t(channel), model->name, true);
}

CMediaBaseControl* CMediaBaseControl::Duplicate(WStringView name, const ControlDisposition* disposition) {
    MediaChannelControl* clone = CloneMediaChannelControl(model);
    if (!clone) return nullptr;
    clone->name = WString(name);
    if (disposition) clone->disposition = *disposition;
    TCreationParameters parameters;
    // The parameters own this clone and free it on return; the new control holds a second clone of
    // its own. If the type has no class, the clone is freed the same way and null is returned.
    parameters.model = clone;
    parameters.channel = uint16_t(channel);
    parameters.host = host;
    parameters.extra = extra;
    CMediaBaseControl* copy = CreateMediaControl(parameters);
    if (!copy) return nullptr;
    ApplyControlLayout(copy);
    AttachToHost(copy);
    return copy;
}

// Controls, their windows and their hosts belong to the GUI thread, whichever thread asked.
void CMediaBaseControl::SetDisposition(const ControlDisposition& disposition) {
    VERIFY_GUI_THREAD();
    ContainerRequest request;
    bool hasRequest = true;
    const GeneralContainerInfo& c = disposition.container;
    switch (disposition.target) {
    case 0:
    case 3:
    case 1:
        // Targets 0 and 3 both ask for host target 3; only 1 keeps its own number.
        request.target = disposition.target == 1 ? 1 : 3;
        if (c.record && c.kind != kContainerChat)
            request.channel = static_cast<const ChannelContainerInfo*>(c.record)->channelId;
        break;
    case 2:
        request.target = 2;
        if (c.record && c.kind == kContainerChat) {
            const auto* chat = static_cast<const ChatContainerInfo*>(c.record);
            // Resolved through the current host, so this has to happen before host is replaced
            // below.
            request.peer = ResolveText(chat->parameter);
            request.service = chat->number;
            request.flag = chat->flag;
        }
        break;
    // An unknown target asks for no new host: the control stays where it is, but the new layout
    // and hidden state still apply.
    default: hasRequest = false; break;
    }
    request.hidden = disposition.hidden;
    // Stored before the layout and host calls below, because they read the disposition from the
    // model and not from the argument.
    model->disposition = disposition;
    IMediaChannelEventHandler* handler = host ? host->GetEventHandler() : nullptr;
    IViewPlaceHolder* newHost = hasRequest && handler ? handler->GetContainerHost(request) : nullptr;
    if (!newHost || newHost == host) {
        ApplyControlLayout(this);
    } else {
        const uint32_t filter = channel;
        // The channel filter limits the removal to this channel's control of that name. The
        // control is still used below, so it is detached and not destroyed. The order then
        // matters: Reparent and the layout need the new host, and AddControl comes last, with the
        // rectangle ready.
        if (host) host->RemoveControl(model->name, &filter, kRemoveDetach);
        host = newHost;
        Reparent();
        ApplyControlLayout(this);
        host->AddControl(this, ChatFlagOf(*model));
    }
    if (model->disposition.hidden) {
        Hide();
        return;
    }
    Show();
    // Show does nothing for a window that already exists, so a scroll by 0 is what moves it to the
    // new rectangle.
    Scroll(0);
    if (host && host->GetActiveControl() == this) host->UpdateSelectionFrame();
    if (host && host->GetHostWindow())
        wnd::RedrawWindow(host->GetHostWindow(), nullptr, nullptr,
                          wnd::RDW_INVALIDATE | wnd::RDW_ERASE | wnd::RDW_UPDATENOW);
}
