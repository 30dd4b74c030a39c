#pragma once
// The call screen: the peer's name, a status line, the service picture, the elapsed time, the kind of
// connection in use and a volume bar. It answers and hangs up, switches the audio route from its left
// soft key and sets the speaker volume. The module feeds it the states of the engine's current call.
#include <memory>
#include <vector>

#include "app/module/call_view_host.h"
#include "ui/base_view.h"

namespace ui {
class CIconAnimation;
}

// The wedge of eleven cells at the right edge of the call screen.
struct CVolumeBar {
    static constexpr int kCells = 11;
    int minimum = 0;
    int value = 0;
    int maximum = 10;
    double scale = 1.0;
    bool enabled = true;
    int x = 0, y = 0;  // anchor: right edge and bottom of the bar
    std::vector<wnd::RECT> cells = std::vector<wnd::RECT>(kCells);

    // Centres the bar between the top of the work area and the tab strip's top.
    void Layout(const wnd::RECT& workArea, int tabStripTop);
    // The cell under a point, or -1.
    int HitTest(int px, int py) const;
    void Paint(wnd::HDC dc) const;
    // Percent of volume to a cell value: rounded, within 0..10.
    static int ValueForPercent(int percent);
};

// Minutes and seconds of a call, each with at least two digits: 65 000 ms give "01:05".
WString FormatCallTime(uint32_t elapsedMs);

class CCallProgresView : public ui::CBaseView {
public:
    static constexpr wnd::UINT kCmdLeft = 107;  // Accept, or the offered audio route
    static constexpr wnd::UINT kCmdHangUp = 108;
    static constexpr wnd::UINT_PTR kElapsedTimer = 101;
    static constexpr wnd::UINT_PTR kEndedTimer = 102;
    static constexpr uint32_t kEndedDisplayMs = 2500;
    static constexpr int kRouteNone = 4;

    explicit CCallProgresView(ICallViewHost& host);
    ~CCallProgresView() override;
    [[nodiscard]] bool CreateView();

    // The call states, on the GUI thread; the module sets serviceKind first.
    void ShowIncomingCall(const WString& number);
    void ShowOutgoingCall(const WString& number);
    void ShowCallConnected();
    void ShowCallEnded();
    // The route the left key offers (a TOutputDevice value) and the one in use.
    void SetAudioRoute(int offered);
    void SetCurrentRoute(int inUse);
    void HangUp();
    void Answer();
    // The ended display still shows; cut short, its end runs now (a new call comes).
    bool ShowingEnded() const { return endedTimer_; }
    void FinishEnded();

    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override;
    void OnRelayout() override;
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;

    // What the screen shows.
    const WString& StatusText() const { return statusText; }
    const WString& NameText() const { return nameText; }
    const WString& ElapsedText() const { return elapsedText; }
    WString LeftKeyText() const;
    int Volume() const { return volume; }
    const CVolumeBar& VolumeBar() const { return volumeBar; }

    int serviceKind = 0;
    int currentRoute = 2;
    int offeredRoute = kRouteNone;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void ShowEnded();
    void OnCommand(wnd::UINT id);
    void OnElapsedTimer();
    void OnTap(int x, int y);
    void SetVolume(int percent);
    void ShowVolume(int percent);
    void RedrawBar();
    void Paint();
    void SetLeftKey(uint32_t textId);
    void PlaySound(const WString& path, bool loop);
    void StopSound();
    void StartCall();
    void UnlockKeypad();
    void RelockKeypad();
    void OnHotKey(wnd::LPARAM lParam);
    WString Text(uint32_t id) const;

    ICallViewHost& host_;
    WString ringSoundPath;
    WString endSoundPath;
    int volume = 20;
    int volumeBeforeCall = 0;
    bool ringing = false;
    bool volumeKeysLocked = false;
    bool hangUpRequested = false;
    bool restoreVibrate = false;
    bool silent = false;
    bool callCounted = false;
    std::unique_ptr<ui::CIconAnimation> picture;
    WString statusText;
    WString nameText;
    uint32_t shownSeconds = 0;
    WString elapsedText;
    bool connected = false;
    uint32_t startTick = 0;
    bool elapsedTimer_ = false;
    bool endedTimer_ = false;
    CVolumeBar volumeBar;
    // The keypad was unlocked here, for a call the user took or made; it is locked again at the end.
    bool unlockedKeypad_ = false;
    // The window that was in front when the screen showed during a phone call; back in front at hide.
    wnd::HWND savedForeground_ = nullptr;
};
