/*
 * Shows one voice call and manages what the call changes on the device: sounds, speaker volume,
 * vibrate mode, keypad lock and the keep-awake count. A call enters through ShowIncomingCall or
 * ShowOutgoingCall, may pass ShowCallConnected, and ends in ShowCallEnded, whose timer leads to
 * FinishEnded. StartCall saves or raises what FinishEnded later restores or lowers, so the two
 * must stay paired. Menu commands, keys and taps end in Answer, HangUp, a route switch or a volume
 * change, which the engine carries out. Painting only reads the texts and flags that these steps
 * leave behind.
 */
#include "app/module/call_view.h"

#include <cmath>

#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/dialable.h"
#include "app/gsm_manager.h"
#include "app/module/device_power_manager.h"
#include "app/module/view_helpers.h"
#include "app/settings.h"
#include "connection/wimax_engine.h"
#include "engine/messaging_engine.h"
#include "platform/base/clock.h"
#include "platform/device/power.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/form_fields.h"
#include "ui/icon_animation.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr uint32_t kBar = 504;
constexpr wnd::COLORREF kPictureTransparent = 0xB48654;
// Five looks a second keep the displayed second at most about a fifth of a second late.
constexpr wnd::UINT kElapsedMs = 200;

// TOutputDevice values of the routes, by route index (0 Bluetooth, 1 loudspeaker, 2 earpiece, 3 headset).
constexpr int kRouteDevices[] = {8, 1, 2, 4};

// The reverse of kRouteDevices: device 8 gives index 0, device 4 gives 3, and a device not listed
// gives kRouteNone.
int RouteIndex(int device) {
    for (int i = 0; i < 4; ++i)
        if (kRouteDevices[i] == device) return i;
    return CCallProgresView::kRouteNone;
}

}  // namespace

// ---- volume bar ----

void CVolumeBar::Layout(const wnd::RECT& w, int tabStripTop) {
    const int u8 = static_cast<int>(8 * scale);
    const int u5 = static_cast<int>(5 * scale);
    x = static_cast<int>(w.right - 10 * scale);
    // y is the bottom of the stack, chosen so that the stack's middle lies halfway between the
    // work area's top and the tab strip. With a top of 20 and a strip at 220 the middle is at 120,
    // whatever the stack's height.
    y = w.top + ((kCells * u8) - w.top + tabStripTop) / 2;
    int bottom = y;
    for (int i = 0; i < kCells; ++i) {
        wnd::RECT& c = cells[static_cast<size_t>(i)];
        c.right = x;
        c.bottom = bottom;
        // The right edges line up and the width grows upwards: at scale 1 the cells are 5, 10, 15
        // and so on wide.
        c.left = x - (i + 1) * u5;
        c.top = bottom - u8;
        bottom = c.top;
    }
}

int CVolumeBar::HitTest(int px, int py) const {
    for (int i = 0; i < kCells; ++i) {
        const wnd::RECT& c = cells[static_cast<size_t>(i)];
        // Right and bottom edges are excluded, so the edge two stacked cells share belongs to the
        // lower one alone. A tap left of a narrow low cell hits nothing.
        if (px >= c.left && px < c.right && py >= c.top && py < c.bottom) return i;
    }
    return -1;
}

void CVolumeBar::Paint(wnd::HDC dc) const {
    if (!enabled) return;
    const wnd::HBRUSH black = wnd::CreateSolidBrush(0x000000);
    const wnd::HBRUSH frame = wnd::CreateSolidBrush(0xC0C0C0);
    const wnd::HBRUSH white = wnd::CreateSolidBrush(0xFFFFFF);
    for (int i = 0; i < kCells; ++i) {
        wnd::RECT c = cells[static_cast<size_t>(i)];
        // The cell at value is filled too: 3 fills cells 0 to 3, and 0 still fills the lowest one.
        if (i <= value) {
            wnd::FillRect(dc, &c, black);
            continue;
        }
        wnd::FillRect(dc, &c, frame);
        // The grey fill left uncovered around this white inset forms a one-pixel frame.
        wnd::RECT inside{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
        wnd::FillRect(dc, &inside, white);
    }
    wnd::DeleteObject(black);
    wnd::DeleteObject(frame);
    wnd::DeleteObject(white);
}

int CVolumeBar::ValueForPercent(int percent) {
    // Rounds to the nearest step, then clamps: 42 gives 4, 47 gives 5, 130 gives 10 and -20 gives
    // 0.
    const int v = static_cast<int>(std::lround(percent * 0.1));
    return v < 0 ? 0 : v > 10 ? 10 : v;
}

WString FormatCallTime(uint32_t elapsedMs) {
    const uint32_t seconds = elapsedMs / 1000;
    // Minutes do not roll over into hours: 125000 ms gives 2 and 5, 3725000 ms gives 62 and 5.
    return TwoDigitText(elapsedMs / 60000) + u":" + TwoDigitText(seconds % 60);
}

// ---- view ----

namespace {

// A call (or its end) switches the device on when it is idle or asleep.
void SwitchDeviceOn() {
    WString state;
    // A state that cannot be read counts as not on, so the request is made then too.
    if (!plat::device::GetSystemPowerState(state) || state != u"on") plat::device::SetSystemPowerState(u"on");
}

}  // namespace

CCallProgresView::CCallProgresView(ICallViewHost& host) : host_(host) {}

CCallProgresView::~CCallProgresView() = default;

WString CCallProgresView::Text(uint32_t id) const { return host_.Skin()->GetString(id, true); }

bool CCallProgresView::CreateView() {
    if (!CreateFrame(Text(623))) return false;
    if (CreateMenuBar(hwnd_, kBar)) {
        const wnd::WORD flags = wnd::SHMBOF_NODEFAULT | wnd::SHMBOF_NOTIFY;
        // Makes Back and Talk arrive here as WM_HOTKEY in place of their default action; OnHotKey
        // handles them.
        wnd::SendMessage(menuBar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TBACK, wnd::MAKELPARAM(flags, flags));
        wnd::SendMessage(menuBar, wnd::SHCMBM_OVERRIDEKEY, wnd::VK_TTALK, wnd::MAKELPARAM(flags, flags));
    }
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    picture = std::make_unique<ui::CIconAnimation>();
    picture->timerInterval = 500;
    picture->transparentColour = kPictureTransparent;
    if (!picture->Create(host_.Skin()->GetServiceImage(1, false), hwnd_, m.callPicture)) return false;
    if (CCommonStorage* storage = host_.Storage()) {
        ringSoundPath = storage->ringSoundPath;
        endSoundPath = storage->callEndSoundPath;
    }
    // A scale of zero or less would collapse the cells, leaving nothing to see or tap.
    volumeBar.scale = m.scale > 0 ? m.scale : 1.0;
    volumeBar.Layout(m.workArea, m.tabStrip.top);
    wnd::ShowWindow(hwnd_, wnd::SW_HIDE);
    return true;
}

void CCallProgresView::SetLeftKey(uint32_t textId) { ui::SetSoftKeyText(menuBar, kCmdLeft, Text(textId)); }

WString CCallProgresView::LeftKeyText() const {
    wnd::TBBUTTONINFO info;
    info.dwMask = wnd::TBIF_TEXT;
    wnd::SendMessage(menuBar, wnd::TB_GETBUTTONINFO, kCmdLeft, reinterpret_cast<wnd::LPARAM>(&info));
    return info.text;
}

void CCallProgresView::PlaySound(const WString& path, bool loop) {
    // An empty path means that no sound is configured.
    if (!path.empty()) host_.PlayCallSound(path, loop);
}

void CCallProgresView::StopSound() { host_.StopCallSound(); }

void CCallProgresView::SetVolume(int percent) { SetSpeakerVolume(host_.Engine(), percent); }

void CCallProgresView::ShowVolume(int percent) {
    const int value = CVolumeBar::ValueForPercent(percent);
    // The elapsed timer polls the volume, so an unchanged bar is not redrawn. A disabled bar goes
    // on even when its value is the same.
    if (value == volumeBar.value && volumeBar.enabled) return;
    volumeBar.value = value;
    volumeBar.enabled = true;
    RedrawBar();
}

void CCallProgresView::RedrawBar() {
    if (hwnd_) wnd::InvalidateRect(hwnd_, nullptr, true);
}

// The part every call start shares.
void CCallProgresView::StartCall() {
    // The previous call may still be showing its end. It is finished first, because the lines
    // below overwrite the saved volume and vibrate state; without this, the full volume set for
    // the end sound would be saved as the one to restore.
    if (endedTimer_) FinishEnded();
    SwitchDeviceOn();
    // The device stays awake until the call's end has been shown.
    if (!callCounted) {
        if (CDevicePowerManager* power = host_.PowerManager()) power->RaiseKeepAwake();
        // Raised once however often StartCall runs before the end, to match the single
        // LowerKeepAwake in FinishEnded.
        callCounted = true;
    }
    hangUpRequested = false;
    // Read before the callers change the volume; FinishEnded switches vibrate back on from this
    // flag.
    restoreVibrate = IsPocketPC() && IsVibrateMode();
    IMessagingEngine* engine = host_.Engine();
    // Two levels are kept apart: volumeBeforeCall is given back to the engine afterwards, while
    // volume is the user's level for calls and is stored in the settings.
    volumeBeforeCall = engine ? engine->GetVolume() : 0;
    volume = host_.Settings() ? host_.Settings()->speakerVolume : 20;
    if (picture) picture->SetImage(host_.Skin()->GetServiceImage(serviceKind, false));
}

void CCallProgresView::ShowIncomingCall(const WString& number) {
    VERIFY_GUI_THREAD();
    // Up and Down must not change the level while the phone rings; connecting or ending releases
    // them.
    volumeKeysLocked = true;
    // Must come before SetVolume below, since it reads the engine's volume to restore later.
    StartCall();
    silent = IsSoundSilent();
    volumeBar.enabled = false;
    // Rings at full volume without touching the member volume, which ShowCallConnected applies
    // once the call is taken. A silent device is neither turned up nor made to ring.
    if (!silent) SetVolume(100);
    ringing = true;
    SetLeftKey(res::kTextAccept);
    ui::SetSoftKeyText(menuBar, kCmdHangUp, Text(res::kTextHangUp));
    nameText = GetContactDisplayName(*host_.Storage(), *host_.Settings(), serviceKind, number);
    statusText = Text(res::kTextRinging);
    elapsedText.clear();
    connected = false;
    if (!silent) PlaySound(ringSoundPath, true);
    RedrawBar();
}

void CCallProgresView::ShowOutgoingCall(const WString& number) {
    VERIFY_GUI_THREAD();
    StartCall();
    ringing = false;
    volumeKeysLocked = false;
    // There is no ring to play here, so the user's call level applies from the start.
    SetVolume(volume);
    volumeBar.value = CVolumeBar::ValueForPercent(volume);
    volumeBar.enabled = true;
    SetLeftKey(res::kText610);
    ui::SetSoftKeyText(menuBar, kCmdHangUp, Text(res::kTextHangUp));
    nameText = GetContactDisplayName(*host_.Storage(), *host_.Settings(), serviceKind, number);
    statusText = Text(res::kTextDialing);
    elapsedText.clear();
    connected = false;
    RedrawBar();
}

void CCallProgresView::ShowCallConnected() {
    VERIFY_GUI_THREAD();
    StopSound();
    ringing = false;
    // Brings the speaker down from the ring's full volume to the user's level.
    SetVolume(volume);
    volumeBar.value = CVolumeBar::ValueForPercent(volume);
    volumeBar.enabled = true;
    volumeKeysLocked = false;
    statusText = Text(res::kTextCallInProgress);
    wnd::SetTimer(hwnd_, kElapsedTimer, kElapsedMs);
    elapsedTimer_ = true;
    // Time counts from the connection, not from the ringing or dialling before it.
    startTick = plat::GetTickCount();
    shownSeconds = 0;
    connected = true;
    // An empty text makes the next timer tick write the time even though the second is still 0.
    elapsedText.clear();
    RedrawBar();
}

void CCallProgresView::ShowCallEnded() {
    VERIFY_GUI_THREAD();
    ringing = false;
    volumeKeysLocked = false;
    volumeBar.enabled = false;
    silent = IsSoundSilent();
    // Only the engine gets the 100; the member volume stays as the user left it, and that is what
    // FinishEnded stores.
    if (!silent) SetVolume(100);
    ShowEnded();
    if (!silent) PlaySound(endSoundPath, false);
    // "Call ended" stays for a while; the GUI thread goes on serving meanwhile.
    wnd::SetTimer(hwnd_, kEndedTimer, kEndedDisplayMs);
    // While this is set, SetAudioRoute leaves the left key alone and a new call finishes this one
    // first.
    endedTimer_ = true;
}

void CCallProgresView::FinishEnded() {
    // Reached from the timer and from StartCall; whichever comes second finds the flag clear, so
    // nothing is restored or lowered twice.
    if (!endedTimer_) return;
    wnd::KillTimer(hwnd_, kEndedTimer);
    endedTimer_ = false;
    // Undoes both the call level and the full volume of the end sound.
    SetVolume(volumeBeforeCall);
    if (CSettings* settings = host_.Settings()) {
        settings->speakerVolume = volume;
        if (settings->SettingsKey().IsOpen()) {
            // Not kept, the volume is the stored one again at the next start.
            (void)(settings->SettingsKey().SetDWORD(u"SpeakVolume", static_cast<uint32_t>(volume)) &&
                   settings->SettingsKey().Flush());
        }
    }
    // Comes after the volume, so that vibrate mode is the last sound setting made.
    if (restoreVibrate) SetVibrateMode();
    if (callCounted) {
        if (CDevicePowerManager* power = host_.PowerManager()) power->LowerKeepAwake();
        callCounted = false;
    }
    RelockKeypad();
    if (picture) picture->SetImage(nullptr);
    nameText.clear();
    statusText.clear();
    elapsedText.clear();
    connected = false;
    RedrawBar();
    // Last, so that whatever the host does in it finds the old call's texts, flags and keep-awake
    // count already cleared.
    host_.OnCallEndShown();
}

// Can run twice for one call, from HangUp and then from ShowCallEnded, so each step here bears
// repeating. It starts no timer: only ShowCallEnded begins the countdown to FinishEnded.
void CCallProgresView::ShowEnded() {
    SwitchDeviceOn();
    statusText = Text(res::kTextCallEnded);
    if (picture) picture->SetImage(host_.Skin()->GetServiceImage(serviceKind, true));
    if (elapsedTimer_) wnd::KillTimer(hwnd_, kElapsedTimer);
    elapsedTimer_ = false;
    SetLeftKey(res::kText610);
    // Paints before returning, so the end is visible before the caller goes on to the end sound.
    wnd::RedrawWindow(hwnd_, nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_ERASE | wnd::RDW_UPDATENOW);
}

void CCallProgresView::SetAudioRoute(int offered) {
    // In the same order as kRouteDevices: device 1 has index 1 and so gets text 806.
    static constexpr uint32_t kRouteTexts[] = {807, 806, 852, 853};
    // Remembered even when the label must not change now, because OnCommand uses it once ringing
    // is over.
    offeredRoute = RouteIndex(offered);
    if (ringing || endedTimer_) return;  // the left key answers, or the call is over
    SetLeftKey(offeredRoute == kRouteNone ? res::kText610 : kRouteTexts[offeredRoute]);
}

void CCallProgresView::SetCurrentRoute(int inUse) {
    const int index = RouteIndex(inUse);
    // An unknown device leaves the last known route in place.
    if (index != kRouteNone) currentRoute = index;
}

void CCallProgresView::HangUp() {
    // Set before the check, so the wish is recorded even when the engine has no active call;
    // StartCall clears it.
    hangUpRequested = true;
    IMessagingEngine* engine = host_.Engine();
    if (!engine || !engine->HasActiveCall()) return;
    host_.MarkCurrentCallHandled();  // a call refused while it rings is not a missed one
    StopSound();
    engine->Hangup();
    ShowEnded();
}

void CCallProgresView::Answer() {
    if (!ringing) return;
    // Cleared first, so a second key or tap on the menu cannot answer the same call again.
    ringing = false;
    SetLeftKey(res::kText610);
    ui::SetSoftKeyText(menuBar, kCmdHangUp, Text(res::kTextHangUp));
    StopSound();
    // The user takes the call: the keypad may open for it, and closes again when it ends. A phone
    // call on the line gives way.
    UnlockKeypad();
    if (IGSMManager* cellular = host_.Cellular(); cellular && cellular->IsCallActive()) {
        host_.MarkCurrentCallHandled();
        cellular->DropCalls();
    }
    if (IMessagingEngine* engine = host_.Engine()) engine->Answer();
}

void CCallProgresView::UnlockKeypad() {
    // The flag is set only when this view did the unlocking, so RelockKeypad leaves alone a keypad
    // that was already open.
    if (!IsDeviceLocked() || unlockedKeypad_) return;
    UnlockDeviceKeys();
    unlockedKeypad_ = true;
}

void CCallProgresView::RelockKeypad() {
    if (!unlockedKeypad_) return;
    unlockedKeypad_ = false;
    // Someone may have locked the keys during the call; then there is nothing left to lock.
    if (AreDeviceKeysUnlocked()) LockDeviceKeys();
}

void CCallProgresView::OnShow(bool, bool) {
    // Forces the next elapsed tick to write the time at once instead of waiting for the second to
    // change.
    elapsedText.clear();
    IMessagingEngine* engine = host_.Engine();
    // Between calls the engine takes this view's level, and the bar then shows what the engine
    // reports back.
    if (engine && !engine->HasActiveCall()) {
        SetVolume(volume);
        volumeBar.value = CVolumeBar::ValueForPercent(engine->GetVolume());
    }
    // A call that rings does not open the keypad: only the user's answer does.
    if (!ringing && engine && engine->HasActiveCall()) UnlockKeypad();
    // During a phone call the phone's own call screen stays on top.
    IGSMManager* cellular = host_.Cellular();
    if (cellular && cellular->IsCallActive()) {
        // The window in front is remembered for OnHide and put back on top, unless it is this
        // view's own frame.
        savedForeground_ = wnd::GetForegroundWindow();
        if (savedForeground_ && savedForeground_ != frameWindow) wnd::SetForegroundWindow(savedForeground_);
    }
}

void CCallProgresView::OnHide() {
    // The remembered window may have closed in the meantime.
    if (savedForeground_ && wnd::IsWindow(savedForeground_)) wnd::SetForegroundWindow(savedForeground_);
    savedForeground_ = nullptr;
}

void CCallProgresView::OnHotKey(wnd::LPARAM lParam) {
    // WM_HOTKEY carries the key in the high word and the modifiers in the low word; MOD_KEYUP
    // marks a release.
    const wnd::UINT vk = wnd::HIWORD(lParam);
    const bool released = (wnd::LOWORD(lParam) & wnd::MOD_KEYUP) != 0;
    if (vk == wnd::VK_TBACK) {
        // The home screen comes up; the call goes on.
        if (!released) return;
        wnd::keybd_event(wnd::VK_LWIN, 0, 0, 0);
        // The release must follow, or the system would go on treating the Windows key as held
        // down.
        wnd::keybd_event(wnd::VK_LWIN, 0, wnd::KEYEVENTF_KEYUP, 0);
        return;
    }
    if (vk != wnd::VK_TTALK || !host_.ViewCore()) return;
    // A Pocket PC answers on the press, other devices only on the release. The release after an
    // answering press does nothing, because Answer has cleared ringing.
    if ((host_.ViewCore()->isPocketPC || released) && ringing) Answer();
}

void CCallProgresView::OnRelayout() {
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    if (picture && picture->Handle()) {
        const wnd::RECT& r = m.callPicture;
        wnd::MoveWindow(picture->Handle(), r.left, r.top, r.Width(), r.Height(), true);
    }
    // Painting and HitTest share these cells, so taps keep matching the picture after a change of
    // layout.
    volumeBar.Layout(m.workArea, m.tabStrip.top);
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

int CCallProgresView::OnKey(wnd::UINT key, bool keyDown) {
    // Press and release are both consumed, even when nothing rings, so half a key stroke never
    // travels on alone.
    if (key == wnd::VK_F3) {
        if (keyDown && ringing) Answer();
        return 1;
    }
    if (key == wnd::VK_F4) {
        // Acts on the release, unlike F3 above, which answers on the press.
        if (!keyDown) {
            HangUp();
            host_.BringCurrentViewForwardLater();
        }
        return 1;
    }
    // Left and Right move along the tab bar; Right also counts the missed calls as seen.
    if (key == wnd::VK_LEFT || key == wnd::VK_RIGHT) {
        // One step per press; the release is swallowed.
        if (!keyDown) return 1;
        host_.SelectNeighbourTab(key == wnd::VK_RIGHT);
        if (key == wnd::VK_RIGHT) host_.SeeMissedCalls();
        return 1;
    }
    return 0;
}

void CCallProgresView::OnCommand(wnd::UINT id) {
    if (id == kCmdHangUp) {
        HangUp();
    } else if (id == kCmdLeft) {
        // One key with two meanings: it answers while ringing, and otherwise switches to the
        // offered route. With offeredRoute 0 the engine gets device 8; with kRouteNone nothing
        // happens.
        if (ringing)
            Answer();
        else if (offeredRoute != kRouteNone && host_.Engine())
            host_.Engine()->SetCurrentOutputDevice(static_cast<TOutputDevice>(kRouteDevices[offeredRoute]));
    }
}

void CCallProgresView::OnElapsedTimer() {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 gives
    // 512 ms.
    const uint32_t elapsed = plat::GetTickCount() - startTick;
    // Several ticks fall within one second, and only the one that changes the text repaints.
    if (elapsed / 1000 != shownSeconds || elapsedText.empty()) {
        shownSeconds = elapsed / 1000;
        elapsedText = FormatCallTime(elapsed);
        wnd::InvalidateRect(hwnd_, nullptr, true);
    }
    if (IMessagingEngine* engine = host_.Engine()) {
        const int now = engine->GetVolume();
        // Picks up a level changed outside this view, so that the bar and the value stored at the
        // end follow it.
        if (now != volume) {
            volume = now;
            ShowVolume(volume);
        }
    }
}

void CCallProgresView::OnTap(int x, int y) {
    const int cell = volumeBar.HitTest(x, y);
    // A hidden bar keeps its cells, so a tap on its place must be ignored here.
    if (cell < 0 || !volumeBar.enabled) return;
    // The reverse of ValueForPercent: cell 7 asks for 70 percent, cell 0 for silence.
    volume = cell * 100 / 10;
    SetVolume(volume);
    volumeBar.value = cell;
    RedrawBar();
}

void CCallProgresView::Paint() {
    wnd::PAINTSTRUCT ps;
    const wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    const ui::CLayoutMetrics& m = host_.ViewCore()->metrics;
    wnd::SetBkMode(dc, wnd::TRANSPARENT);
    const wnd::UINT centred = wnd::DT_CENTER | wnd::DT_VCENTER | wnd::DT_SINGLELINE;

    // The connection list: the current kind in black with a green bullet, the others grey.
    const int kind = host_.Storage() ? host_.Storage()->connectionKind : 0;
    // Kinds 3 to 7 are WiFi and 8 is WiMAX; anything else, including the 0 used without storage,
    // counts as cellular.
    const uint32_t current = kind >= 3 && kind <= 7 ? res::kTextWiFi : kind == 8 ? res::kTextWiMAX : res::kTextCell;
    std::vector<uint32_t> labels;
    // The current kind is listed even when its hardware is not reported, so one row is always
    // marked.
    if (current == res::kTextCell || IsPhoneRadioPresent()) labels.push_back(res::kTextCell);
    labels.push_back(res::kTextWiFi);
    if (current == res::kTextWiMAX || IsWiMAXManagerPresent()) labels.push_back(res::kTextWiMAX);
    const wnd::RECT& r = m.callSmallIcon;
    const int step = static_cast<int>(m.callRowUnit * 1.2);
    const int d = step / 2;
    wnd::SelectObject(dc, m.fonts[6].font);
    for (size_t n = 0; n < labels.size(); ++n) {
        const int top = r.top + static_cast<int>(n) * step;
        wnd::RECT text{r.left + 2 * d, top, r.left + 2 * d + 2 * r.Width(), top + step};
        const bool isCurrent = labels[n] == current;
        wnd::SetTextColor(dc, isCurrent ? 0x000000 : 0x808080);
        wnd::DrawText(dc, Text(labels[n]), &text, wnd::DT_LEFT | wnd::DT_TOP | wnd::DT_SINGLELINE);
        if (isCurrent) {
            // Centres the bullet in the lower two thirds of the row: with a step of 24 the bullet
            // is 12 high and starts 8 + 2 = 10 below the row's top.
            const int c = top + step / 3 + (2 * step / 3 - d) / 2;
            const wnd::HBRUSH green = wnd::CreateSolidBrush(0x00FF00);
            const wnd::HGDIOBJ old = wnd::SelectObject(dc, green);
            wnd::Ellipse(dc, r.left, c, r.left + d, c + d);
            // The brush must leave the device context before it can be deleted.
            wnd::SelectObject(dc, old);
            wnd::DeleteObject(green);
        }
    }
    wnd::SetTextColor(dc, 0x000000);
    wnd::RECT name = m.callNameLine;
    wnd::SelectObject(dc, m.fonts[7].font);
    // At least one character: a negative count would turn into a huge size_t and cut nothing.
    wnd::DrawText(dc, TruncateWithEllipsis(nameText, static_cast<size_t>(std::max(m.charsPerLine, 1))), &name, centred);
    wnd::RECT status = m.callStatusLine;
    wnd::SelectObject(dc, m.fonts[5].font);
    wnd::DrawText(dc, statusText, &status, centred);
    wnd::RECT bottom = m.callBottomLine;
    wnd::SetBkMode(dc, wnd::OPAQUE);
    wnd::SetBkColor(dc, 0xFFFFFF);
    wnd::SelectObject(dc, m.fonts[7].font);
    wnd::DrawText(dc, elapsedText, &bottom, centred);
    volumeBar.Paint(dc);
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT CCallProgresView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_PAINT: Paint(); return 0;
    // A looping ring would otherwise outlive the window.
    case wnd::WM_DESTROY: StopSound(); break;
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    case wnd::WM_COMMAND: OnCommand(static_cast<wnd::UINT>(wParam & 0xFFFF)); return 0;
    case wnd::WM_HOTKEY: OnHotKey(lParam); return 0;
    case wnd::WM_LBUTTONDOWN: OnTap(wnd::GET_X_LPARAM(lParam), wnd::GET_Y_LPARAM(lParam)); return 0;
    case wnd::WM_TIMER:
        if (wParam == kElapsedTimer)
            OnElapsedTimer();
        else if (wParam == kEndedTimer)
            FinishEnded();
        return 0;
    case wnd::WM_KEYDOWN:
        // While the keys are locked, or without an engine, they go on to the base class.
        if ((wParam == wnd::VK_UP || wParam == wnd::VK_DOWN) && !volumeKeysLocked && host_.Engine()) {
            // One press is 10 percent and one cell: from 50, Up asks for 60 and Down for 40. The
            // bar moves from its own value and stops at 0 and 10.
            volume = host_.Engine()->GetVolume() + (wParam == wnd::VK_UP ? 10 : -10);
            SetVolume(volume);
            volumeBar.value = std::clamp(volumeBar.value + (wParam == wnd::VK_UP ? 1 : -1), 0, 10);
            RedrawBar();
            return 0;
        }
        break;
    default: break;
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
