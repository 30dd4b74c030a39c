#include "connection/views/connection_priority_view.h"

#include <utility>

#include "platform/ui/gdi.h"
#include "connection/views/soft_keys.h"
#include "platform/ui/menu.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"
#include "ui/view_core.h"

namespace connviews {
namespace {

constexpr uint32_t kEntryBar = 507;
constexpr uint32_t kTextSettings = 762, kTextPrompt = 810, kTextAutomatic = 830, kTextAlwaysAsk = 824;
constexpr uint32_t kTextFull[] = {820, 821, 822, 823, 824};  // Wi-Fi first .. always ask
constexpr int kAlwaysAsk = 4, kAutomatic = 5, kCells = 5;

ui::CViewCore& Core() { return *ui::CViewCore::Instance(); }
WString Text(uint32_t id) { return Core().skin.GetString(id, true); }

}  // namespace

CConnectionPriorityView::CConnectionPriorityView(IConnectionPriorityStore& store, bool simpleMode,
                                                 std::function<void()> onDone)
    : store_(store), simpleMode_(simpleMode), onDone_(std::move(onDone)) {}

bool CConnectionPriorityView::Create() {
    if (!CreateFrame() || !CreateScreenBar(*this, kEntryBar)) return false;
    auto* header = new ui::CMCHeader(Text(kTextSettings));
    return header->CreateHeader(Handle(), Core().metrics.header);
}

void CConnectionPriorityView::OnShow(bool, bool) {
    texts_.clear();
    const int stored = store_.ConnectionPriority();
    if (simpleMode_) {
        texts_ = {Text(kTextAutomatic), Text(kTextAlwaysAsk)};
        checked_ = stored == kAutomatic ? 0 : 1;
    } else {
        for (uint32_t id : kTextFull) texts_.push_back(Text(id));
        checked_ = stored >= 0 && stored < kCells ? stored : -1;
    }
    focused_ = checked_;
    wnd::InvalidateRect(Handle(), nullptr, true);
}

int CConnectionPriorityView::SelectedValue() const {
    if (checked_ < 0) return kAlwaysAsk;
    if (simpleMode_) return checked_ == 0 ? kAutomatic : kAlwaysAsk;
    return checked_;
}

wnd::RECT CConnectionPriorityView::ButtonRect(int index) const {
    // Five equal cells below the prompt, whatever the number of buttons.
    const ui::CLayoutMetrics& m = Core().metrics;
    wnd::RECT client;
    wnd::GetClientRect(Handle(), &client);
    const int top = m.captionB.bottom, height = (client.bottom - top) / kCells;
    return {m.captionB.left + 4, top + index * height, m.captionB.right - 4, top + (index + 1) * height};
}

void CConnectionPriorityView::Command(wnd::UINT id) {
    if (id == kCmdOk) {
        if (focused_ >= 0) checked_ = focused_;  // the focused button is clicked first
        const int value = SelectedValue();
        (void)store_.WriteConnectionPriority(value);  // a failed write still changes this run's strategy
        store_.SetStrategy(value);
    } else if (id != kCmdCancel) {
        return;
    }
    if (onDone_) onDone_();
}

int CConnectionPriorityView::OnKey(wnd::UINT vk, bool keyDown) {
    const int n = ButtonCount();
    if (!keyDown || n == 0) return 0;
    if (vk == wnd::VK_UP || vk == wnd::VK_LEFT)
        focused_ = focused_ < 0 ? 0 : (focused_ + n - 1) % n;
    else if (vk == wnd::VK_DOWN || vk == wnd::VK_RIGHT)
        focused_ = focused_ < 0 ? 0 : (focused_ + 1) % n;
    else
        return 0;
    wnd::InvalidateRect(Handle(), nullptr, true);
    return 1;
}

void CConnectionPriorityView::Paint(wnd::HDC dc) {
    const ui::CLayoutMetrics& m = Core().metrics;
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    wnd::SetTextColor(dc, 0);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, m.fonts[5].font);
    wnd::RECT prompt = m.captionB;
    wnd::DrawText(dc, Text(kTextPrompt), &prompt, wnd::DT_CENTER | wnd::DT_WORDBREAK);
    wnd::SelectObject(dc, m.fonts[1].font);
    for (int i = 0; i < ButtonCount(); ++i) {
        wnd::RECT cell = ButtonRect(i);
        const int size = 10, midY = (cell.top + cell.bottom) / 2;
        wnd::RECT mark{cell.left, midY - size / 2, cell.left + size, midY + size / 2};
        wnd::Ellipse(dc, mark.left, mark.top, mark.right, mark.bottom);
        if (i == checked_) {
            wnd::RECT dot{mark.left + 3, mark.top + 3, mark.right - 3, mark.bottom - 3};
            wnd::FillRect(dc, &dot, wnd::HBRUSH(wnd::GetStockObject(wnd::BLACK_BRUSH)));
        }
        wnd::RECT text = cell;
        text.left += size + 6;
        wnd::DrawText(dc, texts_[size_t(i)], &text, wnd::DT_SINGLELINE | wnd::DT_VCENTER);
        if (i == focused_) wnd::FrameRect(dc, &cell, wnd::HBRUSH(wnd::GetStockObject(wnd::GRAY_BRUSH)));
    }
    wnd::SelectObject(dc, old);
}

wnd::LRESULT CConnectionPriorityView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND: Command(wnd::LOWORD(wParam)); return 0;
    case wnd::WM_HOTKEY:
        if (IsBackReleased(lParam)) Command(kCmdCancel);
        return 0;
    case wnd::WM_LBUTTONUP: {
        const wnd::POINT p{wnd::GET_X_LPARAM(lParam), wnd::GET_Y_LPARAM(lParam)};
        for (int i = 0; i < ButtonCount(); ++i) {
            const wnd::RECT r = ButtonRect(i);
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
                checked_ = focused_ = i;
                wnd::InvalidateRect(Handle(), nullptr, true);
            }
        }
        return 0;
    }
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
