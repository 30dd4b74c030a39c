#pragma once
// The program end to end: the module in-process with the engine library, the window system
// headless and the loopback service, driven only by injected taps and keys.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "addons/views/addon_management_view.h"
#include "app/main_window.h"
#include "app/module/account_setup_view.h"
#include "app/module/call_view.h"
#include "app/module/chat_view.h"
#include "app/common_storage.h"
#include "app/module/contacts_view.h"
#include "app/module/module_addons.h"
#include "app/module/program.h"
#include "app/module/registration_dialog.h"
#include "app/settings.h"
#include "engine/tests/peer_process.h"
#include "foundation/registry.h"
#include "platform/base/clock.h"
#include "platform/text/utf.h"
#include "platform/ui/ui.h"
#include "testing/service/service.h"
#include "testing/support/temp_root.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace program_test {

// The process's threads: those parked in epoll_wait apart, since the socket layer of each library
// keeps one such thread for the life of the process by design.
struct Threads {
    int working = 0;
    int polling = 0;
    std::string seen;  // each thread's wait channel, for the failure message
};
inline Threads CountThreads() {
    Threads t;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::string wchan;
            if (FILE* f = fopen(("/proc/self/task/" + std::string(entry->d_name) + "/wchan").c_str(), "r")) {
                char buffer[64] = {};
                wchan = fgets(buffer, sizeof buffer, f) ? buffer : "";
                fclose(f);
            }
            (wchan.find("epoll") != std::string::npos ? t.polling : t.working)++;
            t.seen += wchan + " ";
        }
        closedir(dir);
    }
    return t;
}

inline WString Wide(const std::string& s) { return WString(s.begin(), s.end()); }

// Bytes as the peer program's lines take them: two lower-case hex digits each.
inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Points the client's settings at the loopback service before it starts.
inline void PointSettingsAt(const velmo::service::Service& service) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo"));
    EXPECT_TRUE(key.SetString(u"DBHostName", Wide(service.BaseUrl())));
    EXPECT_TRUE(key.SetString(u"DB2ndHostName", Wide(service.BaseUrl())));
    EXPECT_TRUE(key.SetString(u"EventHostName", Wide(service.BaseUrl() + "/stat")));
    EXPECT_TRUE(key.Flush());
}

class ProgramTest : public ::testing::Test {
protected:
    static velmo::service::Config MakeConfig() {
        velmo::service::Config config;
        config.accounts = {{"alice", "secret", "Alice"}, {"bob", "secret", "Bob"}};
        return config;
    }
    ProgramTest() : ProgramTest(MakeConfig()) {}
    explicit ProgramTest(velmo::service::Config config) : service(std::move(config)) {}
    void SetUp() override {
        // What the service has seen wakes the test's waits.
        service.SetPassHook(plat::NotifyChange);
        ASSERT_TRUE(service.Start());
        PointSettingsAt(service);
        // Every box the program asks is answered yes, and remembered.
        wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& box) {
            boxes.push_back(box.text);
            return wnd::IDYES;
        });
    }
    void TearDown() override { wnd::SetMessageBoxHook(nullptr); }

    // Serves the GUI thread until cond holds (timeoutMs of real time at most); a failure shows
    // what the screen had. Presence that waits for its batch timer is applied at once: the time
    // until the timer passes on the test clock.
    template <typename Cond>
    bool PumpUntil(Cond cond, const char* what, int timeoutMs = 10000) {
        const auto look = [&] {
            PassPresenceBatch();
            return cond();
        };
        if (velmo::test::ServeUntil(wnd::PumpMessages, wnd::NextTimerDueMs, look, timeoutMs, what)) return true;
        std::string seen;
        for (const WString& box : boxes) seen += " [" + plat::Utf16ToUtf8(box) + "]";
        ADD_FAILURE() << "never: " << what << "; " << ModuleState() << ", boxes " << boxes.size() << seen;
        return false;
    }

    // Lets ms pass at once, firing the GUI thread's timers that come due.
    void PassTime(uint32_t ms) {
        if (plat::IsManualClock()) {
            wnd::AdvanceTime(ms);  // each timer on its own due time
        } else {
            plat::SkipClock(ms);
            wnd::PumpMessages();
        }
    }
    // Fires the window's timer at once when it is set: the time until it is due passes.
    bool PassTimer(wnd::HWND hwnd, wnd::UINT_PTR id) {
        const uint64_t due = wnd::TimerDueMs(hwnd, id);
        if (due == UINT64_MAX) return false;
        const uint64_t now = plat::NowMs();
        PassTime(due > now ? uint32_t(due - now) : 0);
        return true;
    }
    void PassPresenceBatch() {
        CVelmoModule* module = program.Module();
        if (module && module->MainWindow() && module->PendingPresence() > 0)
            PassTimer(module->MainWindow()->Handle(), kPresenceTimer);
    }
    // The call that just ended shows "Call ended" until its timer; the time passes at once.
    bool CallEndedPasses() {
        const auto endedTimerSet = [&] {
            const CCallProgresView* view = Module().CallView();
            return view && view->StatusText() == u"Call ended" &&
                   wnd::TimerDueMs(view->Handle(), CCallProgresView::kEndedTimer) != UINT64_MAX;
        };
        if (!PumpUntil(endedTimerSet, "call ended shown")) return false;
        return PassTimer(Module().CallView()->Handle(), CCallProgresView::kEndedTimer);
    }

    void TapControl(wnd::HWND parent, int id) {
        const wnd::HWND control = wnd::GetDlgItem(parent, id);
        ASSERT_TRUE(control) << "no control " << id;
        wnd::RECT r;
        wnd::GetWindowRect(control, &r);
        wnd::TapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        wnd::PumpMessages();
    }
    void TypeInto(wnd::HWND parent, int id, WStringView text) {
        TapControl(parent, id);
        wnd::Type(text);
        wnd::PumpMessages();
    }

    // A soft key: 0 the left one (F1), 1 the right one (F2).
    void SoftKey(int key) {
        wnd::Key(key == 0 ? wnd::VK_F1 : wnd::VK_F2);
        wnd::PumpMessages();
    }
    // Opens the right soft key's menu and chooses its item at the position, by keys.
    void MenuChoice(int position) {
        wnd::KeyDown(wnd::VK_F2);
        wnd::KeyUp(wnd::VK_F2);
        for (int i = 0; i <= position; ++i) {
            wnd::KeyDown(wnd::VK_DOWN);
            wnd::KeyUp(wnd::VK_DOWN);
        }
        wnd::KeyDown(wnd::VK_RETURN);
        wnd::KeyUp(wnd::VK_RETURN);
        wnd::PumpMessages();
    }
    // Replaces the text of a form field by keys: a tap on it, End, a Back per character, the text.
    void TypeIntoField(wnd::HWND field, WStringView text) {
        wnd::RECT r;
        wnd::GetWindowRect(field, &r);
        wnd::TapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        wnd::PumpMessages();
        ASSERT_EQ(wnd::GetFocus(), field);
        wnd::Key(wnd::VK_END);
        wnd::Type(WString(wnd::GetWindowText(field).size(), u'\b'));
        wnd::Type(text);
        wnd::PumpMessages();
    }
    // From the account set-up view: "Existing user", the user-ID and password, "Subscribe".
    void SubmitLoginForm(WStringView userId, WStringView password) {
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().AccountSetupView()); }, "account set-up view"));
        SoftKey(1);
        CRegistrationDlg* form = Module().RegistrationForm(kFormLogin);
        ASSERT_TRUE(PumpUntil([&] { return Showing(form); }, "login form"));
        TypeIntoField(form->Field(0), userId);
        TypeIntoField(form->Field(1), password);
        SoftKey(0);
    }
    // The login form submitted, and on from the services configuration screen that follows it.
    void LogInThroughForm(WStringView userId, WStringView password) {
        ASSERT_NO_FATAL_FAILURE(SubmitLoginForm(userId, password));
        ASSERT_NO_FATAL_FAILURE(PassServicesScreen());
    }
    // Signed in from a form, the services configuration screen is up: its Next leads to the buddies.
    // The key waits until the session's start is over, so that no wait box takes it.
    void PassServicesScreen(size_t sessionsBefore = 0) {
        CAddOnManagementView* services = Module().AddOns()->ServicesView();
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted(sessionsBefore) && Showing(services); },
                              "the services configuration screen"));
        SoftKey(0);  // Next
        ASSERT_TRUE(PumpUntil([&] { return Showing(Module().ContactsView()); }, "the buddies after Next"));
    }

    CVelmoModule& Module() { return *program.Module(); }
    // The module's state for a failure message; a program that never started has none.
    std::string ModuleState() const {
        return program.Module() ? "state " + std::to_string(program.Module()->State()) : "no module";
    }

    // Signed in, and the session's start is over. The client holds its login sequence, which ends
    // with the privacy query, until the sounds it fetches at sign-in have come; meanwhile a wait box
    // with a Cancel soft key is up and would take the test's next key. `sessionsBefore` counts the
    // user's sessions earlier in the test.
    bool SessionStarted(size_t sessionsBefore = 0) {
        const auto sent = service.MessagesFrom(plat::Utf16ToUtf8(Module().Settings()->userId));
        return Module().LoggedIn() && !Module().ViewCore()->IsWaitDialogUp() &&
               size_t(std::count(sent.begin(), sent.end(), "ZS:s")) > sessionsBefore;
    }
    bool Showing(const ui::CBaseView* view) {
        return view && Module().CurrentView() == view && wnd::IsWindowVisible(view->frameWindow);
    }

    velmo::test::TempRoot root;
    velmo::service::Service service;
    std::vector<WString> boxes;
    CProgram program;
};

}  // namespace program_test
