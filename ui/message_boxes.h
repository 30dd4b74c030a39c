#pragma once
// Message boxes that any thread may ask for. The hidden main window shows them on the GUI thread;
// a worker waits for its answer. Requests from workers are serialised by one lock; a request made
// on the GUI thread runs at once without that lock, so a worker holding it can never stall the GUI
// thread (the worker's own box is shown inside whatever loop the GUI thread is running).
#include <cstdint>

#include "platform/base/types.h"
#include "platform/ui/types.h"

namespace ui {

struct MessageBoxRequest {
    wnd::HWND owner = nullptr;
    WString title;
    WString text;
    wnd::UINT type = 0;
};

// Appends "." unless the text is empty or ends with ; : . ! or ?
WString WithFullStop(WStringView text);

// Takes ownership of the request; true when answered OK or Yes.
[[nodiscard]] bool SendMessageBoxRequest(MessageBoxRequest* request);
// The main window's handler: shows the box, frees the request, 1 for OK or Yes.
wnd::LRESULT ShowMessageBoxNow(MessageBoxRequest* request);

void ShowErrorMessage(uint32_t id);
void ShowErrorMessageText(WStringView text);
void ShowWarningMessage(uint32_t id);
bool ShowInfoMessage(uint32_t id);
bool ShowInfoMessageText(WStringView text);
bool ShowInfoMessageTitled(WStringView text, WStringView title);
bool AskYesNo(uint32_t id);
bool AskYesNoText(WStringView text);

// How many threads wait for their turn to show a box (diagnostics and tests).
int WaitingMessageBoxes();

// Held on the GUI thread while a dialog of the program's own is up (the number editor, the file
// dialogs): another thread's box waits until the dialog has closed instead of showing over it.
// Taking it serves the box of a thread that holds it already, so the two never wait on each other.
class CMessageBoxLock {
public:
    CMessageBoxLock();
    ~CMessageBoxLock();
    CMessageBoxLock(const CMessageBoxLock&) = delete;
    CMessageBoxLock& operator=(const CMessageBoxLock&) = delete;
};

}  // namespace ui
