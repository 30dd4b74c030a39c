// Registration of the built-in control classes and the input routes.
#include <atomic>
#include <vector>

#include "platform/ui/controls_internal.h"
#include "platform/ui/core.h"

namespace wnd {

namespace core {

namespace {
std::vector<std::function<bool(MSG&)>>& Routes() {
    static std::vector<std::function<bool(MSG&)>> r;
    return r;
}
}  // namespace

void AddInputRoute(std::function<bool(MSG&)> route) { Routes().push_back(std::move(route)); }

bool RouteInput(MSG& msg) {
    for (auto& r : Routes())
        if (r(msg)) return true;
    return false;
}

}  // namespace core

void RegisterBuiltinControls() {
    using namespace core;
    Routes().clear();
    // Input routes in order: an open menu first, then the soft keys, then the dialog keys.
    RegisterMenuClasses();
    RegisterSoftKeyClass();
    RegisterDialogClass();
    RegisterStaticClasses();
    RegisterEditClass();
    RegisterRichEditClass();
    RegisterScrollBarClass();
    RegisterListViewClass();
    RegisterInputPanelClass();
}

namespace {
std::atomic<bool> g_refuseCommonControls{false};
}  // namespace

bool InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX) || g_refuseCommonControls.load()) return false;
    return core::G().started.load();  // the classes are those StartScreen registered
}

void RefuseCommonControls(bool refuse) { g_refuseCommonControls.store(refuse); }

}  // namespace wnd
