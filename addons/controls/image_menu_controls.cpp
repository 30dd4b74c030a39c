/*
 * Puts a picture or a set of menu commands into a host view and turns taps and menu choices into
 * calls on the host's event handler. The picture control owns a child window, paints a cached or
 * downloaded image into it and posts its taps to run later on the GUI thread. The menu control has
 * no window: it inserts items into the host's menu, each carrying a pointer to a record from which
 * RunMenuItemCommand gets the command. Those records must live as long as their items.
 */
#include "addons/controls/image_menu_controls.h"

#include <algorithm>

#include "addon_model/clone.h"
#include "platform/ui/gdi.h"
#include "ui/base_view.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "platform/ui/menu.h"

namespace {
constexpr wnd::DWORD kImageStyle = 0x50010000;
constexpr wnd::UINT kRedrawNow = 0x105;
}  // namespace

// ---- picture ----

CMCImageControl::CMCImageControl(const TCreationParameters& parameters)
    : CMediaBaseControl(parameters),
      downloads_(reinterpret_cast<const AddOnFiles*>(parameters.extra), parameters.channel,
                 [this](const WString&, const WString& path, bool success) { OnPictureArrived(path, success); }) {}

CMCImageControl::~CMCImageControl() {
    if (hwnd_) wnd::DestroyWindow(hwnd_);
    // The download callback captures this control, so pending downloads are cut off before the
    // members go.
    downloads_.Cancel();
}

void CMCImageControl::AssignModel(const MediaChannelControl& replacement) {
    // Cloned before the old model is deleted, so a failed clone leaves the control with the model
    // it had.
    if (MediaChannelControl* clone = CloneMediaChannelControl(&replacement)) {
        delete model;
        model = clone;
    }
}

void CMCImageControl::Scroll(int dy) {
    if (!created) return;
    // The offset counts from the layout position, not from the last scroll: with y 100, calls with
    // -30 and then -50 put the top at 50, not 20.
    picture = wnd::RECT{x, y + dy, x + width, y + dy + height};
    if (hwnd_) wnd::MoveWindow(hwnd_, picture.left, picture.top, width, height, true);
}

void CMCImageControl::Reparent() {
    if (hwnd_ && host) wnd::SetParent(hwnd_, host->GetHostWindow());
}

bool CMCImageControl::CanBeActive() {
    const MediaChannelCommandList* commands = model->GetCommands();
    // A picture without commands is mere decoration and never takes focus.
    return created && enabled && commands && !commands->empty();
}

void CMCImageControl::Hide() {
    if (!created || !hwnd_) return;
    // Cleared before the handler is told, so the host does not choose this control as the next
    // active one.
    created = false;
    wnd::DestroyWindow(hwnd_);
    if (host && host->GetEventHandler()) host->GetEventHandler()->SetControlVisible(uint16_t(channel), Name(), false);
}

void CMCImageControl::GetCommands(MediaChannelCommandList& out) {
    if (const MediaChannelCommandList* commands = model->GetCommands())
        out.insert(out.end(), commands->begin(), commands->end());
}

void CMCImageControl::Create() {
    if (created) return;
    created = true;
    picture = wnd::RECT{x, y, x + width, y + height};
    if (model->type == kControlImage) {
        const WString address = PictureAddress(static_cast<MediaChannelControlImage*>(model)->parameter);
        if (!address.empty()) {
            // Looked up before the window exists, so a cached picture is there for the first
            // paint. Otherwise the control shows blank until OnPictureArrived.
            image.reset(downloads_.LoadCached(address));
            if (!image) (void)downloads_.Request(address, u"");  // a refused address keeps the picture empty
        }
    }
    wnd::WindowObject::Create(ui::kViewClass, host ? host->GetHostWindow() : nullptr, picture, u"", kImageStyle);
    if (hwnd_) wnd::SetWindowPos(hwnd_, wnd::HWND_TOP, 0, 0, 0, 0, wnd::SWP_NOMOVE | wnd::SWP_NOSIZE);
}

void CMCImageControl::OnPictureArrived(const WString& path, bool success) {
    // A failed download clears the picture; only a usable one triggers a redraw, and only while
    // the window exists.
    image.reset(success ? ui::CMCImage::FromFile(path) : nullptr);
    if (image && created && hwnd_) wnd::RedrawWindow(hwnd_, nullptr, nullptr, kRedrawNow);
}

void CMCImageControl::Paint() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    // Everything is drawn into a memory bitmap and copied over in one step, which avoids flicker
    // together with the skipped background erase.
    wnd::HDC memory = wnd::CreateCompatibleDC(dc);
    wnd::HBITMAP bitmap = wnd::CreateCompatibleBitmap(dc, client.right, client.bottom);
    const wnd::HGDIOBJ old = wnd::SelectObject(memory, bitmap);
    wnd::FillRect(memory, &client, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
    if (image) {
        // Fitted into the control's size, aspect kept, centred.
        const wnd::SIZE size = image->GetSize(false);
        // Guards the divisions below against an empty picture.
        if (size.cx > 0 && size.cy > 0) {
            // The smaller ratio makes both sides fit: a 200 by 100 picture in a 50 by 50 control
            // gives 0.25, so 50 by 25 with top at 12. Small pictures are enlarged the same way.
            const double ratio = std::min(double(width) / size.cx, double(height) / size.cy);
            const int w = int(size.cx * ratio), h = int(size.cy * ratio);
            const int left = (width - w) / 2, top = (height - h) / 2;
            wnd::RECT target{left, top, left + w, top + h};
            image->Draw(memory, target);
        }
    }
    wnd::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, wnd::SRCCOPY);
    // The old bitmap goes back first, because a bitmap still selected into a device context cannot
    // be deleted.
    wnd::SelectObject(memory, old);
    wnd::DeleteObject(bitmap);
    wnd::DeleteDC(memory);
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT CMCImageControl::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_PAINT: Paint(); return 0;
    // Claims the erase as done, since Paint covers the whole client area.
    case wnd::WM_ERASEBKGND: return 1;
    case wnd::WM_LBUTTONDOWN:
    case wnd::WM_LBUTTONDBLCLK: {
        // Handled after the window procedure returns, on the GUI thread's queue. Tap-and-hold is
        // told while the stylus is still down, so it is recognised here and carried along.
        wnd::WPARAM gesture = 0;
        if (msg == wnd::WM_LBUTTONDOWN && CanBeActive()) {
            wnd::SHRGINFO info;
            info.hwndClient = hwnd_;
            info.ptDown = wnd::POINT{wnd::GET_X_LPARAM(lParam), wnd::GET_Y_LPARAM(lParam)};
            info.dwFlags = wnd::SHRG_RETURNCMD;
            gesture = wnd::SHRecognizeGesture(&info);
        }
        // The gesture travels in the place of the message's own wParam, and Run reads it from
        // there.
        ui::CGuiThread::Post(this, alive_, msg, gesture, lParam);
        return 0;
    }
    default: return DefaultHandle(msg, wParam, lParam);
    }
}

void CMCImageControl::Run(wnd::UINT msg, wnd::WPARAM gesture, wnd::LPARAM) {
    IMediaChannelEventHandler* handler = host ? host->GetEventHandler() : nullptr;
    // The message was queued, so host, window and commands are checked again in case they changed
    // meanwhile.
    if (!handler || !hwnd_) return;
    // The first press of a double click arrives as a plain button-down and does the activating, so
    // only the menu is left to show.
    if (msg == wnd::WM_LBUTTONDBLCLK) {
        handler->ShowControlMenuFor(uint16_t(channel), Name());
        return;
    }
    if (msg != wnd::WM_LBUTTONDOWN || !CanBeActive()) return;
    // Activation precedes the menu because a host view opens it only for its active control.
    // Tap-and-hold skips this step.
    if (gesture != wnd::GN_CONTEXTMENU) handler->ActivateControl(uint16_t(channel), Name());
    handler->ShowControlMenuFor(uint16_t(channel), Name());
}

// ---- menu ----

CMCMenuControl::~CMCMenuControl() {
    // Destroy has already emptied the list, so this acts only when the control is deleted another
    // way.
    if (!items.empty()) RemoveItems();
}

void CMCMenuControl::GetCommands(MediaChannelCommandList& out) {
    if (const MediaChannelCommandList* commands = model->GetCommands())
        out.insert(out.end(), commands->begin(), commands->end());
}

void CMCMenuControl::Create() {
    if (created || !host) return;
    const uint32_t flags = uint32_t(extra);
    const wnd::HMENU menu = host->GetMenu(flags);
    // Leaves created false, so Create can be tried again once the host has a menu.
    if (!menu) return;
    created = true;
    const MediaChannelCommandList* commands = model->GetCommands();
    if (!commands) return;
    for (size_t i = 0; i < commands->size(); ++i) {
        const MediaChannelCommand* command = (*commands)[i];
        // Takes commands with the lowest bit of kind set and the next one clear: 1 and 5 pass, 2
        // and 3 do not.
        if (!command || (command->kind & 3) != 1) continue;
        const uint32_t id = host->AllocateCommandId(this);
        // Position nine wins over the index. The index counts skipped commands too, and 0xFFFFFFFF
        // appends at the end.
        const wnd::UINT position = (flags & kMenuAtNine) ? 9u : (flags & kMenuAtIndex) ? wnd::UINT(i) : 0xFFFFFFFFu;
        if (!wnd::InsertMenu(menu, position, wnd::MF_BYPOSITION | wnd::MF_STRING, id, command->name)) continue;
        auto record = std::make_unique<ItemRecord>();
        record->commandId = id;
        record->channelId = channel;
        // The record owns its copy, so the item works independently of the model's list;
        // RemoveItems frees it.
        record->command = new MediaChannelCommand(*command);
        record->flags = flags;
        wnd::MENUITEMINFO info;
        info.fMask = wnd::MIIM_DATA;
        // The menu keeps the bare address. Records sit on the heap, so growth of the vector does
        // not move them.
        info.dwItemData = reinterpret_cast<uintptr_t>(record.get());
        wnd::SetMenuItemInfo(menu, id, false, &info);
        items.push_back(std::move(record));
    }
}

void CMCMenuControl::RemoveItems() {
    // Done even without items, because a failed insertion leaves an id taken but no record.
    if (host) host->ReleaseCommandIds(this);
    if (items.empty()) return;
    const wnd::HMENU menu = host ? host->GetMenu(uint32_t(extra)) : nullptr;
    for (const auto& record : items) {
        // The item leaves the menu before its record is freed, so no item points at a dead record.
        if (menu) wnd::RemoveMenu(menu, record->commandId, wnd::MF_BYCOMMAND);
        delete record->command;
    }
    items.clear();
}

void CMCMenuControl::Hide() {
    if (!created) return;
    // Removing the items and clearing created lets a later Create insert them afresh.
    RemoveItems();
    created = false;
    if (host && host->GetEventHandler()) host->GetEventHandler()->SetControlVisible(uint16_t(channel), Name(), false);
}

void CMCMenuControl::Destroy() {
    RemoveItems();
    // The object is gone after this, so callers must not touch the control again.
    delete this;
}

bool RunMenuItemCommand(IViewPlaceHolder& host, wnd::HMENU menu, wnd::UINT id) {
    if (!menu) return false;
    wnd::MENUITEMINFO info;
    info.fMask = wnd::MIIM_DATA;
    // Items without data were not added by a menu control; false leaves them to the caller.
    if (!wnd::GetMenuItemInfo(menu, id, false, &info) || !info.dwItemData) return false;
    const auto* record = reinterpret_cast<const CMCMenuControl::ItemRecord*>(info.dwItemData);
    if (record->command && host.GetEventHandler())
        host.GetEventHandler()->RunCommand(uint16_t(record->channelId), *record->command);
    // True means the item was recognised, even when there was no event handler to run its command.
    return true;
}
