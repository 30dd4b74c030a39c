/*
 * Runs one conversation window: a scrolling history of rich-edit text blocks and hosted controls,
 * an input field, a header and the Options menu. Received and sent texts take the same path: a
 * block is opened if needed, text is appended, the block is measured and laid out, and the history
 * scrolls to its end. Who the peer is stays in the storage; Session() looks it up under chatLock
 * for each use and fails once the record is removed. CreateView() has to succeed first, and
 * WM_DESTROY takes the blocks, the input field and the session record down again.
 */
#include "app/module/chat_view.h"

#include <algorithm>
#include <cstdlib>

#include "addons/controls/base_control.h"
#include "addons/controls/image_menu_controls.h"
#include "addons/event_providers.h"
#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/dialable.h"
#include "app/module/view_helpers.h"
#include "app/module/view_drawing.h"
#include "app/ui_utils.h"
#include "engine/messaging_engine.h"
#include "foundation/date_time.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/form_fields.h"
#include "ui/layout_metrics.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/tab_control.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr uint32_t kBar = 511;
constexpr int kTypingSlot = 59;
constexpr wnd::DWORD kBlockStyle = 0x50010804;
constexpr int kBlockGap = 8;
constexpr wnd::COLORREF kWhite = 0xFFFFFF;

}  // namespace

// ---- text blocks ----

EditDesription::~EditDesription() {
    // A child window dies with its parent, so the handle may already be invalid when the block is
    // deleted.
    if (window && wnd::IsWindow(window)) wnd::DestroyWindow(window);
    window = nullptr;
}

void EditDesription::Reposition(int newLeft, int newRight, int scrollOffset) {
    // Shrinking the window to nothing first, without a repaint, makes the second move a real
    // change of size even when the edges stay the same. The window lies one pixel inside the block
    // on each side: edges 0 and 200 give x = 1 and a width of 198. Only left and right are stored
    // anew.
    wnd::MoveWindow(window, 0, 0, 0, 0, false);
    left = newLeft;
    right = newRight;
    wnd::MoveWindow(window, left + 1, top + scrollOffset + 1, right - 1 - (left + 1),
                    bottom + scrollOffset - 1 - (top + scrollOffset + 1), true);
}

// ---- view ----

CChatView::CChatView(IChatViewHost& host, WString titleIn, addons::IChatEventSubscriber* provider)
    : title(std::move(titleIn)), chatProvider(provider), host_(host) {}

CChatView::~CChatView() = default;

bool CChatView::CreateView() {
    if (!CreateFrame(title)) return false;
    if (!OnCreate()) return false;
    wnd::ShowWindow(hwnd_, wnd::SW_HIDE);
    return true;
}

bool CChatView::IsOnline() const { return host_.IsOnline(); }

bool CChatView::Session(int& kind, WString& peer) const {
    CCommonStorage* storage = host_.Storage();
    if (!storage) return false;
    // The record is read under the lock and its values are copied out, so callers can use them
    // after the lock is released. On failure both outputs keep what the caller put in.
    CScopedLock lock(storage->chatLock);
    const ChatSessionRecord* session = storage->FindChatSessionByView(this);
    if (!session) return false;
    kind = session->serviceKind;
    peer = session->peerId;
    return true;
}

bool CChatView::OnCreate() {
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    if (CreateMenuBar(hwnd_, kBar)) {
        // Back and Talk lose their default action and come to this window as WM_HOTKEY, which
        // OnHotKey() handles. The same word is passed twice, as the mask and as the values.
        const wnd::WORD flags = wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY;
        wnd::SendMessage(menuBar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TBACK, wnd::MAKELPARAM(flags, flags));
        wnd::SendMessage(menuBar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TTALK, wnd::MAKELPARAM(flags, flags));
        optionsMenu = reinterpret_cast<wnd::HMENU>(wnd::SendMessage(menuBar, wnd::SHCMBM_GETSUBMENU, 0, kCmdOptions));
    }
    history = new ui::CScrollableContainer(this, 0);
    wnd::RECT pane = m.chatHistory;
    // One pixel smaller on each side, so the outline that OnPaint() draws around chatHistory is
    // not covered by the pane.
    wnd::InflateRect(&pane, -1, -1);
    if (!history->CreatePane(hwnd_, pane)) {
        delete history;
        // The other methods take a null history as "no pane", so the pointer must not be left
        // dangling.
        history = nullptr;
        return false;
    }
    wnd::ShowWindow(history->Handle(), wnd::SW_SHOW);
    history->CreateScrollBar(0, m.GetScrollBarRect(m.chatHistoryLocal), m.chatHistoryLocal);
    statusIcons = std::make_unique<ui::CStatusIcons>();
    (void)statusIcons->Create(hwnd_);  // a missing icon leaves its slot blank
    statusIcons->ShowOnline();
    inputEdit = wnd::CreateWindowEx(0, u"EDIT", u"", ui::kPlainFieldStyle, m.chatEditLine.left, m.chatEditLine.top,
                                    m.chatEditLine.Width(), m.chatEditLine.Height(), hwnd_,
                                    reinterpret_cast<wnd::HMENU>(static_cast<intptr_t>(kInputId)), nullptr, nullptr);
    wnd::SendMessage(inputEdit, wnd::EM_LIMITTEXT, kInputLimit);
    wnd::SendMessage(inputEdit, wnd::WM_SETFONT, reinterpret_cast<wnd::WPARAM>(m.fonts[5].font), 0);
    // The tab bar's Go To menu is shared, not copied. Close() takes it out again by the same
    // position, 1, so an item inserted before it would make Close() remove the wrong one.
    if (optionsMenu && host_.TabBar())
        wnd::InsertMenu(optionsMenu, 1, wnd::MF_BYPOSITION | wnd::MF_POPUP,
                        reinterpret_cast<wnd::UINT_PTR>(host_.TabBar()->goToMenu),
                        host_.Skin()->GetString(res::kTextGoTo, true));
    shownOnce = false;
    return true;
}

int CChatView::ScrollOffset() const {
    return history && history->scrollBarShown ? history->lineHeight * history->scrollInfo.nPos : 0;
}

int CChatView::BlockRight() const {
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    // With a scroll bar, text ends where the bar begins. The value changes when the bar comes or
    // goes, which is why AdjustBlockEdges() asks for it again.
    if (history && history->scrollBarShown) return m.GetScrollBarRect(m.chatHistoryLocal).left;
    return m.chatHistoryLocal.right;
}

// ---- history ----

void CChatView::CreateCurrentBlock() {
    // An open block is kept, so successive messages share one window until a control closes it.
    if (currentBlock || !history) return;
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    const int top = TextTop();
    // The height is provisional, as high as the pane; ResizeCurrentBlock() replaces it with the
    // height the text needs.
    wnd::RECT r{m.chatHistoryLocal.left, top, BlockRight(), top + m.chatHistoryLocal.bottom};
    const wnd::HWND edit =
        wnd::CreateWindowEx(0, u"RICHEDIT50W", u"", kBlockStyle, r.left + 1, r.top + 1, r.Width() - 2, r.Height() - 2,
                            history->Handle(), nullptr, nullptr, nullptr);
    // currentBlock stays null here, and AppendText() and ResizeCurrentBlock() then return without
    // doing anything.
    if (!edit) return;
    wnd::SendMessage(edit, wnd::EM_SETBKGNDCOLOR, 0, kWhite);
    // The new event is added to those already set. Without it the control would not send
    // EN_REQUESTRESIZE, and ResizeCurrentBlock() would get no height.
    const wnd::LPARAM mask = wnd::LPARAM(wnd::SendMessage(edit, wnd::EM_GETEVENTMASK));
    wnd::SendMessage(edit, wnd::EM_SETEVENTMASK, 0, mask | wnd::ENM_REQUESTRESIZE);
    wnd::SendMessage(edit, wnd::WM_SETFONT, reinterpret_cast<wnd::WPARAM>(m.fonts[1].font), 0);
    currentBlock = std::make_unique<EditDesription>(edit, r);
}

void CChatView::AppendText(WStringView text, wnd::COLORREF colour, bool bold) {
    if (!currentBlock) return;
    const wnd::HWND edit = currentBlock->window;
    wnd::CHARFORMAT format;
    wnd::SendMessage(edit, wnd::EM_GETCHARFORMAT, wnd::SCF_SELECTION, reinterpret_cast<wnd::LPARAM>(&format));
    // Only colour and weight are applied, so font face and size stay as WM_SETFONT left them. With
    // the bold bit in the mask, effects of 0 switch bold off, which the message needs after a bold
    // name.
    format.dwMask = wnd::CFM_COLOR | wnd::CFM_BOLD;
    format.dwEffects = bold ? wnd::CFE_BOLD : 0;
    format.crTextColor = colour;
    // An empty selection at the end of the text. Formatting and insertion both work on the
    // selection, so earlier messages keep their look.
    wnd::CHARRANGE end{-1, -1};
    wnd::SendMessage(edit, wnd::EM_EXSETSEL, 0, reinterpret_cast<wnd::LPARAM>(&end));
    wnd::SendMessage(edit, wnd::EM_SETCHARFORMAT, wnd::SCF_SELECTION | wnd::SCF_WORD,
                     reinterpret_cast<wnd::LPARAM>(&format));
    // Selected once more, so the insertion goes to the end whatever the format call did to the
    // selection.
    wnd::SendMessage(edit, wnd::EM_EXSETSEL, 0, reinterpret_cast<wnd::LPARAM>(&end));
    // A view need not end in a null character, but the message needs a terminated string.
    const WString copy(text);
    wnd::SendMessage(edit, wnd::EM_REPLACESEL, 0, reinterpret_cast<wnd::LPARAM>(copy.c_str()));
}

void CChatView::ResizeCurrentBlock() {
    if (!currentBlock || !history) return;
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    const int line = history->scrollInfo.nPos;
    // Layout is done with the history at its top, where block coordinates and window coordinates
    // agree. The user's line is set again at the end.
    history->ScrollTo(0);
    // EM_REQUESTRESIZE makes the control send EN_REQUESTRESIZE, and HandleMessage() stores the
    // size before this SendMessage returns. Zeroing first keeps the size of an earlier block from
    // being used; with no answer the height is 0.
    requestedWidth = requestedHeight = 0;
    wnd::SendMessage(currentBlock->window, wnd::EM_REQUESTRESIZE);
    // With controls ending at 40 and a requested height of 90, the block runs from 48 to 138, and
    // 138 is the content height given to the pane.
    currentBlock->top = TextTop();
    currentBlock->bottom = currentBlock->top + requestedHeight;
    if (history->SetLayout(currentBlock->bottom, m.GetScrollBarRect(m.chatHistoryLocal), m.chatHistoryLocal))
        AdjustBlockEdges();
    EditDesription& b = *currentBlock;
    wnd::MoveWindow(b.window, b.left + 1, b.top + 1, b.right - 1 - (b.left + 1), b.bottom - 1 - (b.top + 1), true);
    if (history->scrollBarShown && history->lineHeight != 0) history->ScrollTo(line);
}

void CChatView::AdjustBlockEdges() {
    const int right = BlockRight();
    if (currentBlock) currentBlock->SetRight(right);
    for (auto& block : closedBlocks) block->SetRight(right);
    // OnRelayout() calls back into this method when its own SetLayout() returns true. The mutual
    // calls end as soon as SetLayout() returns false.
    if (wnd::IsWindow(hwnd_)) OnRelayout();
}

void CChatView::ScrollToEnd() {
    if (history && history->scrollBarShown) history->ScrollTo(history->scrollInfo.nMax);
}

void CChatView::ReportFillLevel() {
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    // A history scrolled away from its top counts as full. Otherwise the level is the content's
    // bottom as a percentage of the pane: 90 of 180 pixels give 50. It can exceed 100: 600 of 180
    // give 333, which fillLevel_ keeps while the provider gets 255.
    if (history && history->scrollBarShown && history->scrollInfo.nPos != history->scrollInfo.nMin) {
        fillLevel_ = 100;
    } else {
        const int bottom = currentBlock ? currentBlock->bottom : GetControlsBottom();
        fillLevel_ = bottom * 100 / std::max(1, int(m.chatHistory.Height()));
    }
    int kind = 0;
    WString peer;
    // The record carries one byte: a fuller history stays at its top value rather than wrapping.
    if (chatProvider && Session(kind, peer))
        chatProvider->OnChatOccupied(uint32_t(kind), peer, uint8_t(std::clamp(fillLevel_, 0, 255)));
}

WString CChatView::HistoryText() const {
    WString text;
    // Blocks are appended as they are closed, so this order, with the open block last, is the
    // order of the conversation. Text inside hosted controls is not included.
    for (const auto& block : closedBlocks) text += wnd::GetWindowText(block->window);
    if (currentBlock) text += wnd::GetWindowText(currentBlock->window);
    return text;
}

void CChatView::AppendIncomingMessage(WStringView text) {
    VERIFY_GUI_THREAD();
    // Kept for the header, and set even when the message turns out to be empty.
    const std::string time = CDateTime::Now().ToShortTimeString();
    lastIncomingTime.assign(time.begin(), time.end());
    // The module hands line breaks over as CR LF: the trailing one goes whole.
    if (!text.empty() && text.back() == u'\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == u'\r') text.remove_suffix(1);
    // The name gets at most a third of a line, and at least one character: 30 characters per line
    // leave 10.
    const size_t senderChars = size_t(std::max(1, host_.ViewCore()->metrics.charsPerLineDetail / 3));
    const WString sender = TruncateWithEllipsis(title, senderChars);
    if (!text.empty()) {
        CreateCurrentBlock();
        AppendText(sender + u": ", 0, true);
        AppendText(WString(text) + u"\r\n", 0, false);
        // The block has to be measured first, because ScrollToEnd() goes to the scroll range's
        // maximum, which belongs to the layout just made.
        ResizeCurrentBlock();
        ScrollToEnd();
    }
    wnd::RedrawWindow(hwnd_, nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_ERASE | wnd::RDW_ALLCHILDREN);
    ReportFillLevel();
}

void CChatView::SendChatMessage() {
    if (!IsOnline()) {
        ui::ShowErrorMessage(res::kTextReconnectingToServerPlease);
        return;
    }
    const WString text = wnd::GetWindowText(inputEdit);
    if (text.empty()) return;
    int kind = 0;
    WString peer;
    // Without a session the method ends before the field is cleared, so the typed text is not
    // lost.
    if (!Session(kind, peer)) return;
    const size_t meChars = size_t(std::max(1, host_.ViewCore()->metrics.charsPerLineDetail / 3));
    const WString me = TruncateWithEllipsis(host_.Skin()->GetString(res::kTextMe, true), meChars);
    CreateCurrentBlock();
    AppendText(me + u": ", kOwnColour, true);
    AppendText(text + u"\r\n", kOwnColour, false);
    // Setting the text raises EN_CHANGE before the call returns. The flag keeps OnCommand() from
    // taking the clearing for typing and notifying the peer.
    clearingInput_ = true;
    wnd::SetWindowText(inputEdit, u"");
    clearingInput_ = false;
    ResizeCurrentBlock();
    ScrollToEnd();
    if (IMessagingEngine* engine = host_.Engine()) engine->SendChat(kind, peer, text);
    ReportFillLevel();
}

void CChatView::SetPeerTyping(bool typing) {
    // Only the state is stored; OnPaint() draws the typing picture from it.
    peerTyping = typing;
    wnd::InvalidateRect(hwnd_, nullptr, false);
}

void CChatView::RefreshPresence() { wnd::InvalidateRect(hwnd_, nullptr, false); }

// ---- typing ----

void CChatView::OnTypingTimer() {
    // typingState is 0 when idle, 1 when the peer was told of typing and nothing changed since the
    // last tick, and 2 when something did. A tick turns 2 into 1, and a tick that finds 1 sends
    // the end notification and stops the timer. So a pause is reported between one and two timer
    // periods after the last change, or after one if there was a single change.
    if (typingState == 2) {
        typingState = 1;
        return;
    }
    int kind = 0;
    WString peer;
    if (Session(kind, peer) && host_.Engine()) host_.Engine()->SendTypingNotification(kind, peer, 2);
    typingState = 0;
    wnd::KillTimer(hwnd_, kTypingTimer);
    typingTimer = 0;
}

// ---- header ----

WString CChatView::HeaderText() const {
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    // Four characters are set aside for the blank and the brackets around the time. With 24
    // characters per line and "12:05" the title gets 24 - 9 = 15; it never gets more than 20, nor
    // less than 1.
    const int limit = std::min<int>(20, m.charsPerLine - int(lastIncomingTime.size() + 2 * 2));
    WString text = TruncateWithEllipsis(title, size_t(std::max(1, limit)));
    if (!lastIncomingTime.empty()) text += u" [" + lastIncomingTime + u"]";
    return text;
}

void CChatView::OnPaint() {
    wnd::PAINTSTRUCT ps;
    const wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    const ui::CResourceManager& skin = *host_.Skin();
    // On a low screen the icon, typing picture and header text are left out; the outline of the
    // history is drawn in any case.
    if (m.IsTallEnough()) {
        int kind = 0;
        WString peer;
        if (Session(kind, peer)) {
            CCommonStorage* storage = host_.Storage();
            // Stays -1 when the peer is not in the contact list, and then no icon is drawn.
            // Storage needs no null check here, because Session() succeeds only with one.
            int presence = -1;
            {
                // Held just for the lookup: the presence is copied and the drawing happens after
                // the release. Session() has already let go of chatLock, so the two locks are not
                // nested.
                CScopedLock lock(storage->buddyLock);
                if (const BuddyRecord* buddy = storage->FindBuddy(kind, peer)) presence = buddy->presence;
            }
            if (presence >= 0)
                DrawImageCentred(dc, skin.GetPresenceIcon(presence, false), m.chatIconSquare, int(16 * m.scale));
        }
        if (peerTyping) DrawImageCentred(dc, skin.Image(kTypingSlot), m.chatButton, 0);
        // Font, colour and background mode are put back by RestoreDC(), so the selected font does
        // not stay in the device context after painting.
        const int saved = wnd::SaveDC(dc);
        wnd::SelectObject(dc, m.fonts[7].font);
        wnd::SetTextColor(dc, 0);
        wnd::SetBkMode(dc, wnd::TRANSPARENT);
        wnd::RECT header = m.chatHeader;
        wnd::DrawText(dc, HeaderText(), &header,
                      wnd::DT_LEFT | wnd::DT_SINGLELINE | wnd::DT_VCENTER | wnd::DT_NOPREFIX);
        wnd::RestoreDC(dc, saved);
    }
    wnd::RECT outline = m.chatHistory;
    wnd::Rectangle(dc, outline.left, outline.top, outline.right, outline.bottom);
    const wnd::HBRUSH black = wnd::HBRUSH(wnd::GetStockObject(wnd::BLACK_BRUSH));
    wnd::FrameRect(dc, &outline, black);
    wnd::EndPaint(hwnd_, &ps);
}

// ---- layout ----

void CChatView::OnRelayout() {
    if (!history) return;
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    // Read before the pane moves or its scroll bar changes; the steps below and the final scroll
    // all use this value.
    const int offset = ScrollOffset();
    wnd::RECT before;
    wnd::GetClientRect(history->Handle(), &before);
    wnd::RECT pane = m.chatHistory;
    wnd::InflateRect(&pane, -1, -1);
    wnd::MoveWindow(history->Handle(), pane.left, pane.top, pane.Width(), pane.Height(), false);
    const int left = m.chatHistoryLocal.left;
    const int right = BlockRight();
    int content = 0;
    if (currentBlock) {
        EditDesription& b = *currentBlock;
        // The text is not measured again here; the block keeps its height and only its place and
        // width follow the new metrics.
        const int height = b.bottom - b.top;
        wnd::MoveWindow(b.window, 0, 0, 0, 0, false);
        b.left = left;
        b.right = right;
        // The edges are stored as scrolled, and the content height adds the offset back. With a
        // text top of 48, an offset of 60 and a height of 200, the block runs from -12 to 188 and
        // the content is 248 high.
        b.top = TextTop() - offset;
        b.bottom = b.top + height;
        wnd::MoveWindow(b.window, b.left + 1, b.top + 1, b.right - 1 - (b.left + 1), b.bottom - 1 - (b.top + 1), true);
        content = b.bottom + offset;
    } else {
        content = GetControlsBottom();
    }
    if (history->SetLayout(content, m.GetScrollBarRect(m.chatHistoryLocal), m.chatHistoryLocal)) AdjustBlockEdges();
    for (auto& block : closedBlocks) block->Reposition(left, right, offset);
    for (CMediaBaseControl* control : controls) control->Scroll(offset);
    if (activeControl) history->SetFrameRect(ActiveControlRect());
    if (inputEdit)
        wnd::MoveWindow(inputEdit, m.chatEditLine.left, m.chatEditLine.top, m.chatEditLine.Width(),
                        m.chatEditLine.Height(), true);
    if (statusIcons) statusIcons->Relayout();
    ReportFillLevel();
    UpdateSelectionFrame();
    OnControlsChanged();
    wnd::RECT after;
    wnd::GetClientRect(history->Handle(), &after);
    // Turns the old offset back into a line, less the height the pane has gained. With an offset
    // of 60 and lines of 12, an unchanged pane gives |-60 / 12| = 5, the line it was on; a pane 24
    // pixels higher gives |-36 / 12| = 3. A line height of 0 would divide by zero.
    if (history->scrollBarShown && history->lineHeight != 0)
        history->ScrollTo(std::abs((after.Height() - before.Height() - offset) / history->lineHeight));
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

// ---- state ----

void CChatView::SetOnline(bool online) {
    if (statusIcons) {
        if (online)
            statusIcons->ShowOnline();
        else
            statusIcons->ShowOffline();
    }
    if (menuBar) wnd::SHEnableSoftkey(menuBar, kCmdSend, false, online);
    int kind = 0;
    WString peer;
    const bool hasSession = Session(kind, peer);
    const bool canSend = hasSession && host_.Storage() && CanSendFileTo(*host_.Storage(), kind, peer);
    // Icons and the Send key work without the menu; everything below only enables or greys its
    // items.
    if (!optionsMenu) return;
    const auto enable = [&](wnd::UINT id, bool on) {
        wnd::EnableMenuItem(optionsMenu, id, wnd::MF_BYCOMMAND | (on ? wnd::MF_ENABLED : wnd::MF_GRAYED));
    };
    // The file commands must keep consecutive ids: this loop and the range test in OnCommand()
    // both run from the first to the last.
    for (wnd::UINT id = kCmdSendImages; id <= kCmdSendBrowse; ++id) enable(id, canSend);
    CCommonStorage* storage = host_.Storage();
    enable(kCmdSkypeOut, storage && CanCallViaSkypeOut(*storage, kind, online, peer));
    enable(kCmdSipCall, storage && CanCallViaSip(*storage, kind, online, peer));
    // Depends on the phone alone, so this item can stay enabled while the client is offline.
    enable(kCmdCellularCall, IsCellularAvailable());
    enable(kCmdVelmoCall, online && hasSession && !IsDialableContact(kind, peer));
}

void CChatView::OnShow(bool, bool) {
    seen = true;
    NoteSeen(true);
    if (inputEdit) wnd::SetFocus(inputEdit);
}

void CChatView::NoteSeen(bool markService) {
    CCommonStorage* storage = host_.Storage();
    if (!storage) return;
    int kind = 0;
    WString peer;
    {
        CScopedLock lock(storage->chatLock);
        // The record may already be gone, and then there is nothing to mark and the host is not
        // told.
        ChatSessionRecord* session = storage->FindChatSessionByView(this);
        if (!session) return;
        session->read = true;
        if (markService && statusIcons) statusIcons->MarkService(session->serviceKind);
        kind = session->serviceKind;
        peer = session->peerId;
    }
    // Called after chatLock is released, with copies of the values, so the host does not run under
    // the lock.
    host_.OnChatSeen(kind, peer);
}

// ---- input ----

void CChatView::Close() {
    int kind = 0;
    WString peer;
    const bool hasSession = Session(kind, peer);
    // The peer has been told that the user is typing, so the end is sent before the chat goes;
    // after this the timer could no longer do it.
    if (typingState != 0) {
        if (hasSession && host_.Engine()) host_.Engine()->SendTypingNotification(kind, peer, 2);
        typingState = 0;
        wnd::KillTimer(hwnd_, kTypingTimer);
        typingTimer = 0;
    }
    // The Go To menu belongs to the tab bar and outlives this view.
    if (optionsMenu && host_.TabBar()) wnd::RemoveMenu(optionsMenu, 1, wnd::MF_BYPOSITION);
    // Told before the view is closed, while kind and peer from the session are at hand;
    // OnDestroy() removes the record.
    if (chatProvider && hasSession) chatProvider->OnChatClosed(uint32_t(kind), peer);
    // Kept last: no member is used after the host has been asked to close the view.
    host_.CloseChatView(this);
}

void CChatView::OnCommand(wnd::UINT id, wnd::UINT code, wnd::HWND from) {
    // Notifications from the input field end in this branch, even the ones it ignores, so a
    // control's id is never read as a menu command.
    if (from && from == inputEdit) {
        if (code == wnd::EN_CHANGE && !clearingInput_) {
            if (typingState == 0) {
                int kind = 0;
                WString peer;
                // Sent once for each spell of typing: later changes only move the state to 2,
                // until OnTypingTimer() brings it back to 0.
                if (Session(kind, peer) && host_.Engine()) host_.Engine()->SendTypingNotification(kind, peer, 1);
                typingState = 1;
                if (!typingTimer) typingTimer = wnd::SetTimer(hwnd_, kTypingTimer, kTypingMs);
            } else if (typingState == 1) {
                typingState = 2;
            }
        }
        return;
    }
    int kind = 0;
    WString peer;
    switch (id) {
    case kCmdSend: SendChatMessage(); return;
    case kCmdClose: Close(); return;
    case kCmdVelmoCall:
        if (Session(kind, peer)) host_.PlaceCall(kind, peer, false);
        return;
    case kCmdCellularCall:
        // With no session the call is still passed on, with kind -1 and an empty peer.
        if (!Session(kind, peer)) kind = -1;
        host_.CallCellular(kind, peer);
        return;
    case kCmdSkypeOut:
    case kCmdSipCall:
        if (!Session(kind, peer)) kind = -1;
        host_.CallThroughGateway(id == kCmdSkypeOut ? 2 : 7, kind, peer);
        return;
    default: break;
    }
    // The offset from the first id becomes a file kind counted from 1, so kCmdSendImages gives 1.
    if (id >= kCmdSendImages && id <= kCmdSendBrowse) {
        (void)SendFile(int(id - kCmdSendImages) + 1);  // false also when the user cancels the choice
        return;
    }
    // The Go To menu sits inside the Options menu, so its commands arrive here and are handed to
    // the tab bar that owns it.
    if (id >= ui::kFirstTabCommand && id <= ui::kFirstPageCommand) {
        if (host_.TabBar()) host_.TabBar()->OnCommand(id);
        return;
    }
    // An add-on's own command that its menu control put into the Options menu.
    (void)RunMenuItemCommand(*this, GetMenu(4), id);  // an item without an add-on command does nothing
}

void CChatView::OnHotKey(wnd::LPARAM lParam) {
    // The high word holds the key, and a bit in the low word marks its release.
    const wnd::UINT vk = wnd::HIWORD(lParam);
    const bool released = (wnd::LOWORD(lParam) & 0x1000) != 0;
    if (vk == wnd::VK_TTALK) {
        // Talk in a chat only takes a call that rings; there is nobody selected to call.
        host_.OnListTalkKey(lParam, [] {});
        return;
    }
    // Back acts on release only, so one press does one thing.
    if (vk != wnd::VK_TBACK || !released) return;
    // In a field with text, Back deletes a character (8 is backspace). Once the field is empty, or
    // when the focus is elsewhere, it leaves for the contacts.
    if (wnd::GetFocus() == inputEdit && !wnd::GetWindowText(inputEdit).empty()) {
        wnd::SendMessage(inputEdit, wnd::WM_CHAR, 8, 0);
        return;
    }
    host_.ShowContactsView();
}

int CChatView::OnKey(wnd::UINT vk, bool keyDown) {
    if (inMenuLoop_) return 0;  // an open menu takes the keys
    if (vk == wnd::VK_TEND) {
        // Press and release are both consumed, but the host hears only of the release.
        if (!keyDown) host_.OnEndKeyReleased();
        return 1;
    }
    if (!keyDown) return 0;
    bool handled = false;
    // An active control gets the key first, unless the user is in the input field. If it does not
    // handle the key, it can still ask for it to go to the focused window, and then 0 is returned
    // before the chat's own keys are tried.
    if (activeControl && wnd::GetFocus() != inputEdit && vk != 132) {
        if (activeControl->HandleKey(vk)) return 1;
        if (activeControl->KeyLeftToFocus()) return 0;
    }
    switch (vk) {
    case wnd::VK_RETURN:
        if (wnd::GetFocus() == inputEdit && !wnd::GetWindowText(inputEdit).empty()) {
            SendChatMessage();
            return 1;
        }
        // A single hosted control is chosen without the user having to move to it first. Enter
        // counts as handled even when there is no control at all.
        if (!activeControl && controls.size() == 1) activeControl = controls.front();
        if (activeControl) ShowControlMenu();
        return 1;
    case wnd::VK_UP: OnUpKey(); return 1;
    case wnd::VK_DOWN: OnDownKey(); return 1;
    case wnd::VK_LEFT: EditLeftKeyToTab(inputEdit, host_.TabNavigation(), handled); return handled ? 1 : 0;
    case wnd::VK_RIGHT: EditRightKeyToTab(inputEdit, host_.TabNavigation(), handled); return handled ? 1 : 0;
    default: return 0;  // typing reaches the input field
    }
}

void CChatView::OnDestroy() {
    if (typingTimer) wnd::KillTimer(hwnd_, kTypingTimer);
    typingTimer = 0;
    // Blocks destroy their windows in their destructors, so they are dropped while the view's
    // window is still being taken down.
    currentBlock.reset();
    closedBlocks.clear();
    statusIcons.reset();
    if (inputEdit && wnd::IsWindow(inputEdit)) wnd::DestroyWindow(inputEdit);
    inputEdit = nullptr;
    if (CCommonStorage* storage = host_.Storage()) {
        CScopedLock lock(storage->chatLock);
        // From here on Session() returns false for this view, and the storage no longer holds a
        // record that points to it.
        if (ChatSessionRecord* session = storage->FindChatSessionByView(this)) storage->RemoveChatSession(session);
    }
    RemoveAddOnControls();
}

wnd::LRESULT CChatView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND:
        OnCommand(wnd::LOWORD(wParam), wnd::HIWORD(wParam), reinterpret_cast<wnd::HWND>(lParam));
        return 0;
    case wnd::WM_HOTKEY: OnHotKey(lParam); return 0;
    // Only the low byte is used, as transfer ids are one byte wide.
    case kMsgAddTransfer: AddTransferControl(static_cast<uint8_t>(wParam & 0xFF)); return 0;
    case wnd::WM_SETFOCUS:
        if (inputEdit) wnd::SetFocus(inputEdit);
        return 0;
    case wnd::WM_PAINT: OnPaint(); return 0;
    case wnd::WM_CHAR:
        // The active control may take a typed character; otherwise it goes into the input field,
        // even though the field does not have the focus.
        if (activeControl && activeControl->HandleChar(WChar(wParam))) return 0;
        if (inputEdit) InsertCharInEdit(inputEdit, WChar(wParam));
        return 0;
    case wnd::WM_TIMER:
        if (wParam == kTypingTimer) {
            OnTypingTimer();
            return 0;
        }
        break;
    case wnd::WM_NOTIFY: {
        const auto* header = reinterpret_cast<const wnd::NMHDR*>(lParam);
        // The answer to EM_REQUESTRESIZE, received while ResizeCurrentBlock() is still waiting in
        // its SendMessage. REQRESIZE begins with the NMHDR, so the same pointer serves for both.
        if (header && header->code == wnd::EN_REQUESTRESIZE) {
            const auto* resize = reinterpret_cast<const wnd::REQRESIZE*>(lParam);
            requestedWidth = resize->rc.Width();
            requestedHeight = resize->rc.Height();
            return 0;
        }
        break;
    }
    case wnd::WM_ACTIVATE:
        // The client comes to the front on this chat: the user sees it now.
        if (wnd::LOWORD(wParam) == wnd::WA_ACTIVE && host_.CurrentView() == this) NoteSeen(false);
        break;
    case wnd::WM_WINDOWPOSCHANGED:
        // Moves of a hidden or partly covered window do not count as the user seeing the chat.
        if (!host_.IsFullyVisible(hwnd_)) break;
        if (!shownOnce) {
            // The first sight of this chat counts it as seen; only later moves go on to the next
            // waiting chat, so the chat the user opened stays in front.
            shownOnce = true;
            NoteSeen(false);
        } else {
            (void)host_.ShowNextChat();  // false: nothing else waits
        }
        break;
    // OnKey() checks this flag and leaves the arrows and Enter to the open menu.
    case wnd::WM_ENTERMENULOOP: inMenuLoop_ = true; return 0;
    case wnd::WM_EXITMENULOOP: inMenuLoop_ = false; return 0;
    // Closing the window asks to leave the program, with a confirmation. The message is not passed
    // to the base class, so the chat stays if the user declines.
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    case wnd::WM_CTLCOLOREDIT:
        // The result is the brush with which the system fills the edit field's background.
        return reinterpret_cast<wnd::LRESULT>(ui::SetViewControlColors(reinterpret_cast<wnd::HDC>(wParam)));
    case wnd::WM_ERASEBKGND: return ui::EraseViewBackground(hwnd_, reinterpret_cast<wnd::HDC>(wParam));
    // Breaks rather than returns, so the base class also gets to handle the message.
    case wnd::WM_DESTROY: OnDestroy(); break;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}

bool CChatView::SendFile(int fileKind) {
    int kind = 0;
    WString peer;
    // False without a session, in which case the host is not asked, and also when the host returns
    // false.
    return Session(kind, peer) && host_.SendFile(peer, kind, fileKind);
}
