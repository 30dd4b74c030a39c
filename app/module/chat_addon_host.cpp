// The chat view as a host of add-on controls: they live in the history pane; a control placed in
// the flow of the conversation closes the text block above it, so later text starts below it.
#include <string>

#include "addon_model/disposition.h"
#include "addons/controls/base_control.h"
#include "addons/controls/text_controls.h"
#include "addons/views/media_view_manager.h"
#include "app/module/chat_view.h"
#include "addons/event_providers.h"
#include "platform/ui/menu.h"
#include "ui/layout_metrics.h"
#include "ui/view_core.h"

namespace {

// GetMenu() tests these bits, and one of the three lower ones outweighs the popup bit: flags 8
// give the popup, while 12 (8 and 4) give the Options menu.
constexpr uint32_t kSoftKeyMenus = 1 | 2 | 4, kPopupMenu = 8;
constexpr int kTextGap = 8;
constexpr uint32_t kTargetChat = 2;

}  // namespace

// Text starts a small gap below the lowest control: controls ending at 40 put it at 48. Without
// controls it starts at 0, with no gap.
int CChatView::TextTop() const {
    const int bottom = GetControlsBottom();
    return bottom > 0 ? bottom + kTextGap : 0;
}

wnd::RECT CChatView::ActiveControlRect() const {
    if (!activeControl) return wnd::RECT{};
    const CMediaBaseControl& c = *activeControl;
    return wnd::RECT{c.x, c.y, c.x + c.width, c.y + c.height};
}

// Hosted controls become children of the history pane, not of the view window. The result is null
// as long as there is no pane.
wnd::HWND CChatView::GetHostWindow() { return history ? history->Handle() : nullptr; }

void CChatView::GetClientArea(int* x, int* y, int* width, int* height, bool chatFlag) {
    const wnd::RECT& area = host_.ViewCore()->metrics.chatHistoryLocal;
    *x = 0;
    *y = -ScrollOffset();
    *width = area.Width();
    *height = area.Height();
    // Without the flag the origin follows the scroll position. With it, y is the bottom of the
    // latest text: the open block, else the block closed last, else 0.
    if (!chatFlag) return;
    if (currentBlock)
        *y = currentBlock->bottom;
    else if (!closedBlocks.empty())
        *y = closedBlocks.back()->bottom;
    else
        *y = 0;
}

wnd::HMENU CChatView::GetMenu(uint32_t flags) {
    if ((flags & kPopupMenu) && !(flags & kSoftKeyMenus)) {
        // Made at the first request and then reused; RemoveAddOnControls() destroys it.
        if (!popupMenu) popupMenu = wnd::CreatePopupMenu();
        return popupMenu;
    }
    return optionsMenu;
}

void CChatView::OnControlsChanged() {
    if (hwnd_)
        wnd::RedrawWindow(hwnd_, nullptr, nullptr,
                          wnd::RDW_INVALIDATE | wnd::RDW_ERASE | wnd::RDW_ALLCHILDREN | wnd::RDW_UPDATENOW);
}

void CChatView::AddControl(CMediaBaseControl* control, bool chatFlag) {
    if (!control) return;
    // Closing the block leaves currentBlock null, so the next message makes CreateCurrentBlock()
    // start a new block, whose top TextTop() takes from the controls.
    if (chatFlag && currentBlock) closedBlocks.push_back(std::move(currentBlock));
    CBaseViewPlaceHolder::AddControl(control, chatFlag);
    if (!currentBlock && control->model->type != kControlMenu && history) {
        const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
        // The scroll line is read before the new layout and set again after it, so adding a
        // control does not move what the user is reading.
        const int line = history->scrollInfo.nPos;
        if (history->SetLayout(GetControlsBottom(), m.GetScrollBarRect(m.chatHistoryLocal), m.chatHistoryLocal))
            AdjustBlockEdges();
        if (history->scrollBarShown) history->ScrollTo(line);
    }
    ReportFillLevel();
}

void CChatView::RemoveControl(WStringView name, const uint32_t* channel, int mode) {
    CBaseViewPlaceHolder::RemoveControl(name, channel, mode);
    // While another control is still active, frame and focus stay with it. Otherwise the frame is
    // cleared, the input field takes the focus if it is visible, and the rest moves up into place.
    if (activeControl) return;
    if (history) history->SetFrameRect(wnd::RECT{});
    if (inputEdit && wnd::IsWindowVisible(inputEdit)) wnd::SetFocus(inputEdit);
    if (wnd::IsWindow(hwnd_)) OnRelayout();
}

bool CChatView::SetActiveControl(CMediaBaseControl* control) {
    if (control && control->CanBeActive() && history) {
        // Set before the frame is computed, since ActiveControlRect() reads activeControl.
        activeControl = control;
        history->SetFrameRect(ActiveControlRect());
    }
    return CBaseViewPlaceHolder::SetActiveControl(control);
}

// The transfer's status line spans the history, two lines high, right below the text so far; later
// text starts in a new block below it.
void CChatView::AddTransferControl(uint8_t transferId) {
    addons::CMCFileTransferProvider* provider = host_.Transfers();
    if (!provider || !history) return;
    history->ScrollTo(0);
    TCreationParameters parameters;  // deletes the model when done; the control keeps a copy
    parameters.host = this;
    auto* model = new MediaChannelControlText;
    const std::string number = std::to_string(transferId);
    model->name.assign(number.begin(), number.end());
    model->disposition.target = kTargetChat;
    auto* container = new ChatContainerInfo;
    container->flag = true;
    model->disposition.container.kind = kContainerChat;
    model->disposition.container.record = container;
    auto* layout = new AbsoluteLayoutStructure;
    layout->xPercent = layout->yPercent = layout->widthPercent = true;
    layout->width = 100;
    // Two text lines with 4 pixels added to each: a font height of 16 gives 2 * (16 + 4) = 40.
    layout->height = static_cast<int16_t>(2 * (host_.ViewCore()->metrics.fonts[1].height + 4));
    model->disposition.layout.kind = kLayoutAbsolute;
    model->disposition.layout.record = layout;
    parameters.model = model;

    auto* control = new CMediaFTransferTextControl(parameters, true);
    // The lambda keeps the bare provider pointer, so the provider must outlive the control. For an
    // unknown id it returns false and leaves both outputs as they were.
    control->lookUpTransfer = [provider](uint32_t id, int* direction, WString* name) {
        const addons::TransferItem* item = provider->FindById(static_cast<uint8_t>(id));
        if (!item) return false;
        *direction = static_cast<int>(item->direction);
        *name = item->fileName;
        return true;
    };
    control->Subscribe(*provider, transferId);
    ApplyControlLayout(control);
    if (currentBlock) closedBlocks.push_back(std::move(currentBlock));
    AttachToHost(control);
}

// Controls that scroll with the conversation go back onto their places.
void CChatView::OnScroll() {
    for (CMediaBaseControl* control : controls)
        if (control->model->disposition.target == kTargetChat && !ChatFlagOf(*control->model)) control->Scroll(0);
}

// The window goes: its controls and popup go with it, and the view manager forgets it.
void CChatView::RemoveAddOnControls() {
    RemoveAllControls();
    if (popupMenu) wnd::DestroyMenu(popupMenu);
    popupMenu = nullptr;
    if (CMediaChannelViewManager* views = host_.AddOnViewManager()) views->UnregisterView(this);
}
