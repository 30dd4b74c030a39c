// Tap-and-hold recognition.
#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"
#include "platform/ui/menu.h"

namespace wnd {

// Blocks the caller while the button stays down, then returns GN_CONTEXTMENU once the hold has
// lasted kTapAndHoldMs. A queued release, a stray move or the loss of the window ends the wait
// with 0. Unless SHRG_RETURNCMD is set, SHRG_NOTIFYPARENT also has the parent told before the
// return.
DWORD SHRecognizeGesture(SHRGINFO* info) {
    if (!info || !IsWindow(info->hwndClient)) return 0;
    POINT down = info->ptDown;
    ClientToScreen(info->hwndClient, &down);
    uint64_t start = plat::NowMs();
    core::NotifyModal(ModalKind::Gesture, info->hwndClient);
    for (;;) {
        // Counted before the looks below, so input posted after them ends the wait.
        const size_t seen = core::QueueChanges();
        core::ServeSent();
        if (core::HasQueuedInput(WM_LBUTTONUP)) return 0;
        POINT moved;
        // Both points are in screen coordinates. A drift of 5 pixels on an axis still counts as
        // holding, 6 does not.
        if (core::HasQueuedInput(WM_MOUSEMOVE, &moved) &&
            (std::abs(moved.x - down.x) > 5 || std::abs(moved.y - down.y) > 5))
            return 0;
        if (plat::NowMs() - start >= kTapAndHoldMs) break;
        if (!IsWindow(info->hwndClient)) return 0;
        core::PollInput();
        core::WaitForQueueChange(seen, start + kTapAndHoldMs);
    }
    if (!(info->dwFlags & SHRG_RETURNCMD) && (info->dwFlags & SHRG_NOTIFYPARENT)) {
        NMHDR hdr;
        hdr.hwndFrom = info->hwndClient;
        hdr.idFrom = UINT_PTR(GetDlgCtrlID(info->hwndClient));
        hdr.code = GN_CONTEXTMENU;
        if (HWND p = GetParent(info->hwndClient)) SendMessage(p, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
    }
    return GN_CONTEXTMENU;
}

}  // namespace wnd
