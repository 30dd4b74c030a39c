#include "app/module/program.h"

#include "app/main_window.h"
#include "platform/shell/sleep.h"
#include "platform/shell/instance.h"
#include "platform/ui/window.h"
#include "ui/base_view.h"
#include "ui/view_core.h"

namespace {

constexpr int kClaimAttempts = 25;
constexpr uint32_t kClaimRetryMs = 500;

}  // namespace

CProgram::CProgram() = default;

CProgram::~CProgram() { Stop(); }

int CProgram::Claim() {
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        uint32_t error = 0;
        auto mutex = plat::shell::NamedMutex::Create(kProgramName, &error);
        if (!mutex) return error == plat::shell::kErrorInvalidHandle ? kExitInvalidArg : kExitFail;
        if (error != plat::shell::kErrorAlreadyExists) {
            mutex_ = std::move(mutex);
            return -1;
        }
        mutex.reset();
        if (plat::shell::FindProgramWindow(kProgramName)) {
            plat::shell::BringProgramWindowForward(kProgramName);
            return kExitOtherInstance;
        }
        plat::shell::Sleep(kClaimRetryMs);  // the other instance is still starting (no window yet)
    }
    // The other instance holds the root but never showed a window: still never a second instance.
    return kExitOtherInstance;
}

bool CProgram::Start(const wnd::ScreenOptions& screen, ModuleOptions options) {
    // The edition's shell decides whether the soft-key bar is part of the work area.
    wnd::ScreenOptions shell = screen;
    shell.softKeysOutsideWorkArea = !options.pocketPC;
    if (!wnd::StartScreen(shell)) return false;
    screenStarted_ = true;
    module_ = std::make_unique<CVelmoModule>(std::move(options));
    if (!module_->Init() || !module_->CreateMainWindows()) return false;
    beacon_ = plat::shell::WindowBeacon::Start(kProgramName, [this] { BringForward(); });
    return true;
}

void CProgram::BringForward() {
    // The beacon's thread: the window work goes to the GUI thread.
    ++activations_;
    CVelmoModule* module = module_.get();
    if (!module) return;
    ui::CGuiThread::Post([module] {
        if (ui::CBaseView* view = module->CurrentView(); view && view->frameWindow) {
            wnd::ShowWindow(view->frameWindow, wnd::SW_SHOWNORMAL);
            wnd::SetForegroundWindow(view->frameWindow);
        }
    });
}

int CProgram::Run() { return wnd::RunMessageLoop(); }

void CProgram::Stop() {
    beacon_.reset();  // no more activations into a module that goes away
    if (module_) module_->Term();
    module_.reset();
    if (screenStarted_) wnd::StopScreen();
    screenStarted_ = false;
    mutex_.reset();
}

int RunVelmo(const wnd::ScreenOptions& screen) {
    CProgram program;
    const int claim = program.Claim();
    if (claim >= 0 || claim == kExitFail || claim == kExitInvalidArg) return claim;
    if (!program.Start(screen)) {
        program.Stop();
        return 0;
    }
    const int code = program.Run();
    program.Stop();
    return code;
}
