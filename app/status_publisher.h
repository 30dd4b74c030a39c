#pragma once
// Tells the home screen what the client does: the state and the missed-call and waiting-chat
// counters under HKLM "\SOFTWARE\Velmo\StatusTileData" (read by the status tile), and the tray
// icons for waiting chats, missed calls and a call in progress.
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/base/types.h"

enum ApplicationState : int32_t {
    APP_NOT_RUNNING = 0,
    APP_RECONNECTING = 1,
    APP_ONLINE = 2,
    APP_NOT_REGISTERED = 3,
};

class CStatusPublisher {
public:
    static constexpr uint32_t kChatIcon = 13;
    static constexpr uint32_t kMissedCallIcon = 14;
    static constexpr uint32_t kCallIcon = 15;
    static constexpr uint32_t kTrayMessage = 0x40C;

    // window: the owner of the tray icons and the receiver of their taps.
    void SetWindow(uintptr_t window) { window_ = window; }

    void SetApplicationState(int32_t state, bool force);
    void IncrementMissedCalls();
    void ChangeMissedChats(bool increment);
    void ResetMissedCalls();
    void ResetMissedChats();
    void ShowMissedCallIcon(bool show);
    void ShowMissedChatIcon(bool show);
    void ShowCallIcon(bool show);

    int32_t GetState() const { return state_; }
    int32_t GetMissedCalls() const { return missedCalls_; }

private:
    // Called with lock_ held.
    void WriteValue(const char16_t* name, uint32_t value);
    static uint32_t ReadValue(const char16_t* name);
    static void NotifyHomeScreen();
    void ShowIcon(uint32_t id, uint32_t resource, bool show, uint32_t* record);

    int32_t state_ = 0;
    uint32_t chatIcon_ = 0;
    uint32_t callIcon_ = 0;
    int32_t missedCalls_ = 0;
    int32_t missedChats_ = 0;
    uintptr_t window_ = 0;
    bool writeFailed_ = false;  // a failed write was logged; logged again only after one succeeds
    // The engine's worker and the GUI thread both publish: compare and write happen as one step.
    std::mutex lock_;
};

// The first-run offer to put the client on the home screen; askYesNo shows the question of that
// string id and returns the answer.
void InstallHomeScreenItem(const std::function<bool(int stringId)>& askYesNo);
