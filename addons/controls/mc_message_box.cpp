/*
 * Shows a modal message box and returns the index of the chosen label, or -1 without a choice.
 * DoModal creates the window and pumps messages until a result is stored or the window is gone.
 * Pocket PC gets real buttons and other devices get soft keys; both send the label's index as a
 * WM_COMMAND id, which Close stores before it destroys the window. The result is a shared integer
 * because the box object ends with its window, before DoModal reads the value.
 */
#include "addons/controls/mc_message_box.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "ui/base_view.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "ui/view_core.h"

namespace {

constexpr uint32_t kSoftKeyBar = 308;
constexpr wnd::DWORD kPocketPCStyle = 0x10C00000, kSmartphoneStyle = 0x90000000, kButtonStyle = 0x50000000;

ui::CViewCore* Core() { return ui::CViewCore::Instance(); }
// Rounds to the nearest pixel: 75 at a scale of 1.5 is 112.5 and becomes 113.
int Scaled(double scale, int n) { return int(scale * n + 0.5); }

// The current state is read first so that only the enabled bit changes. An empty label or a single
// space disables the key, and a bar without that command is left alone.
void SetSoftKeyText(wnd::HWND bar, int command, WStringView text) {
    wnd::TBBUTTONINFO info;
    info.dwMask = wnd::TBIF_TEXT | wnd::TBIF_STATE;
    if (wnd::SendMessage(bar, wnd::TB_GETBUTTONINFO, wnd::WPARAM(command), reinterpret_cast<wnd::LPARAM>(&info)) < 0)
        return;
    info.text = WString(text);
    const bool blank = text.empty() || text == u" ";
    info.fsState =
        blank ? wnd::BYTE(info.fsState & ~wnd::TBSTATE_ENABLED) : wnd::BYTE(info.fsState | wnd::TBSTATE_ENABLED);
    wnd::SendMessage(bar, wnd::TB_SETBUTTONINFO, wnd::WPARAM(command), reinterpret_cast<wnd::LPARAM>(&info));
}

}  // namespace

// Empty labels keep their place, so the indexes stay those of the caller: "\nNo" gives an empty
// label 0 and "No" as 1. A trailing line break adds nothing, and if no label has text the box gets
// a single "OK".
std::vector<WString> CMCMessageBox::SplitLabels(WStringView buttons) {
    std::vector<WString> labels;
    size_t start = 0;
    while (start < buttons.size()) {
        const size_t end = std::min(buttons.find(u'\n', start), buttons.size());
        labels.emplace_back(buttons.substr(start, end - start));
        start = end + 1;
    }
    if (std::none_of(labels.begin(), labels.end(), [](const WString& l) { return !l.empty(); }))
        labels.assign(1, u"OK");
    return labels;
}

CMCMessageBox::CMCMessageBox(WStringView title, WStringView text, WStringView buttons, std::shared_ptr<int> result)
    : result_(std::move(result)), title_(title), text_(text), labels_(SplitLabels(buttons)) {
    ui::CViewCore* core = Core();
    const double s = core ? core->metrics.scale : 1.0;
    buttonWidth_ = Scaled(s, 75);
    buttonHeight_ = Scaled(s, 23);
    buttonGap_ = Scaled(s, 8);
    bottomMargin_ = Scaled(s, 8);
    textMarginX_ = Scaled(s, 10);
    textMarginY_ = Scaled(s, 10);
    font_ = core ? core->metrics.fonts[4].font : nullptr;
    owner_ = core ? core->GetCurrentViewWindow() : nullptr;
    if (!owner_ && core) owner_ = core->MainWindow();
}

int CMCMessageBox::DoModal(WStringView title, WStringView text, WStringView buttons) {
    auto result = std::make_shared<int>(-1);
    auto* box = new CMCMessageBox(title, text, buttons, result);  // its window owns it from here on
    ui::CViewCore* core = Core();
    // A missing core counts as Pocket PC, so the other branch can use core without a test.
    const bool pocketPC = !core || core->isPocketPC;
    wnd::HWND window = nullptr;
    if (pocketPC) {
        const wnd::SIZE size = box->MeasureBox();
        wnd::RECT r{0, 0, size.cx, size.cy};
        // Centred over the owner, or over the work area when the owner has no size (the hidden
        // main window), and kept on the screen.
        const wnd::RECT area = wnd::GetWorkArea();
        wnd::RECT owner = area;
        if (box->owner_) wnd::GetWindowRect(box->owner_, &owner);
        if (owner.right - owner.left < size.cx || owner.bottom - owner.top <= 0) owner = area;
        wnd::OffsetRect(&r, owner.left + ((owner.right - owner.left) - size.cx) / 2,
                        owner.top + ((owner.bottom - owner.top) - size.cy) / 2);
        // Shifts only a box that starts left of or above the work area: a left edge of -10 against
        // 0 moves it by 10, and an edge already inside moves it by 0.
        wnd::OffsetRect(&r, std::max(0, int(area.left - r.left)), std::max(0, int(area.top - r.top)));
        window = box->Create(ui::kViewClass, box->owner_, r, box->title_, kPocketPCStyle);
        if (window) box->CreateButtons();
    } else {
        const wnd::RECT r = core->metrics.screenRect;
        window = box->Create(ui::kViewClass, nullptr, r, wnd::GetWindowText(core->MainWindow()), kSmartphoneStyle);
        if (window) box->SetUpSoftKeys();
    }
    // No window was made that could own the box, so it is freed here.
    if (!window) {
        delete box;
        return -1;
    }
    box->frameWindow = window;
    box->created = true;
    box->Activate(true);
    wnd::SetWindowPos(window, wnd::HWND_TOP, 0, 0, 0, 0, wnd::SWP_NOMOVE | wnd::SWP_NOSIZE);
    wnd::SetForegroundWindow(window);
    wnd::SetFocus(window);
    wnd::MSG msg;
    // Since -1 means both "still open" and "closed without a choice", the loop must also watch the
    // window; Escape ends it that way.
    while (*result == -1 && wnd::IsWindow(window)) {
        if (!wnd::GetMessage(&msg)) {
            wnd::PostQuitMessage(int(msg.wParam));  // the outer loop ends too
            break;
        }
        wnd::TranslateMessage(&msg);
        wnd::DispatchMessage(&msg);
    }
    // After a quit message the window is still open and has to be closed here.
    if (wnd::IsWindow(window)) wnd::DestroyWindow(window);
    return *result;
}

// The width fits the button row or the widest piece of text, whichever is larger, up to the work
// area. Two buttons at scale 1 with a border of 1 need 8 + 83 * 2 + 2 = 176 pixels.
wnd::SIZE CMCMessageBox::MeasureBox() const {
    ui::CViewCore* core = Core();
    const wnd::RECT area = core ? core->metrics.workArea : wnd::GetWorkArea();
    // The window system draws no captions: the box draws its title itself, in this band.
    const int b = wnd::GetSystemMetrics(wnd::SM_CYBORDER), c = TitleBand();
    const int limit = std::max((area.right - textMarginX_ - b) - (area.left + textMarginX_ + b), 1);
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    const wnd::HGDIOBJ old = wnd::SelectObject(dc, font_);
    int textHeight = 0, widest = 0;
    size_t start = 0;
    while (start <= text_.size()) {
        const size_t end = std::min(text_.find(u'\n', start), text_.size());
        WStringView line = WStringView(text_).substr(start, end - start);
        // Each piece that fits the limit adds one line of height, so a long line counts as
        // several.
        while (!line.empty()) {
            // A character wider than the box still moves on.
            const int fit = std::clamp(wnd::GetTextFit(dc, line, limit), 1, int(line.size()));
            wnd::SIZE extent{};
            wnd::GetTextExtentPoint32(dc, line.substr(0, size_t(fit)), &extent);
            textHeight += extent.cy;
            widest = std::max(widest, int(extent.cx));
            line.remove_prefix(size_t(fit));
        }
        start = end + 1;
    }
    wnd::SelectObject(dc, old);
    wnd::DeleteDC(dc);
    const int n = int(labels_.size());
    const int width =
        std::min(int(area.right - area.left),
                 std::max(buttonGap_ + (buttonGap_ + buttonWidth_) * n + 2 * b, widest + 2 * textMarginX_ + 2 * b));
    const int height = std::max(buttonHeight_ + 2 * bottomMargin_ + b + c + b,
                                buttonHeight_ + 2 * (bottomMargin_ + textMarginY_) + textHeight + b + c + b);
    return wnd::SIZE{width, height};
}

// Room for one title line, a margin and the one-pixel rule that Paint draws below it. Without a
// core Paint draws no title, so the band is 0.
int CMCMessageBox::TitleBand() const {
    ui::CViewCore* core = Core();
    return core ? core->metrics.fonts[3].lh + textMarginY_ + 1 : 0;
}

void CMCMessageBox::CreateButtons() {
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    const int n = int(labels_.size());
    // The spare width is split evenly around the buttons. A client width of 240 with two buttons
    // at scale 1 leaves 66, so 22 for each of three gaps; the buttons start at 30 and 135, with 30
    // free on the right.
    const int spacing = (client.right - (buttonWidth_ + buttonGap_) * n - buttonGap_ - client.left) / (n + 1);
    int left = buttonGap_ + spacing;
    const int bottom = client.bottom - bottomMargin_ - client.top;
    for (int i = 0; i < n; ++i) {
        wnd::CreateWindowEx(0, u"BUTTON", labels_[size_t(i)], kButtonStyle, left, bottom - buttonHeight_, buttonWidth_,
                            buttonHeight_, hwnd_, reinterpret_cast<wnd::HMENU>(intptr_t(i)), nullptr, nullptr);
        left += buttonWidth_ + buttonGap_ + spacing;
    }
}

void CMCMessageBox::SetUpSoftKeys() {
    if (!CreateMenuBar(hwnd_, kSoftKeyBar) || !menuBar) return;
    for (size_t i = 0; i < labels_.size() && i < 2; ++i) SetSoftKeyText(menuBar, int(i), labels_[i]);
    // With a single label the second key is blanked and disabled, so it offers no choice.
    if (labels_.size() < 2) SetSoftKeyText(menuBar, 1, u"");
    // The override makes the menu bar pass these keys on to the box, where HandleMessage takes
    // Escape as WM_HOTKEY.
    for (wnd::UINT key : {wnd::UINT(wnd::VK_ESCAPE), wnd::UINT(wnd::VK_F3)})
        wnd::SendMessage(
            menuBar, wnd::SHCMBM_OVERRIDEKEY, key,
            wnd::MAKELPARAM(wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY, wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY));
}

// The result must be stored first, because destroying the window also ends this object. Callers
// must not touch members afterwards.
void CMCMessageBox::Close(int index) {
    *result_ = index;
    wnd::DestroyWindow(hwnd_);
}

int CMCMessageBox::OnKey(wnd::UINT vk, bool down) {
    // Back (Escape) closes the box without a choice.
    if (vk != wnd::VK_ESCAPE) return 0;
    if (down) Close(-1);
    // The release of Escape is used up as well, though only the press closes the box.
    return 1;
}

void CMCMessageBox::Paint() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    wnd::RECT r;
    wnd::GetClientRect(hwnd_, &r);
    wnd::FillRect(dc, &r, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
    r.left += textMarginX_;
    r.right -= textMarginX_;
    r.top += textMarginY_;
    r.bottom -= textMarginY_;
    ui::CViewCore* core = Core();
    if (core) {
        // The drawn height of the title sets the position of the rule, and the text starts a
        // margin below that.
        const int titleHeight = ui::DrawTextWithFont(dc, r, title_, 0, core->metrics.fonts[3].font, 0, true);
        const int lineY = r.top + textMarginY_ + titleHeight;
        wnd::RECT line{r.left, lineY, r.right, lineY + 1};
        wnd::FillRect(dc, &line, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::BLACK_BRUSH)));
        r.top = lineY + textMarginY_ + 1;
    }
    ui::DrawTextWithFont(dc, r, text_, wnd::DT_WORDBREAK, font_, 0, true);
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT CMCMessageBox::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_PAINT: Paint(); return 0;
    case wnd::WM_COMMAND: {
        const int id = int(wnd::LOWORD(wParam));
        // Only the index of a label with text is a choice; other ids go on to the base class.
        if (id < kMaxButtons && size_t(id) < labels_.size() && !labels_[size_t(id)].empty()) {
            Close(id);
            return 0;
        }
        break;
    }
    case wnd::WM_KEYDOWN:
        if (wParam == wnd::VK_ESCAPE) {
            Close(-1);
            return 0;
        }
        break;
    case wnd::WM_HOTKEY:
        // WM_HOTKEY carries the key code in the high word of lParam.
        if (wnd::HIWORD(lParam) == wnd::VK_ESCAPE) {
            Close(-1);
            return 0;
        }
        break;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
