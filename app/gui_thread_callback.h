#pragma once
// The work that the hidden dispatcher window runs on the GUI thread for other threads.
#include <cstdint>

#include "platform/ui/types.h"

class IChangeConnectionResult;
class IEnterNetworkKeyResult;
struct ChatSessionRecord;

class IGUIThreadCallback {
public:
    virtual wnd::LRESULT ShowChatMessage(ChatSessionRecord* session) = 0;                     // 0x402
    virtual wnd::LRESULT PlaySoundFile(const WString& path, bool loop) = 0;                   // 0x406
    virtual void StopSound() = 0;                                                             // 0x405
    virtual void CreateWaitDialog() = 0;                                                      // 0x408 (the view core)
    virtual void DestroyWaitDialog() = 0;                                                     // 0x40A (the view core)
    virtual void ShowChangeConnection(IChangeConnectionResult* result) = 0;                   // 0x40D
    virtual void StartConnection() = 0;                                                       // 0x40F
    virtual bool ShowMessageBox() = 0;                                                        // 0x410 (the view core)
    virtual void PromptForText(const char* networkName, IEnterNetworkKeyResult* result) = 0;  // 0x511
    virtual void ShowContactsView() = 0;                                                      // 0x512
    virtual wnd::LRESULT RunScript(wnd::WPARAM executor, wnd::LPARAM script) = 0;             // 0x513
    virtual void CreateAddOnControl(wnd::WPARAM channelId, wnd::LPARAM control) = 0;          // 0x514
    virtual wnd::LRESULT OpenChatSession(wnd::WPARAM first, wnd::LPARAM second) = 0;          // 0x515

    // Not slots of the table, but run by the same window: the splash's first paint, the presence
    // flush, the end of the server-wait indication and the one-second tick.
    virtual void OnDeferredInit() = 0;
    virtual void FlushPresence() = 0;
    virtual void OnServerWaitTimeout() = 0;
    virtual void OnBlinkTimer(bool phase) = 0;
    // The tray: whether a message box is up, a tap on an icon of ours (false: an id not ours, nothing
    // follows), and the current view brought to the front a moment after the tap.
    virtual bool IsMessageBoxShown() = 0;
    virtual bool OnTrayIconTapped(uint32_t icon) = 0;
    virtual void BringCurrentViewToFront() = 0;

protected:
    ~IGUIThreadCallback() = default;
};
