/*
 * Turns a stored strategy number into a checked radio button and the checked button back into a
 * number. OnShow rebuilds the buttons from the store each time the screen appears, so the button
 * windows, not a member, hold the choice while the screen is open. OK reaches Command, which
 * clicks the focused button, reads the number through SelectedValue, writes it and passes it on as
 * the strategy; Cancel and the released Back key change nothing. Both ways end in onDone_. Create
 * has to succeed before OnShow, because the buttons are children of its frame.
 */
#include "connection/views/connection_priority_view.h"

#include <algorithm>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "connection/views/soft_keys.h"
#include "platform/ui/menu.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"

namespace connviews {
namespace {

constexpr uint32_t kEntryBar = 507;
// The order is the stored format: a text's position, 0 to 4, is the value written for it, so
// reordering would change what saved settings mean.
constexpr uint32_t kTextFull[] = {820, 821, 822, 823, 824};  // Wi-Fi first .. always ask
// kAutomatic lies just past the five full-mode values, so only simple mode has a button for it.
constexpr int kAlwaysAsk = 4, kAutomatic = 5, kCells = 5;
constexpr int kFirstButtonId = 547;

ui::CViewCore& Core() { return *ui::CViewCore::Instance(); }
WString Text(uint32_t id) { return Core().skin.GetString(id, true); }

// The grid's cell for a button. The grid keeps a scroll-bar column free beside its second column,
// which can leave that column too narrow for "WiFi only" on a small screen; this screen never
// scrolls, so a second-column cell gets the first column's width back, up to the grid's right margin.
wnd::RECT ButtonCell(const ui::CLayoutMetrics& m, int index) {
    wnd::RECT cell = m.gridB[size_t(index)];
    // Odd indexes are the second column. With a first column 100 wide, a cell starting at 120 and
    // a margin at 235, the right edge becomes min(220, 235) = 220; the outer max keeps a cell that
    // is already wider as it is.
    if (index % 2 == 1) {
        const int columnWidth = m.gridB[0].right - m.gridB[0].left;
        const int margin = m.workArea.right - static_cast<int>(5 * m.scale);
        cell.right = std::max<int>(cell.right, std::min(cell.left + columnWidth, margin));
    }
    return cell;
}

}  // namespace

CConnectionPriorityView::CConnectionPriorityView(IConnectionPriorityStore& store, bool simpleMode,
                                                 std::function<void()> onDone)
    : store_(store), simpleMode_(simpleMode), onDone_(std::move(onDone)) {}

bool CConnectionPriorityView::Create() {
    if (!CreateFrame() || !CreateScreenBar(*this, kEntryBar)) return false;
    auto* header = new ui::CMCHeader(Text(res::kTextSettings));
    return header->CreateHeader(Handle(), Core().metrics.header);
}

void CConnectionPriorityView::DestroyButtons() {
    // A handle whose window is already gone is skipped, and clearing the list makes a second call
    // do nothing.
    for (const TButton& b : buttons_)
        if (wnd::IsWindow(b.window)) wnd::DestroyWindow(b.window);
    buttons_.clear();
}

void CConnectionPriorityView::OnShow(bool, bool) {
    DestroyButtons();
    const int stored = store_.ConnectionPriority();
    std::vector<WString> texts;
    int checked = -1;
    if (simpleMode_) {
        texts = {Text(res::kTextAutomatic), Text(res::kTextAlwaysAsk)};
        // Every value but 5 shows as always ask here, so a stored 2 checks the second button and
        // OK then writes 4.
        checked = stored == kAutomatic ? 0 : 1;
    } else {
        for (uint32_t id : kTextFull) texts.push_back(Text(id));
        // Values without a button, such as 5 or 6, leave nothing checked; SelectedValue reads that
        // as 4.
        checked = stored >= 0 && stored < kCells ? stored : -1;
    }
    const ui::CLayoutMetrics& m = Core().metrics;
    for (int i = 0; i < int(texts.size()); ++i) {
        const wnd::RECT cell = ButtonCell(m, i);
        const wnd::HWND button = wnd::CreateWindowEx(
            0, u"BUTTON", texts[size_t(i)], wnd::WS_CHILD | wnd::WS_VISIBLE | wnd::WS_TABSTOP | wnd::BS_AUTORADIOBUTTON,
            cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, Handle(),
            wnd::HMENU(uintptr_t(kFirstButtonId + i)), nullptr, nullptr);
        if (!button) continue;
        wnd::SendMessage(button, wnd::WM_SETFONT, reinterpret_cast<wnd::WPARAM>(m.fonts[1].font), 0);
        buttons_.push_back({button, i});
    }
    if (checked >= 0 && checked < ButtonCount()) {
        wnd::SendMessage(Button(checked), wnd::BM_SETCHECK, wnd::BST_CHECKED);
        FocusButton(checked);
    }
    wnd::InvalidateRect(Handle(), nullptr, true);
}

int CConnectionPriorityView::Checked() const {
    for (const TButton& b : buttons_)
        if (wnd::SendMessage(b.window, wnd::BM_GETCHECK) == wnd::LRESULT(wnd::BST_CHECKED)) return b.index;
    return -1;
}

int CConnectionPriorityView::Focused() const {
    const wnd::HWND focus = wnd::GetFocus();
    for (const TButton& b : buttons_)
        if (b.window == focus) return b.index;
    return -1;
}

void CConnectionPriorityView::FocusButton(int index) {
    if (index >= 0 && index < ButtonCount()) wnd::SetFocus(Button(index));
}

int CConnectionPriorityView::SelectedValue() const {
    const int checked = Checked();
    if (checked < 0) return kAlwaysAsk;
    // Simple mode has to map positions back, 0 to 5 and 1 to 4; in full mode the position already
    // is the value.
    if (simpleMode_) return checked == 0 ? kAutomatic : kAlwaysAsk;
    return checked;
}

void CConnectionPriorityView::Command(wnd::UINT id) {
    // Arrow keys move the focus, so it can be on button 2 while 0 is checked. SendMessage returns
    // after the click is handled, so SelectedValue already sees 2.
    if (id == kCmdOk) {
        if (const int focused = Focused(); focused >= 0)  // the focused button is clicked first
            wnd::SendMessage(Button(focused), wnd::BM_CLICK);
        const int value = SelectedValue();
        (void)store_.WriteConnectionPriority(value);  // a failed write still changes this run's strategy
        store_.SetStrategy(value);
    } else if (id != kCmdCancel) {
        // The radio buttons report their clicks here as well, with ids from 547 up; they must not
        // close the screen.
        return;
    }
    if (onDone_) onDone_();
}

int CConnectionPriorityView::OnKey(wnd::UINT vk, bool keyDown) {
    const int n = ButtonCount(), focused = Focused();
    if (!keyDown || n == 0) return 0;
    // Adding n before the modulo keeps the step back from going negative: with five buttons, Up on
    // 0 gives (0 + 5 - 1) % 5 = 4.
    if (vk == wnd::VK_UP || vk == wnd::VK_LEFT)
        FocusButton(focused < 0 ? 0 : (focused + n - 1) % n);
    else if (vk == wnd::VK_DOWN || vk == wnd::VK_RIGHT)
        FocusButton(focused < 0 ? 0 : (focused + 1) % n);
    else
        return 0;
    return 1;
}

void CConnectionPriorityView::Paint(wnd::HDC dc) {
    const ui::CLayoutMetrics& m = Core().metrics;
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::SetTextColor(dc, 0);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, m.fonts[5].font);
    wnd::RECT prompt = m.captionB;
    wnd::DrawText(dc, Text(res::kTextPleaseSpecifyConnectionPreference), &prompt, wnd::DT_CENTER | wnd::DT_WORDBREAK);
    wnd::SelectObject(dc, old);
}

wnd::LRESULT CConnectionPriorityView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND: Command(wnd::LOWORD(wParam)); return 0;
    case wnd::WM_HOTKEY:
        if (IsBackReleased(lParam)) Command(kCmdCancel);
        return 0;
    case wnd::WM_SETFOCUS:
        if (Focused() < 0) FocusButton(0);
        return 0;
    // The parent gets this message before its children are destroyed, so the button handles still
    // exist here.
    case wnd::WM_DESTROY: DestroyButtons(); return CBaseView::HandleMessage(msg, wParam, lParam);
    case wnd::WM_PAINT: {
        wnd::PAINTSTRUCT ps;
        wnd::HDC dc = wnd::BeginPaint(Handle(), &ps);
        Paint(dc);
        wnd::EndPaint(Handle(), &ps);
        return 0;
    }
    default: return CBaseView::HandleMessage(msg, wParam, lParam);
    }
}

}  // namespace connviews
