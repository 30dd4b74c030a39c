/*
 * Turns a script into a list of steps and plays them one after another on the program's own
 * thread. Parsing checks only the form of a step; whether a buddy, control or text exists shows
 * when the step runs. Since the client handles its messages on this same thread, waits go through
 * one loop that pumps messages while it tests a condition, and a plain blocking wait would freeze
 * the client. A step that fails records its reason together with the screen text of that moment,
 * and playing stops there.
 */
#include "testing/demo/script_player.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "addons/views/addon_management_view.h"
#include "addons/views/media_view.h"
#include "app/common_storage.h"
#include "app/module/call_view.h"
#include "app/module/contacts_view.h"
#include "app/module/history_views.h"
#include "app/module/program.h"
#include "app/module/transfers_view.h"
#include "connection/views/change_connection_view.h"
#include "connection/views/connection_group_view.h"
#include "platform/base/clock.h"
#include "platform/device/phone.h"
#include "platform/fs/device_path.h"
#include "platform/text/utf.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "testing/demo/screen_text.h"
#include "ui/status_icons.h"
#include "ui/base_view.h"
#include "ui/tab_control.h"

extern char** environ;

namespace demo {

namespace {

// How long OpenChat waits for the view to change; it does not follow the waitLimitMs option.
constexpr int kChatWaitMs = 5000;

const struct {
    const char* name;
    wnd::UINT vk;
} kKeys[] = {
    {"F1", wnd::VK_F1},        {"F2", wnd::VK_F2},       {"F3", wnd::VK_F3}, {"F4", wnd::VK_F4},
    {"ENTER", wnd::VK_RETURN}, {"BACK", wnd::VK_ESCAPE}, {"UP", wnd::VK_UP}, {"DOWN", wnd::VK_DOWN},
    {"LEFT", wnd::VK_LEFT},    {"RIGHT", wnd::VK_RIGHT},
};

// The match is exact, so "enter" is unknown. 0 stands for no key, and ParseScript relies on that
// to refuse a step before it is played.
wnd::UINT KeyCode(const std::string& name) {
    for (const auto& key : kKeys) {
        if (name == key.name) return key.vk;
    }
    return 0;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    // Once a first character is found a last one exists too, so this search cannot come back
    // empty-handed.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "#ID" as a control id; 0 when the target is a text.
int ControlId(const std::string& target) {
    if (target.size() < 2 || target[0] != '#') return 0;
    // stoi throws when no digit follows the '#' or the number is too large, and both then count as
    // a text. It stops at the first other character, so "#12ab" gives 12.
    try {
        return std::stoi(target.substr(1));
    } catch (...) {
        return 0;
    }
}

}  // namespace

// Steps are appended as they are read, so after a failure `steps` still holds those from before
// the bad line. Line numbers count blank and comment lines too, to match what an editor shows.
bool ParseScript(const std::string& script, std::vector<Step>& steps, std::string& error) {
    std::istringstream lines(script);
    std::string raw;
    for (int number = 1; std::getline(lines, raw); ++number) {
        const std::string line = Trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        Step step;
        step.line = number;
        // Only a space ends the op. Without one, find gives npos: substr then takes the whole line
        // as the op and the rest stays empty.
        const size_t space = line.find(' ');
        step.op = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : Trimmed(line.substr(space + 1));
        bool ok = true;
        if (step.op == "send-file") {
            // The first space splits, so the peer cannot contain one but the path can: "bob
            // /docs/my notes.txt" gives "bob" and "/docs/my notes.txt".
            const size_t split = rest.find(' ');
            step.target = rest.substr(0, split);
            step.text = split == std::string::npos ? std::string() : Trimmed(rest.substr(split + 1));
            ok = !step.target.empty() && !step.text.empty();
        } else if (step.op == "type" || step.op == "field") {
            const size_t split = rest.find(' ');
            step.target = rest.substr(0, split);
            step.text = split == std::string::npos ? std::string() : Trimmed(rest.substr(split + 1));
            // "type" accepts only a "#ID" and "field" only a number from 1 up; "field 0 x" is
            // refused here, before anything is tapped.
            const bool where = step.op == "type" ? ControlId(step.target) != 0 : std::atoi(step.target.c_str()) > 0;
            ok = where && !step.text.empty();
        } else if (step.op == "popup-shot") {
            const size_t split = rest.find(' ');
            step.target = rest.substr(0, split);
            step.text = split == std::string::npos ? std::string() : Trimmed(rest.substr(split + 1));
            ok = !step.target.empty() && KeyCode(step.text) != 0;
        } else if (step.op == "wait" || step.op == "tap" || step.op == "chat" || step.op == "call" ||
                   step.op == "shot" || step.op == "home-screen" || step.op == "phone-call" ||
                   step.op == "tab-frames") {
            // The whole rest is the target, so a text with spaces needs no quotes: "wait Call
            // ended" looks for "Call ended".
            step.target = rest;
            ok = !rest.empty();
        } else if (step.op == "key") {
            step.target = rest;
            ok = KeyCode(rest) != 0;
        } else if (step.op == "hand-over" || step.op == "exit" || step.op == "history" || step.op == "transfers" ||
                   step.op == "connection-menu") {
            // These steps take no argument, and a stray word after one makes the line unreadable
            // instead of being ignored.
            ok = rest.empty();
        } else {
            ok = false;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
        steps.push_back(step);
    }
    return true;
}

// "hand-over" and "exit" are dealt with here because they end the run with a result of their own;
// the other steps go to RunStep.
PlayResult ScriptPlayer::Play(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (options_.paceMs > 0) Idle(options_.paceMs);
        if (step.op == "hand-over") {
            // Without a real window there is nobody to hand over to, so the step is skipped and
            // the script plays on.
            if (options_.window) return PlayResult::HandedOver;
            continue;
        }
        if (step.op == "exit") {
            program_.Module()->Exit(false);
            return PlayResult::Exited;
        }
        if (!RunStep(step)) {
            // RunStep has already stored the error, so the outcome of this shot does not matter.
            // The shot pumps messages first and may therefore show a slightly later screen than
            // the error text.
            Shot("failed");
            return PlayResult::Failed;
        }
    }
    return PlayResult::Done;
}

// Each false result comes from Fail, so the error is set whenever a step fails. The helpers only
// return a bool, and `helper || Fail(...)` adds the reason.
bool ScriptPlayer::RunStep(const Step& step) {
    if (step.op == "wait") {
        const WString text = plat::Utf8ToUtf16(step.target);
        if (!PumpUntil([&] { return Shows(text); }, options_.waitLimitMs)) return Fail(step, "never shown");
        return true;
    }
    if (step.op == "tap" || step.op == "type" || step.op == "field") {
        if (!Tap(step)) return Fail(step, "nothing to tap");
        // Typing names no window: the text goes wherever the tap has put the focus, so the tap has
        // to come first and its messages be handled before it.
        if (step.op != "tap") {
            wnd::Type(plat::Utf8ToUtf16(step.text));
            wnd::PumpMessages();
        }
        return true;
    }
    if (step.op == "key") {
        wnd::Key(KeyCode(step.target));
        wnd::PumpMessages();
        return true;
    }
    if (step.op == "chat") return OpenChat(step.target) || Fail(step, "no conversation opened");
    if (step.op == "call") {
        // PlaceCall needs the buddy's kind as well as the id. An unknown peer gives -1, and the
        // call is then not tried at all.
        const int kind = BuddyKind(step.target);
        return (kind >= 0 && program_.Module()->PlaceCall(kind, plat::Utf8ToUtf16(step.target), false)) ||
               Fail(step, "no call placed");
    }
    if (step.op == "history") {
        program_.Module()->ShowHistoryView();
        wnd::PumpMessages();
        return true;
    }
    if (step.op == "transfers") {
        program_.Module()->ShowTransfersView();
        wnd::PumpMessages();
        return true;
    }
    if (step.op == "connection-menu") {
        program_.Module()->ShowConnectionMenu();
        wnd::PumpMessages();
        return true;
    }
    if (step.op == "phone-call") return MissedPhoneCall(step.target) || Fail(step, "no phone call");
    if (step.op == "popup-shot") return PopupShot(step) || Fail(step, "no popup");
    if (step.op == "tab-frames") return TabFrames(step.target) || Fail(step, "no chat tab cycling");
    if (step.op == "send-file") return SendFile(step) || Fail(step, "no file offered");
    if (step.op == "shot") return Shot(step.target) || Fail(step, "cannot write the shot");
    if (step.op == "home-screen") return HomeScreenShot(step.target) || Fail(step, "no home screen shot");
    return Fail(step, "unknown step");
}

// The condition is tested before the time, so it gets at least one try even with a limit of 0, and
// a state reached during the last sleep still counts. It is not called again after it has held,
// which matters for conditions with an effect, such as the waitpid in HomeScreenShot.
template <typename Cond>
bool ScriptPlayer::PumpUntil(Cond cond, int limitMs) {
    const uint64_t end = plat::NowMs() + static_cast<uint64_t>(limitMs);
    for (;;) {
        wnd::PumpMessages();
        if (cond()) return true;
        if (plat::NowMs() >= end) return false;
        wnd::SleepWithMessages(5);
    }
}

// The condition never holds, so the time limit ends the wait, and the client keeps running
// meanwhile.
void ScriptPlayer::Idle(int ms) {
    PumpUntil([] { return false; }, ms);
}

// Finds the window by field number, control id or exact text, then taps its middle. Only the text
// form waits for its target; a field or control must be there already.
bool ScriptPlayer::Tap(const Step& step) {
    wnd::HWND target = nullptr;
    if (step.op == "field") {
        target = Field(std::atoi(step.target.c_str()));
    } else if (const int id = ControlId(step.target)) {
        ui::CBaseView* view = program_.Module()->CurrentView();
        if (view && view->frameWindow) target = wnd::GetDlgItem(view->frameWindow, id);
    } else {
        const WString text = plat::Utf8ToUtf16(step.target);
        // The text may still be on its way (a row that is being filled).
        PumpUntil([&] { return (target = FindShown(text)) != nullptr; }, options_.waitLimitMs);
    }
    // GetDlgItem also finds hidden controls, which a person could not tap.
    if (!target || !wnd::IsWindowVisible(target)) return false;
    wnd::RECT r;
    wnd::GetWindowRect(target, &r);
    // A window from 100 to 140 across and 20 to 40 down is tapped at (120, 30).
    wnd::TapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    wnd::PumpMessages();
    return true;
}

// Gives null when there is no current view or no field with that number, which Tap reports as
// nothing to tap.
wnd::HWND ScriptPlayer::Field(int number) {
    ui::CBaseView* view = program_.Module()->CurrentView();
    if (!view || !view->frameWindow) return nullptr;
    // Fields in reading order: top to bottom, then left to right.
    std::vector<std::pair<std::pair<int, int>, wnd::HWND>> fields;
    for (const ShownWindow& w : ShownWindows(view->frameWindow, true)) {
        if (wnd::GetClassName(w.hwnd) != u"EDIT" || (wnd::GetWindowLong(w.hwnd, wnd::GWL_STYLE) & wnd::ES_READONLY))
            continue;
        wnd::RECT r;
        wnd::GetWindowRect(w.hwnd, &r);
        // The pair puts top before left, because pairs compare by their first part and use the
        // second only on a tie.
        fields.push_back({{r.top, r.left}, w.hwnd});
    }
    // Corners (top, left) of (10, 80), (10, 5) and (40, 0) sort to (10, 5), (10, 80), (40, 0), so
    // field 2 is the one at (10, 80). Fields with the same corner keep the order they were found
    // in.
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return number >= 1 && number <= static_cast<int>(fields.size()) ? fields[static_cast<size_t>(number - 1)].second
                                                                    : nullptr;
}

bool ScriptPlayer::SendFile(const Step& step) {
    // The same file under two names: the client gets the device path, while the code here creates
    // it at the real path.
    const WString path = plat::Utf8ToUtf16(step.text);
    const std::string real = plat::fs::ToRealPath(path);
    std::error_code ignored;  // a folder that cannot be made shows as a file that cannot be written
    std::filesystem::create_directories(std::filesystem::path(real).parent_path(), ignored);
    // A file that can already be opened is sent as it is; the short text is written only when it
    // cannot.
    if (!std::ifstream(real)) std::ofstream(real) << "Notes from the demo: a file sent from one client to the other.\n";
    const int kind = BuddyKind(step.target);
    if (kind < 0) return false;
    // The person picks the file in the open-file dialog.
    wnd::SetFileDialogHook([path](const wnd::OPENFILENAME&, bool save, WString* chosen) {
        // Only an open dialog is answered with the path; a save dialog gets 0 and no file name.
        if (save) return 0;
        *chosen = path;
        return 1;
    });
    const bool offered = program_.Module()->SendFile(plat::Utf8ToUtf16(step.target), kind, 0);
    // The hook is removed as soon as SendFile returns, so it answers only dialogs run inside that
    // call and later ones are not given this path.
    wnd::SetFileDialogHook(nullptr);
    wnd::PumpMessages();
    return offered;
}

// Looks the peer up among the visible buddies and gives -1 when there is no storage or no such id,
// which callers test as `kind < 0`.
int ScriptPlayer::BuddyKind(const std::string& peer) {
    const WString id = plat::Utf8ToUtf16(peer);
    int kind = -1;
    if (CCommonStorage* storage = program_.Module()->Storage()) {
        // The list holds pointers to the storage's own records, so the lock is kept until the loop
        // is done with them; only the plain number leaves the block.
        CScopedLock lock(storage->buddyLock);
        std::vector<BuddyRecord*> buddies;
        storage->GetVisibleBuddyRange(0, storage->CountVisibleBuddies(), buddies);
        for (const BuddyRecord* buddy : buddies) {
            if (buddy->id == id) kind = buddy->kind;
        }
    }
    return kind;
}

// Starts with the window texts and adds what the current view paints itself, which the window tree
// does not hold. A call view returns early with its name, status and elapsed time; other views go
// on to the rows, the page caption and the tab.
std::string ScriptPlayer::ScreenText() {
    std::string text = ShownText();
    ui::CBaseView* view = program_.Module()->CurrentView();
    if (auto* call = dynamic_cast<CCallProgresView*>(view)) {
        for (const WString& line : {call->NameText(), call->StatusText(), call->ElapsedText()}) {
            if (!line.empty()) text += plat::Utf16ToUtf8(line) + "\n";
        }
        return text;
    }
    // List rows are drawn, not windows: read them as the list shows them.
    std::vector<WString> rows;
    if (auto* history = dynamic_cast<CHistoryView*>(view))
        rows = history->RowTexts();
    else if (auto* contacts = dynamic_cast<CContactsView*>(view))
        rows = contacts->RowTexts();
    else if (auto* transfers = dynamic_cast<CTransferView*>(view))
        rows = transfers->RowTexts();
    else if (auto* addOns = dynamic_cast<CAddOnManagementView*>(view); addOns && addOns->list) {
        if (addOns->header) rows.push_back(addOns->header->Text());  // the services configuration's title
        for (const AddOnListItem& item : addOns->list->items)
            if (item.visible) rows.push_back(item.name);
    } else if (auto* choice = dynamic_cast<connviews::CChangeConnectionView*>(view))
        for (const TGroupRow& row : choice->list->rows) rows.push_back(row.name);
    else if (auto* group = dynamic_cast<connviews::CConnectionGroupView*>(view))
        for (const TGroupRow& row : group->list->rows) rows.push_back(row.name);
    // An add-on page draws its caption; the tab strip draws the selected tab's.
    if (auto* page = dynamic_cast<CMediaView*>(view)) rows.push_back(page->caption);
    const ui::CTabControl* tabs = program_.Module()->TabBar();
    // The tab's caption is added only when the index is in range and that tab's view is the
    // current one. The brackets tell it from a row: a tab "Chats" reads "[Chats]".
    if (tabs && tabs->current >= 0 && size_t(tabs->current) < tabs->tabs.size() &&
        tabs->tabs[size_t(tabs->current)].view == view)
        rows.push_back(u"[" + tabs->tabs[size_t(tabs->current)].caption + u"]");
    for (const WString& row : rows) text += plat::Utf16ToUtf8(row) + "\n";
    return text;
}

// Searches painted rows as well as windows, so "wait" can succeed on a list row that "tap", which
// looks for windows only, will not find.
bool ScriptPlayer::Shows(WStringView text) { return ScreenText().find(plat::Utf16ToUtf8(text)) != std::string::npos; }

bool ScriptPlayer::OpenChat(const std::string& peer) {
    CVelmoModule& module = *program_.Module();
    const WString id = plat::Utf8ToUtf16(peer);
    const int kind = BuddyKind(peer);
    if (kind < 0) return false;
    // Taken before the call, since OpenChat may switch the view at once. Success means a different
    // current view, so if the view stays the same the wait runs out and the step fails.
    const ui::CBaseView* before = module.CurrentView();
    if (!module.OpenChat(kind, id)) return false;
    return PumpUntil([&] { return module.CurrentView() != before; }, kChatWaitMs);
}

// The device's phone rings from the number until the client has seen it, then the caller gives up.
bool ScriptPlayer::MissedPhoneCall(const std::string& number) {
    if (!plat::device::ModemIncomingCall(plat::Utf8ToUtf16(number), u"")) return false;
    const bool seen = PumpUntil([&] { return program_.Module()->IsAnyCallActive(); }, options_.waitLimitMs);
    // The hang-up stands first so that it happens even when the client never saw the call; the
    // other way round, a timeout would leave the phone ringing.
    return plat::device::ModemHangUp() && seen;
}

// The key opens a popup menu: the screen is shot with it open, then the menu is left.
bool ScriptPlayer::PopupShot(const Step& step) {
    bool shot = false;
    // The menu runs its own loop inside the key press, so the shot has to be taken from this hook
    // while the menu is up.
    wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND) {
        // Other modal windows are left alone, and so are menus that open after a shot has
        // succeeded.
        if (kind != wnd::ModalKind::Menu || shot) return;
        shot = Shot(step.target, false);  // the key's release still waits for the menu
        // Sent whether or not the shot could be written; otherwise the menu would stay open and
        // the script would hang in it.
        wnd::Key(wnd::VK_ESCAPE);
    });
    wnd::Key(KeyCode(step.text));
    wnd::PumpMessages();
    // The hook refers to local variables, so it must be gone before this method returns.
    wnd::SetModalHook(nullptr);
    return shot;
}

// A cycling tab draws the frame its counter names and then moves the counter on: after a paint the
// frame on screen is the one before the counter. Each frame is shot while it is on screen.
bool ScriptPlayer::TabFrames(const std::string& name) {
    const ui::CTabControl* tabs = program_.Module()->TabBar();
    if (!tabs) return false;
    const auto shownFrame = [&] {
        for (const ui::CTabControl::Tab& tab : tabs->tabs) {
            // With two frames, a counter of 1 means frame 0 is on screen, since (1 + 1) % 2 = 0,
            // and a counter of 0 means frame 1. The first tab that fits decides; with none the
            // result is -1, which matches neither frame, so the wait goes on.
            if (tab.cycling && !tab.attention && tab.frameCount == 2) return (tab.frameCounter + 1) % 2;
        }
        return -1;
    };
    for (int frame : {0, 1}) {
        if (!PumpUntil([&] { return shownFrame() == frame; }, options_.waitLimitMs)) return false;
        if (!Shot(name + "-" + std::to_string(frame), false)) return false;  // no paint in between
    }
    return true;
}

// With no shots folder this succeeds without doing anything, so one script plays with or without
// shots. Folder "out", prefix "alice" and name "menu" give out/alice-menu.png and
// out/alice-menu.txt.
bool ScriptPlayer::Shot(const std::string& name, bool pump) {
    if (options_.shots.empty()) return true;
    const std::string base = options_.shots + "/" + (options_.name.empty() ? "" : options_.name + "-") + name;
    // Lets pending paints reach the screen first. Callers that must keep the present state, an
    // open menu or a certain icon frame, pass false.
    if (pump) wnd::PumpMessages();
    if (!wnd::Screenshot(base + ".png")) return false;
    // No messages are pumped between picture and text, so both describe the same moment.
    std::ofstream text(base + ".txt", std::ios::trunc);
    text << ScreenText();
    return static_cast<bool>(text);
}

bool ScriptPlayer::HomeScreenShot(const std::string& name) {
    // The step counts as done when there is no shots folder or the client runs in a real window,
    // so such a script goes on.
    if (options_.shots.empty() || options_.window) return true;
    const std::string file = options_.shots + "/" + (options_.name.empty() ? "" : options_.name + "-") + name + ".png";
    // The home screen is a program of its own on the device: it installs the tile and paints what
    // this client has published; the client keeps answering meanwhile.
    std::vector<std::string> args = {HOMESCREEN_PATH,
                                     "--install-plugin",
                                     STATUS_TILE_PATH,
                                     "--clsid",
                                     "{257F244B-277F-4698-838C-F45672396DBB}",
                                     "--screenshot",
                                     file};
    // These pointers lead into the strings of `args`, which must stay alive and unchanged until
    // the spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child still runs, so the loop can keep pumping
    // messages for the client. Once it returns the pid, the child is reaped and `status` is
    // filled.
    if (!PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, options_.waitLimitMs)) {
        kill(pid, SIGKILL);
        // The killed child still has to be collected, or it would remain as a zombie. This wait
        // may block, as SIGKILL ends the child soon.
        waitpid(pid, &status, 0);
        return false;
    }
    // A child ended by a signal has no exit code, so WIFEXITED is asked first and that case counts
    // as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ScriptPlayer::Fail(const Step& step, const std::string& why) {
    error_ = "line " + std::to_string(step.line) + " (" + step.op + " " + step.target + "): " + why +
             "; the screen shows:\n" + ScreenText();
    return false;
}

}  // namespace demo
