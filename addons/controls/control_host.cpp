/*
 * Keeps the controls of one host view in focus order, tracks the active one, and derives two
 * things from it: menu controls holding its commands and a ring drawn around it. Changing the
 * active control goes through SetActiveControl, which rebuilds the menus and then the ring, while
 * removals may set the field directly and update only the ring. RebuildMenus itself removes and
 * attaches menu controls, so these methods call back into each other and inRebuild_ stops the
 * loop. The list, the command id table and the active pointer are plain pointers to the same
 * controls, so a control must leave them before it is destroyed.
 */
#include "addons/controls/control_host.h"

#include <algorithm>

#include "addon_model/clone.h"
#include "addons/controls/base_control.h"
#include "addons/id_mapper.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/base_view.h"

namespace {

constexpr const char16_t* kActiveMenuName = u"__MC_ACTIVE_CONTROL_ID__";
constexpr const char16_t* kActivePopupName = u"__MC_ACTIVE_POPUP_CONTROL_ID__";

// Focus order: controls that can be active first, by top then left; the others keep their order.
bool OrdersBefore(CMediaBaseControl* a, CMediaBaseControl* b) {
    const bool aa = a->CanBeActive(), ba = b->CanBeActive();
    if (aa != ba) return aa;
    // Two controls that cannot be active compare as equal both ways, which the sort needs for a
    // valid order and which lets the stable sort keep their sequence.
    if (!aa) return false;
    if (a->y != b->y) return a->y < b->y;
    return a->x < b->x;
}

// A null channel and a channel of 0 both match a control of whatever channel.
bool NameMatches(const CMediaBaseControl* c, WStringView name, const uint32_t* channel) {
    return c->Name() == name && (!channel || *channel == 0 || c->channel == *channel);
}

// Lower values come first, and commands with equal values keep the order they were given in.
void SortByRunField(MediaChannelCommandList& list) {
    std::stable_sort(list.begin(), list.end(), [](const MediaChannelCommand* a, const MediaChannelCommand* b) {
        return a->enabled < b->enabled;
    });
}

}  // namespace

CMCSelectionWindow::~CMCSelectionWindow() {
    // The handle is checked first because a child window is destroyed together with its parent,
    // possibly before this object.
    if (wnd::IsWindow(hwnd_)) wnd::DestroyWindow(hwnd_);
}

bool CMCSelectionWindow::CreateFrame(wnd::HWND parent) {
    // Starts empty and hidden; UpdateSelectionFrame gives it size, shape and visibility.
    return Create(ui::kSelectionFrameClass, parent, wnd::RECT{}, u"", wnd::WS_CHILD, wnd::WS_EX_TOPMOST) != nullptr;
}

wnd::LRESULT CMCSelectionWindow::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == wnd::WM_ERASEBKGND) {
        wnd::RECT r;
        wnd::GetClientRect(hwnd_, &r);
        // The whole client area is filled, yet only the ring shows, because the window region
        // clips the rest. Returning 1 reports the background as erased.
        wnd::FillRect(reinterpret_cast<wnd::HDC>(wParam), &r,
                      static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::BLACK_BRUSH)));
        return 1;
    }
    if (msg == wnd::WM_PAINT) {
        wnd::PAINTSTRUCT ps;
        wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
        wnd::RECT r;
        wnd::GetClientRect(hwnd_, &r);
        wnd::FillRect(dc, &r, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::BLACK_BRUSH)));
        wnd::EndPaint(hwnd_, &ps);
        return 0;
    }
    return DefaultHandle(msg, wParam, lParam);
}

CBaseViewPlaceHolder::CBaseViewPlaceHolder() : idMapper(CIdMapper::GetInstance()) {}

CBaseViewPlaceHolder::~CBaseViewPlaceHolder() {
    activeControl = nullptr;
    // Pairs with the reference taken in the constructor. Controls still listed are not destroyed
    // here; RemoveAllControls does that.
    idMapper->Release();
}

bool CBaseViewPlaceHolder::IsSelectable(const CMediaBaseControl* control) const {
    return control && control->created && const_cast<CMediaBaseControl*>(control)->CanBeActive();
}

void CBaseViewPlaceHolder::SortControls() { std::stable_sort(controls.begin(), controls.end(), OrdersBefore); }

void CBaseViewPlaceHolder::AddControl(CMediaBaseControl* control, bool) {
    if (!control) return;
    const uint32_t filter = control->channel;
    // The older control gives up its name before the new one is listed, so a lookup by name finds
    // the new one. A new control of channel 0 displaces a namesake of whichever channel.
    if (CMediaBaseControl* older = FindControl(&filter, control->Name()))
        older->model->name = idMapper->MapName(older->Name());
    if (!control->CanBeActive()) {
        controls.push_back(control);
        return;
    }
    // upper_bound needs a list sorted by the same rule, and positions or CanBeActive may have
    // changed since the last insertion. With controls at y 0 and y 40, a new one at y 20 lands
    // between them; on equal positions it goes after.
    SortControls();
    auto at = std::upper_bound(controls.begin(), controls.end(), control, OrdersBefore);
    controls.insert(at, control);
    // The first control that can be active becomes so at once. Otherwise the ring still needs an
    // update, since it appears only from the second selectable control on.
    if (!activeControl)
        SetActiveControl(control);
    else
        UpdateSelectionFrame();
}

void CBaseViewPlaceHolder::ActivateFirstAfterRemoval() {
    for (CMediaBaseControl* c : controls)
        if (c->CanBeActive()) {
            // Sets the field only: no focus is given and no menu rebuilt here, and the callers
            // update the ring afterwards. The full SetActiveControl path is taken just when
            // nothing can be active.
            activeControl = c;
            return;
        }
    SetActiveControl(nullptr);
    wnd::HWND window = GetHostWindow();
    if (window && wnd::IsWindowVisible(window)) wnd::SetFocus(window);
}

void CBaseViewPlaceHolder::RemoveControl(WStringView name, const uint32_t* channel, int mode) {
    std::vector<CMediaBaseControl*> removed;
    // Matches leave the list before one of them is destroyed or hidden, so lookups made meanwhile
    // do not find them. The partition is stable to keep the focus order of the rest.
    auto keep = std::stable_partition(controls.begin(), controls.end(),
                                      [&](CMediaBaseControl* c) { return !NameMatches(c, name, channel); });
    removed.assign(keep, controls.end());
    controls.erase(keep, controls.end());
    bool layoutChanged = false;
    for (CMediaBaseControl* c : removed) {
        if (c->model->type != kControlMenu) layoutChanged = true;
        if (c == activeControl) {
            activeControl = nullptr;
            ActivateFirstAfterRemoval();
        }
        // Destroy mode ends each match; detach mode ends menu controls but leaves others alive and
        // merely unlisted. Ids are released first because the table points at the control.
        if (mode == kRemoveDestroy || (mode == kRemoveDetach && c->model->type == kControlMenu)) {
            ReleaseCommandIds(c);
            c->Destroy();
        } else if (mode == kRemoveHide) {
            c->Hide();
        }
    }
    UpdateSelectionFrame();
    // Taking away only menu controls does not count as a layout change.
    if (layoutChanged) OnControlsChanged();
}

void CBaseViewPlaceHolder::RemoveAllControls() {
    std::vector<CMediaBaseControl*> all;
    // The list is emptied first, so a control that calls back while being destroyed finds no
    // half-destroyed neighbours.
    all.swap(controls);
    activeControl = nullptr;
    for (CMediaBaseControl* c : all) c->Destroy();
    // Cleared after the loop, since a menu control still releases its ids while it is destroyed.
    // Numbering then starts at 1000 again.
    commandIds.clear();
    // With no controls left this still rebuilds the menus, as the add-on's own commands may fill
    // one.
    SetActiveControl(nullptr);
}

void CBaseViewPlaceHolder::RemoveChannelControls(uint16_t channelId) {
    std::vector<CMediaBaseControl*> removed;
    // An exact comparison: unlike in NameMatches, channel 0 is no wildcard here.
    auto keep = std::stable_partition(controls.begin(), controls.end(),
                                      [&](CMediaBaseControl* c) { return c->channel != channelId; });
    removed.assign(keep, controls.end());
    controls.erase(keep, controls.end());
    for (CMediaBaseControl* c : removed) {
        if (c == activeControl) activeControl = nullptr;  // then the first selectable one, as on removal
        ReleaseCommandIds(c);
        c->Destroy();
    }
    if (!activeControl) ActivateFirstAfterRemoval();
    UpdateSelectionFrame();
}

void CBaseViewPlaceHolder::GetClientArea(int* x, int* y, int* width, int* height, bool) {
    *x = clientX;
    *y = clientY;
    *width = clientWidth;
    *height = clientHeight;
}

void CBaseViewPlaceHolder::ReleaseCommandIds(CMediaBaseControl* control) {
    // Entries stay in the table with a null control, so their ids can be reused and the last entry
    // keeps the highest id.
    for (CommandIdEntry& e : commandIds)
        if (e.control == control) e.control = nullptr;
}

// Reuses a freed id before making a new one: with 1000 to 1002 handed out and 1001 released, the
// next call returns 1001. The table holds at most 1000 entries, so ids stay within 1000 to 1999.
uint32_t CBaseViewPlaceHolder::AllocateCommandId(CMediaBaseControl* control) {
    for (CommandIdEntry& e : commandIds)
        if (!e.control) {
            e.control = control;
            return e.id;
        }
    if (commandIds.size() >= kMaxMenuCommandIds) return kFirstMenuCommandId;
    const uint32_t id = commandIds.empty() ? kFirstMenuCommandId : commandIds.back().id + 1;
    commandIds.push_back({control, id});
    return id;
}

CMediaBaseControl* CBaseViewPlaceHolder::FindControl(const uint32_t* channel, WStringView name) {
    for (CMediaBaseControl* c : controls)
        if (NameMatches(c, name, channel)) return c;
    return nullptr;
}

void CBaseViewPlaceHolder::ActivateControl(WStringView name) {
    CMediaBaseControl* c = FindControl(nullptr, name);
    if (c && c->CanBeActive()) SetActiveControl(c);
}

void CBaseViewPlaceHolder::ShowControlMenuFor(WStringView name) {
    // Does nothing unless the named control is already active, so a caller activates it first.
    if (activeControl && activeControl->Name() == name) ShowControlMenu();
}

void CBaseViewPlaceHolder::SetControlVisible(WStringView name, bool visible) {
    CMediaBaseControl* c = FindControl(nullptr, name);
    if (!c) return;
    if (visible) {
        // The entry goes before the control is attached again, so an attach that lists it here
        // does not leave it twice.
        controls.erase(std::find(controls.begin(), controls.end(), c));
        AttachToHost(c);
    } else {
        if (c == activeControl) {
            activeControl = nullptr;
            // The control being hidden is still listed. CMCImageControl::Hide clears created
            // before reporting, so IsSelectable passes over it.
            for (CMediaBaseControl* other : controls)
                if (IsSelectable(other)) {
                    activeControl = other;
                    break;
                }
        }
        controls.erase(std::find(controls.begin(), controls.end(), c));
        controls.push_back(c);
    }
    OnControlsChanged();
}

bool CBaseViewPlaceHolder::SetActiveControl(CMediaBaseControl* control) {
    // Set before the refresh, because the menus and the ring are built from this field. Null need
    // not last: RebuildMenus then picks the first selectable control, if there is one.
    activeControl = control;
    bool focused = false;
    if (control && control->CanBeActive()) {
        control->SetFocus(true);
        focused = true;
    }
    Refresh();
    OnControlsChanged();
    return focused;
}

void CBaseViewPlaceHolder::Refresh() {
    RebuildMenus();
    UpdateSelectionFrame();
}

// Focus stops at either end instead of wrapping, and false tells the caller it did not move. With
// A, B and C selectable and B active, forward gives C and the next forward returns false. An
// active control that is no longer selectable restarts from the front, or from the back when
// moving backward.
bool CBaseViewPlaceHolder::MoveFocus(bool forward) {
    std::vector<CMediaBaseControl*> selectable;
    for (CMediaBaseControl* c : controls)
        if (IsSelectable(c)) selectable.push_back(c);
    if (selectable.empty()) return false;
    CMediaBaseControl* candidate = nullptr;
    auto at = std::find(selectable.begin(), selectable.end(), activeControl);
    if (!activeControl) {
        candidate = selectable.front();
    } else if (at == selectable.end()) {
        candidate = forward ? selectable.front() : selectable.back();
    } else if (forward) {
        if (at + 1 == selectable.end()) return false;
        candidate = *(at + 1);
    } else {
        if (at == selectable.begin()) return false;
        candidate = *(at - 1);
    }
    if (candidate == activeControl) return false;
    return SetActiveControl(candidate);
}

void CBaseViewPlaceHolder::ShowControlMenu() {
    if (!activeControl) return;
    MediaChannelCommandList commands;
    activeControl->GetCommands(commands);
    if (commands.empty()) return;
    // A single command runs straight away, without a menu.
    if (commands.size() == 1) {
        if (eventHandler) eventHandler->RunCommand(uint16_t(activeControl->channel), *commands[0]);
        return;
    }
    wnd::HWND owner = activeControl->host ? activeControl->host->GetHostWindow() : GetHostWindow();
    // The menu opens at the control's centre: x 10 and width 40 give 30. The point is in client
    // coordinates of the control's own host, and TrackPopupMenuEx wants screen coordinates.
    wnd::POINT p{activeControl->x + activeControl->width / 2, activeControl->y + activeControl->height / 2};
    if (owner) wnd::ClientToScreen(owner, &p);
    if (popupMenu) wnd::TrackPopupMenuEx(popupMenu, 0, p.x, p.y, owner);
}

void CBaseViewPlaceHolder::RebuildMenus() {
    // Removing and attaching menus below can lead back here through SetActiveControl; the nested
    // call must do nothing.
    if (inRebuild_) return;
    inRebuild_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inRebuild_};
    if (!activeControl) {
        for (CMediaBaseControl* c : controls)
            if (IsSelectable(c)) {
                // Cleared by hand so that the rebuild inside SetActiveControl really runs. That
                // run has an active control and does not enter this branch again.
                inRebuild_ = false;
                SetActiveControl(c);
                return;
            }
    }
    // The menu controls built last time go first.
    for (uint32_t bit : {0x02u, 0x08u}) {
        for (const CommandIdEntry& e : commandIds) {
            if (e.control && (e.control->extra & bit)) {
                // Old menus are found through the ids they hold. The search stops after a removal,
                // which changes the table being walked.
                const WString name = e.control->Name();
                RemoveControl(name, nullptr, kRemoveDestroy);
                break;
            }
        }
    }
    MediaChannelCommandList a, b, all;
    if (activeControl) activeControl->GetCommands(a);
    if (eventHandler) {
        MediaChannelCommandList channelCommands;
        eventHandler->GetChannelCommands(GetChannelId(), channelCommands);
        for (MediaChannelCommand* c : channelCommands)
            if ((c->kind & 0x01) && c->enabled != 0) b.push_back(c);
    }
    // Sorted separately, so the control's commands stay ahead of the add-on's own.
    SortByRunField(a);
    SortByRunField(b);
    all = a;
    all.insert(all.end(), b.begin(), b.end());
    if (all.empty()) return;
    const uint32_t target = activeControl ? activeControl->Target() : 3;
    // Bit 0x02 is set in all three cases, which is how the removal loop above finds this menu next
    // time.
    const uint32_t flags = target == 1 ? 0x12 : target == 3 ? 0x22 : 0x02;
    auto build = [&](const MediaChannelCommandList& source, WStringView name, uint32_t menuFlags, uint16_t channelId,
                     IViewPlaceHolder* host, uint32_t menuTarget) {
        // The source list holds pointers lent by the control and the event handler, so the menu is
        // built from a copy.
        MediaChannelCommandList copy;
        CopyCommandList(source, copy);
        std::unique_ptr<TCreationParameters> p(
            CreateMenuControlParameters(channelId, host, copy, name, menuFlags, menuTarget));
        if (CMediaBaseControl* menu = CreateMediaControl(*p)) AttachToHost(menu);
    };
    build(all, kActiveMenuName, flags, GetChannelId(), this, target);
    // The popup holds only the active control's commands and goes to that control's host, which
    // may be another view.
    if (activeControl && !a.empty())
        build(a, kActivePopupName, kMenuPopup, uint16_t(activeControl->channel),
              activeControl->host ? activeControl->host : this, activeControl->Target());
}

void CBaseViewPlaceHolder::UpdateSelectionFrame() {
    // Made on first need; without a host window, or if creation fails, the next call tries again.
    if (!selectionFrame) {
        auto frame = std::make_unique<CMCSelectionWindow>();
        if (!GetHostWindow() || !frame->CreateFrame(GetHostWindow())) return;
        selectionFrame = std::move(frame);
    }
    wnd::HWND h = selectionFrame->Handle();
    int selectable = 0;
    for (CMediaBaseControl* c : controls) selectable += IsSelectable(c);
    // The ring marks a choice, so it stays hidden with fewer than two selectable controls.
    if (!activeControl || selectable <= 1) {
        wnd::ShowWindow(h, wnd::SW_HIDE);
        return;
    }
    wnd::ShowWindow(h, wnd::SW_HIDE);
    // A control at 10,20 sized 40 by 30 gets a window at 9,19 sized 42 by 32, whose ring touches
    // it. The wide frame leaves a one-pixel gap.
    const int m = activeControl->WantsWideFrame() ? 2 : 1;
    const int left = activeControl->x - m, top = activeControl->y - m;
    const int w = activeControl->width + 2 * m, hgt = activeControl->height + 2 * m;
    wnd::HRGN outer = wnd::CreateRectRgn(0, 0, w, hgt);
    wnd::HRGN inner = wnd::CreateRectRgn(1, 1, w - 1, hgt - 1);
    // The inner rectangle lies wholly within the outer, so XOR leaves just the one-pixel border.
    wnd::CombineRgn(outer, outer, inner, wnd::RGN_XOR);
    wnd::DeleteObject(inner);
    // The system owns the outer region from here on, so only the inner one is deleted.
    wnd::SetWindowRgn(h, outer, false);
    wnd::MoveWindow(h, left, top, w, hgt, false);
    wnd::SetWindowPos(h, wnd::HWND_TOP, 0, 0, 0, 0, wnd::SWP_NOMOVE | wnd::SWP_NOSIZE);
    wnd::ShowWindow(h, wnd::SW_SHOW);
}

int CBaseViewPlaceHolder::GetControlsBottom() const {
    int bottom = 0;
    for (const CMediaBaseControl* c : controls) {
        const GeneralContainerInfo& k = c->model->disposition.container;
        // A chat control counts only when its record exists and is flagged. An empty list gives 0.
        if (k.kind == kContainerChat && !(k.record && k.record->GetFlag())) continue;
        bottom = std::max(bottom, c->y + c->height);
    }
    return bottom;
}
