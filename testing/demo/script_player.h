#pragma once
// Plays a demo script against the running program on its GUI thread, the way a person would use
// it: taps, keys and typed text, waiting for what the screen shows between steps.
//
// One step a line; '#' starts a comment line:
//   wait TEXT        until a visible window's text contains TEXT
//   tap TEXT         taps the visible window whose text is exactly TEXT
//   tap #ID          taps control ID of the current view
//   type #ID TEXT    taps control ID of the current view, then types TEXT
//   field N TEXT     taps the Nth visible text field of the current view (from 1), then types TEXT
//   key NAME         F1 F2 F3 F4 ENTER BACK UP DOWN LEFT RIGHT
//   chat PEER        opens the conversation with the buddy PEER
//   call PEER        calls the buddy PEER
//   send-file PEER PATH  offers the buddy PEER the file at the device path PATH (written with a
//                    short text first if it is not there), chosen as a person would in the dialog
//   phone-call NUMBER  the device's phone rings from NUMBER and the caller gives up: a missed call
//   popup-shot NAME KEY  presses KEY, and writes the shot NAME while the popup menu it opens is up
//   tab-frames NAME  waits for a chat tab that cycles its icon (a conversation not looked at yet) and
//                    writes the shots NAME-0 and NAME-1, one at each of the icon's two frames
//   history          shows the call history
//   transfers        shows the file transfers
//   connection-menu  shows the connection menu (a list of the connection screens)
//   shot NAME        writes NAME.png and NAME.txt (the screen and its texts) into the shots folder
//   home-screen NAME writes NAME.png: the device's home screen with the status tile, as it shows
//                    this client now (headless only)
//   hand-over        in a window: the script ends here and the program is left to the person
//   exit             ends the program
#include <string>
#include <vector>

#include "platform/ui/types.h"

class CProgram;

namespace demo {

struct Step {
    std::string op;
    std::string target;  // "#ID", a field number, a text or a name
    std::string text;    // the text of "type"
    int line = 0;
};

// Parses a script; false with a message naming the line when a step is unknown or incomplete.
bool ParseScript(const std::string& script, std::vector<Step>& steps, std::string& error);

struct PlayerOptions {
    std::string shots;        // folder for the shots; empty: none written
    std::string name;         // prefix of the shot files ("alice" gives alice-NAME.png)
    bool window = false;      // shown in a real window: hand-over ends the script
    int paceMs = 0;           // pause before each step, so that a person can follow
    int waitLimitMs = 30000;  // a wait that takes longer fails the script
};

enum class PlayResult { Done, HandedOver, Exited, Failed };

class ScriptPlayer {
public:
    ScriptPlayer(CProgram& program, PlayerOptions options) : program_(program), options_(std::move(options)) {}
    // Plays the steps in order; a failure writes a "failed" shot and describes itself in Error().
    PlayResult Play(const std::vector<Step>& steps);
    const std::string& Error() const { return error_; }

private:
    bool RunStep(const Step& step);
    template <typename Cond>
    bool PumpUntil(Cond cond, int limitMs);
    void Idle(int ms);
    bool Tap(const Step& step);
    wnd::HWND Field(int number);
    bool OpenChat(const std::string& peer);
    int BuddyKind(const std::string& peer);
    bool SendFile(const Step& step);
    // Window texts, and what the current view paints itself (call state, history rows).
    std::string ScreenText();
    bool Shows(WStringView text);
    bool MissedPhoneCall(const std::string& number);
    bool PopupShot(const Step& step);
    bool TabFrames(const std::string& name);
    bool Shot(const std::string& name, bool pump = true);
    bool HomeScreenShot(const std::string& name);
    bool Fail(const Step& step, const std::string& why);

    CProgram& program_;
    PlayerOptions options_;
    std::string error_;
};

}  // namespace demo
