/*
 * Runs a modeless wait window from creation to self-deletion. Create passes the object as the
 * dialog parameter, DialogProc keeps it in the window's user data, and Handle gets the messages
 * that follow. Timer ticks move the strip and repaint at once. Text, callback and kind are guarded
 * by lock_. Dismiss ends the wait but leaves the window standing; the object goes after the window
 * is destroyed.
 */
#include "ui/wait_dialog.h"

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "ui/base_view.h"
#include "ui/layout_metrics.h"
#include "ui/memory_paint.h"
#include "ui/resource_manager.h"

namespace ui {
namespace {

constexpr wnd::UINT kTemplate = 14;
constexpr uint32_t kBarNoCancel = 517, kBarCancel = 505;
// The strip bitmap is taken as six equal frames side by side, so a width of 96 gives a frame width
// of 16.
constexpr int kStripSlot = 63, kStripFrames = 6;

}  // namespace

CWaitDialog::CWaitDialog(const WaitDialogRequest& request) : callback_(request.callback), kind_(request.kind) {
    if (CViewCore* core = CViewCore::Instance()) text_ = core->skin.GetString(request.textId, true);
}

CWaitDialog::~CWaitDialog() {
    // The object can delete itself in DialogProc, so the destructor is the place that tells the
    // core.
    if (CViewCore* core = CViewCore::Instance()) core->OnWaitDialogGone(this);
}

bool CWaitDialog::Create(wnd::HWND owner) {
    // WM_INITDIALOG is handled inside this call, so window_ is already set when Create returns
    // true.
    return wnd::CreateDialogParam(nullptr, kTemplate, owner, DialogProc, reinterpret_cast<wnd::LPARAM>(this)) !=
           nullptr;
}

void CWaitDialog::MoveTo(const wnd::RECT& lowerArea) {
    // The band keeps its height but never reaches under the soft-key bar (on a Smartphone the
    // lower area runs to the bottom of the screen).
    wnd::RECT rect = lowerArea;
    const int frameBottom = wnd::DefaultFrameRect().bottom;
    // With a frame bottom of 300, an area from 200 to 320 moves up by 20 to 180 to 300.
    if (rect.bottom > frameBottom) wnd::OffsetRect(&rect, 0, frameBottom - rect.bottom);
    area_ = rect;
    if (window_) wnd::MoveWindow(window_, rect.left, rect.top, rect.Width(), rect.Height(), true);
}

WString CWaitDialog::Text() const {
    CScopedLock lock(lock_);
    return text_;
}

void CWaitDialog::Dismiss() {
    CScopedLock lock(lock_);
    // A second call finds timerId_ at 0 and kills nothing, so WM_NCDESTROY can call Dismiss after
    // the wait has already ended.
    if (timerId_ && window_) wnd::KillTimer(window_, timerId_);
    timerId_ = 0;
    text_.clear();
    callback_ = nullptr;
    kind_ = 0;
}

wnd::INT_PTR CWaitDialog::DialogProc(wnd::HWND h, wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    auto* self = reinterpret_cast<CWaitDialog*>(wnd::GetWindowLongPtr(h, wnd::DWLP_USER));
    if (msg == wnd::WM_INITDIALOG) {
        self = reinterpret_cast<CWaitDialog*>(lParam);
        wnd::SetWindowLongPtr(h, wnd::DWLP_USER, lParam);
        self->window_ = h;
        self->OnInit();
        return wnd::TRUE;
    }
    // Messages sent before WM_INITDIALOG, or after WM_NCDESTROY has cleared the user data, find no
    // object.
    if (!self) return wnd::FALSE;
    // The object goes when its window's last message has returned: a Cancel may end the wait and
    // destroy the window while the handler still runs.
    ++self->depth_;
    const wnd::INT_PTR result = self->Handle(msg, wParam, lParam);
    // A destroy from inside Cancel nests: the outer call has depth 1, WM_NCDESTROY runs at 2 and
    // returns to 1, and the outer return reaches 0 and deletes.
    if (--self->depth_ == 0 && self->destroyed_) delete self;
    return result;
}

wnd::INT_PTR CWaitDialog::Handle(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM) {
    wnd::HWND h = window_;
    switch (msg) {
    case wnd::WM_TIMER:
        if (wParam == kWaitTimer) OnTimer();
        return wnd::TRUE;
    case wnd::WM_PAINT: OnPaint(); return wnd::TRUE;
    case wnd::WM_ERASEBKGND: EraseViewBackground(h, reinterpret_cast<wnd::HDC>(wParam)); return wnd::TRUE;
    case wnd::WM_COMMAND:
        if (wnd::LOWORD(wParam) == kWaitCancelCommand) OnCancel();
        return wnd::TRUE;
    case wnd::WM_NCDESTROY:
        wnd::SetWindowLongPtr(h, wnd::DWLP_USER, 0);
        // Dismiss comes before window_ is cleared because KillTimer needs the handle.
        Dismiss();
        window_ = nullptr;
        destroyed_ = true;
        return wnd::TRUE;
    default: return wnd::FALSE;
    }
}

void CWaitDialog::OnInit() {
    wnd::SHINITDLGINFO init;
    init.dwMask = wnd::SHIDIM_FLAGS;
    init.hDlg = window_;
    init.dwFlags = wnd::SHIDIF_SIZEDLGFULLSCREEN;
    wnd::SHInitDialog(&init);
    CViewCore* core = CViewCore::Instance();
    const int language = core ? core->skin.languageIndex : 0;
    wnd::SHMENUBARINFO bar;
    bar.hwndParent = window_;
    // The Cancel bars are 700 apart by language: index 2 gives 505 + 1400 = 1905. The bar without
    // Cancel is the same for each language.
    bar.nToolBarId = kind_ == 0 ? kBarNoCancel : kBarCancel + 700u * uint32_t(language);
    if (wnd::SHCreateMenuBar(&bar) && bar.hwndMB) {
        TrimMenuBarButtons(bar.hwndMB);
        if (core && !core->isPocketPC)
            wnd::SHEnableSoftkey(bar.hwndMB, 0, true, false);
        else
            DisableBlankButtons(bar.hwndMB);
    }
    if (core) {
        if (ImageHolder* holder = core->skin.Image(kStripSlot)) strip_ = holder->bitmap;
    }
    if (strip_) wnd::GetBitmapSize(strip_, &stripSize_);
    frameWidth_ = stripSize_.cx / kStripFrames;
    CScopedLock lock(lock_);
    timerId_ = wnd::SetTimer(window_, kWaitTimer, 100);
}

void CWaitDialog::OnTimer() {
    wnd::RECT client;
    wnd::GetClientRect(window_, &client);
    stripOffset_ += frameWidth_;
    // Once past the right edge the strip restarts fully hidden on the left. With a client width of
    // 240 and frames of 16, offset 240 becomes -96.
    if (stripOffset_ >= client.right) stripOffset_ = client.left - kStripFrames * frameWidth_;
    wnd::RedrawWindow(window_, nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_UPDATENOW);
}

void CWaitDialog::OnPaint() {
    CMemoryPaint paint(window_);
    const wnd::HDC dc = paint.dc();
    const wnd::RECT& client = paint.client();
    wnd::FillRect(dc, &client, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
    const int half = client.bottom / 2;
    if (strip_) {
        // Centres the strip in the lower half: a client bottom of 80 and a strip height of 20 give
        // y = 40 + (20 - 10) = 50.
        const int x = stripOffset_ + 1, y = half + ((client.bottom - half) / 2 - stripSize_.cy / 2);
        DrawBitmapPart(dc, wnd::RECT{x, y, x + stripSize_.cx, y + stripSize_.cy}, strip_,
                       wnd::RECT{0, 0, stripSize_.cx, stripSize_.cy});
    }
    CViewCore* core = CViewCore::Instance();
    WString text;
    {
        // The text is copied so that drawing runs without the lock.
        CScopedLock lock(lock_);
        text = text_;
    }
    wnd::RECT textRect{client.left, client.top + 2, client.right, half + 2};
    DrawTextWithFont(dc, textRect, text, wnd::DT_CENTER | wnd::DT_WORDBREAK | wnd::DT_VCENTER | wnd::DT_NOPREFIX,
                     core ? core->metrics.fonts[3].font : nullptr, 0, true);
    static wnd::HBRUSH white = wnd::CreateSolidBrush(0xFFFFFF);
    wnd::FrameRect(dc, &client, white);
}

void CWaitDialog::OnCancel() {
    CScopedLock lock(lock_);
    // Kind 0 is a wait without Cancel. The callback runs under lock_, and the depth count keeps
    // the object, lock included, alive until this returns.
    if (kind_ != 0 && callback_) callback_->OnWaitCancelled(kind_);
}

}  // namespace ui
