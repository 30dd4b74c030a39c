#pragma once
// The device services the module runs beside the engine: status publishing for the home screen,
// the device phone book, the cellular phone, GPS reporting, the sound player and the keyboard hook.
// The module creates this once, starts the services during its deferred start-up and stops them
// (every thread joined) before the engine goes.
#include <atomic>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/gps_engine.h"
#include "app/gsm_manager.h"
#include "app/keyboard_hook.h"
#include "app/phone_book_contacts.h"
#include "app/sound_player.h"
#include "app/status_publisher.h"
#include "resources/string_ids.h"

class CVelmoModule;

// The question asked once before the position is ever reported.

class CModuleServices : public IPhoneBookHost,
                        public IPhoneBookContactsCallback,
                        public IGetPBContactsCallBack,
                        public IGSMManagerCallBack,
                        public ICellularHost,
                        public IGPSReportSink,
                        public IKeyboardHookCallback {
public:
    explicit CModuleServices(CVelmoModule& module);
    ~CModuleServices() override;
    CModuleServices(const CModuleServices&) = delete;
    CModuleServices& operator=(const CModuleServices&) = delete;

    // Status publishing, before the settings load: state 1, both counters reset.
    void StartPublishing();
    // The first run's tasks, right after the engine has started: the earpiece notice on the
    // devices that need it and, on a fresh installation, the offer to put the client on the home
    // screen (or, where the device cannot take it, how to do it by hand).
    void RunFirstRunTasks();
    // After the engine: GPS, sound player and its files, cellular phone, audio routes, phone book.
    void Start();
    // Stops every service and joins its thread, before the engine goes; the objects stay until
    // the destructor, as the engine's worker may still call in.
    void Stop();
    // The server's position requests (the engine's worker); none once stopped.
    void StartGps(uint32_t seconds);
    void StopGps();

    // The module state as the home screen sees it.
    void PublishModuleState(int moduleState);
    void PublishState(int32_t state);
    // The phone-book load and the call history (GUI thread): the phone's call log and, the first
    // time, the stored calls; the history list shows them. True when the connection is started
    // once the contacts have arrived.
    bool LoadHistory();
    // The "ContactsSupport" setting changed: off removes the phone-book buddies and the cellular
    // history, on loads them again.
    void OnContactsSupportChanged(bool enabled);
    // An engine call rings or is dialled, before its page is shown (GUI thread): the window in
    // front now is noted, to go back to it when the call is missed.
    void SaveFrontWindow();
    // An engine call changed state (GUI thread): the call icon, roaming held during the call, and
    // for a missed call the noted window back in front and the call counted when the client is
    // then not in front.
    void OnEngineCallState(int state, bool missed);
    // The history was shown for a missed call: the window that went back in front stays there.
    void OnMissedCallShown();
    // The history list became the active window, taking it from previous (GUI thread): the user
    // has seen the missed calls, unless it merely followed the call screen; with none counted, the
    // next chat that waits is pointed at.
    void OnHistoryActivated(wnd::HWND previous);
    // The user has seen the missed calls: the count and its tray icon go. False when none was counted.
    bool SeeMissedCalls();
    // A chat message was shown: the beep (Bluetooth's while the call sound goes there), unless the
    // sound is silenced.
    void PlayChatBeep();
    // While the client is not in front the chat of (kind, peer) counts as a waiting chat, once until
    // the user has seen it. True when it is counted now.
    bool CountWaitingChat(int kind, const WString& peer);
    // The chat of (kind, peer) is on screen: when it was waiting and the client is in front, the
    // user has now seen it and the waiting-chat count goes down.
    void OnChatSeen(int kind, const WString& peer);
    // Every key of the client's windows reaches OnHookedKey first, then next.
    void InstallKeyHook(wnd::PreTranslateHook next);
    void RemoveKeyHook();

    CStatusPublisher& Publisher() { return publisher_; }
    CSoundPlayer* Sounds() const { return sounds_.get(); }
    CGPSEngine* Gps() const { return gps_.get(); }
    IGSMManager* Cellular() const { return cellular_.get(); }
    CPhoneBookContacts* PhoneBook() const { return phoneBook_.get(); }

    // IPhoneBookHost (the loader's thread / GUI thread).
    void ShowLoadingWait() override;
    // Ends the loading wait, when it is still the wait up (GUI thread).
    void EndLoadingWait();
    void OnBuddiesRemoved(int32_t count) override;
    // IPhoneBookContactsCallback (GUI thread).
    void OnPhoneBookChanged(const PhoneBookContact& contact) override;
    // IGetPBContactsCallBack (the loader's thread).
    void OnPhoneBookContacts(const std::vector<PhoneBookContact*>& list) override;
    // IGSMManagerCallBack (the notification's thread).
    void OnCellularCallState(const CallInfo& call) override;
    // ICellularHost.
    void SetSpeakerphone(bool on) override;
    bool HasActiveCall() override;
    bool EnsureBluetoothState() override;
    void EndWait() override;
    // IGPSReportSink (the GPS thread).
    void SetGPSState(int state) override;
    void SendGPSPosition(int a, int b, int c, int d) override;
    // IKeyboardHookCallback (GUI thread).
    int OnHookedKey(uint32_t vk, bool down) override;

private:
    // The client's window is the one in front.
    bool InFront() const;

    CVelmoModule& module_;
    CStatusPublisher publisher_;
    std::unique_ptr<CSoundPlayer> sounds_;
    std::unique_ptr<CGPSEngine> gps_;
    std::unique_ptr<CGSMSysDialogManager> cellular_;
    std::unique_ptr<CPhoneBookContacts> phoneBook_;
    // The loading wait's request; 0 when the load found another wait up and showed none.
    std::atomic<uint64_t> loadingWait_{0};
    // The window in front when the call began, and the one put back in front after a missed call
    // (GUI thread).
    wnd::HWND callFrontWindow_ = nullptr;
    wnd::HWND returnedFront_ = nullptr;
    // The chat sessions counted as waiting and not seen since (GUI thread).
    std::set<std::pair<int, WString>> waitingChats_;
    std::atomic<bool> connectionStarted_{false};
    bool storedHistoryLoaded_ = false;  // GUI thread
    std::atomic<bool> stopped_{false};
};
