#pragma once
// The part of the application core that the views rely on: the skin and the screen metrics, the
// current view and the view switch, the hidden main window that shows message boxes and the wait
// dialog on the GUI thread, the key pre-translation, and a few drawing and soft-key helpers.
// The application module builds on it (or stands in for it in tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/sync.h"
#include "platform/ui/window.h"
#include "ui/gui_thread.h"

namespace ui {

class CBaseView;
class CLayoutMetrics;
class CResourceManager;
class CWaitDialog;

// Messages of the hidden main window.
inline constexpr wnd::UINT kMsgCreateWaitDialog = 0x408;
inline constexpr wnd::UINT kMsgDestroyWaitDialog = 0x40A;
inline constexpr wnd::UINT kMsgSplashPainted = 0x40E;
inline constexpr wnd::UINT kMsgShowMessageBox = 0x410;
inline constexpr wnd::UINT kMsgAddOnMessageBox = 0x516;

// The add-on message box request (0x516): the answer is the index of the chosen button.
struct AddOnBoxRequest {
    wnd::HWND owner = nullptr;
    WString title;
    WString text;
    WString buttons;  // labels separated by "\n"
};

// The module's state numbers that views look at.
inline constexpr int kStateOnline = 5;

class IWaitDialogCallback {
public:
    virtual ~IWaitDialogCallback() = default;
    virtual void OnWaitCancelled(int kind) = 0;
};

struct WaitDialogRequest {
    wnd::HWND owner = nullptr;
    uint32_t textId = 0;
    IWaitDialogCallback* callback = nullptr;
    int kind = 0;
    uint32_t paintNow = 0;
    uint64_t serial = 0;  // which request this is, so an end that came first cancels it
};

class CViewCore : public IWaitDialogCallback {
public:
    CViewCore(CResourceManager& skin, CLayoutMetrics& metrics);
    ~CViewCore() override;
    CViewCore(const CViewCore&) = delete;
    CViewCore& operator=(const CViewCore&) = delete;

    // The one instance while it lives (null otherwise).
    static CViewCore* Instance();

    // On the GUI thread: creates the hidden main window and installs the key pre-translation.
    [[nodiscard]] bool Start();
    void Stop();
    wnd::HWND MainWindow() const { return mainWindow_; }

    CResourceManager& skin;
    CLayoutMetrics& metrics;
    bool isPocketPC = true;
    // The program-wide keys-unlocked flag: the client unlocked the keypad (for a call).
    std::function<bool()> keysUnlocked;
    int state = 2;       // 5: online
    int bearerKind = 7;  // the data connection's bearer (7: none)
    std::function<bool()> hasActiveCall;
    std::function<void(int kind)> waitCancelled;  // the module's reaction to a cancelled wait
    std::function<void()> splashPainted;          // deferred initialisation (runs once)
    // Shows the add-on message box and gives the chosen button's index (the add-on runtime sets it).
    std::function<int(const AddOnBoxRequest&)> addOnMessageBox;
    // Lays every view out again after a screen change (true: the screen turned, not only the input
    // panel); unset: each registered view in turn.
    std::function<void(bool screenChanged)> relayoutViews;

    bool IsOnline() const { return state == kStateOnline; }

    // View management (GUI thread). Views register so that a screen change relays them all out.
    void AddView(CBaseView* view);
    void RemoveView(CBaseView* view);
    void SetActiveView(CBaseView* view);
    CBaseView* CurrentView() const { return current_; }
    const std::vector<CBaseView*>& Views() const { return views_; }
    // The current view's window, else the main window.
    wnd::HWND GetCurrentViewWindow() const;
    // The owner of message boxes: the wait dialog while one is up, else the current view's frame.
    wnd::HWND GetCurrentTopWindow() const;
    void UpdateStatusIcons();
    // Re-reads the screen; relays every view out when the size or the input panel changed.
    void CheckScreenLayout();

    // The wait dialog; these may be called from any thread. A request gives its serial.
    uint64_t RequestWaitDialog(uint32_t textId, int kind, bool paintNow, bool synchronous);
    // A request made only while no wait is up (0 when one is), so it never covers another's wait.
    uint64_t RequestWaitDialogUnlessUp(uint32_t textId, int kind, bool paintNow, bool synchronous);
    void EndWait();
    // Ends the wait of that request only, unless a later request has taken its place.
    void EndWait(uint64_t serial);
    // Ends the wait up when it is of that kind, for a kind that only one owner requests.
    void EndWaitOfKind(int kind);
    bool IsWaitDialogUp() const;
    wnd::HWND WaitDialogWindow() const;
    // The text of the wait dialog on the screen; empty when none (GUI thread).
    WString WaitDialogText() const;
    bool IsMessageBoxOpen() const { return boxOpen_; }

    void OnWaitCancelled(int kind) override;

    // Held by the view switch and by senders of the add-on message box.
    CCriticalSection viewLock;

    // The key step before dispatch; a hook installed after Start chains to it.
    bool PreTranslate(wnd::MSG& msg);

private:
    static wnd::LRESULT MainProc(wnd::HWND, wnd::UINT, wnd::WPARAM, wnd::LPARAM);
    wnd::LRESULT OnCreateWaitDialog(WaitDialogRequest* request);
    uint64_t Request(uint32_t textId, int kind, bool paintNow, bool synchronous, bool unlessUp);
    // Ends the wait that is up; with a serial, only when that request is the latest one.
    void End(uint64_t serial);
    // Takes a posted request out of the pending list; false when a stopped screen freed it.
    bool TakePosted(WaitDialogRequest* request);
    void FreePosted();
    void OnDestroyWaitDialog();
    friend class CWaitDialog;
    void OnWaitDialogGone(CWaitDialog* dialog);

    wnd::HWND mainWindow_ = nullptr;
    CBaseView* current_ = nullptr;
    std::vector<CBaseView*> views_;
    CWaitDialog* waitDialog_ = nullptr;
    wnd::HWND disabledView_ = nullptr;
    mutable CCriticalSection waitLock_;
    // Wait requests posted and not yet handled: freed by Stop when the main window goes first.
    std::mutex postedLock_;
    std::vector<WaitDialogRequest*> posted_;
    bool waitUp_ = false;  // set at request time, cleared at the end of the wait
    uint64_t requestSerial_ = 0;
    int requestKind_ = 0;       // the kind of the latest request
    uint64_t endedSerial_ = 0;  // requests up to this one are over
    bool boxOpen_ = false;
    bool splashDone_ = false;
    wnd::RECT lastScreen_;
    int lastSip_ = -1;
};

// Deletes the last two buttons when the last is command 16 and the one before it a separator.
void TrimMenuBarButtons(wnd::HWND bar);
// Disables every button whose text is empty or a single space.
void DisableBlankButtons(wnd::HWND bar);
// Draws text in black with the font (transparent or on white). With DT_VCENTER on wrapped text it
// measures first and centres vertically itself. The colour argument is ignored, as callers expect.
int DrawTextWithFont(wnd::HDC dc, const wnd::RECT& rect, WStringView text, wnd::UINT format, wnd::HFONT font,
                     wnd::COLORREF colour, bool transparent);
// Puts an outside text in place of the first %S (or %s) of a format string; the text is never
// read as a format.
WString SubstituteText(WStringView format, WStringView text);

}  // namespace ui
