/*
 * Shows add-on text in child edit windows, follows one file transfer in such a window, and asks a
 * question in a message box whose answer becomes a command. Create builds the edit and sets
 * created; scrolling, keys, focus and Hide do nothing before that. A tap on the edit is posted to
 * the GUI thread and comes back in Run, which activates the control or shows its menu. The
 * transfer control reuses that behaviour and writes its text from the provider records that reach
 * OnData. The dialog control blocks inside Create until the user answers, with alive_ telling it
 * whether it was destroyed meanwhile.
 */
#include "addons/controls/text_controls.h"

#include <string>

#include "addon_model/clone.h"
#include "foundation/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "ui/layout_metrics.h"
#include "ui/resource_manager.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr wnd::DWORD kReadOnlyStyle = 0x40200804, kEditableStyle = 0x40A10004;
constexpr wnd::DWORD kTransferEditable = 0x50810004, kTransferReadOnly = 0x50000804;
constexpr uint32_t kStrPaused = 894, kStrCancelled = 895, kStrFailed = 896, kStrDone = 897, kStrResumed = 904,
                   kStrFile = 905;

// May be null, so callers test it before they use the skin, the metrics or the main window.
ui::CViewCore* Core() { return ui::CViewCore::Instance(); }

WString String(uint32_t id) { return Core() ? Core()->skin.GetString(id, true) : WString(); }

// The type tag alone decides the cast, so it must agree with the real class of the model. Types
// without a text parameter give null.
const MediaChannelParameter* FirstParameter(const MediaChannelControl* model) {
    switch (model->type) {
    case kControlText:
    case kControlText1: return static_cast<const MediaChannelControlText*>(model)->parameters[0];
    case kControlFileOpenDlg: return static_cast<const MediaChannelControlFileOpenDlg*>(model)->parameters[0];
    case kControlProgressBar: return static_cast<const MediaChannelControlProgressBar*>(model)->parameters[0];
    case kControlAudio: return static_cast<const MediaChannelControlAudio*>(model)->parameter;
    default: return nullptr;
    }
}

// Puts a CR before each LF, because a Windows edit control breaks lines at CR LF: "a\nb" becomes
// "a\r\nb". It expects bare LFs; a CR already in the text is kept as well.
WString WithCrLf(const WString& text) {
    WString out;
    for (char16_t c : text) {
        if (c == u'\n') out += u'\r';
        out += c;
    }
    return out;
}

// Without a core this is null, which WM_SETFONT takes as the system font.
wnd::HFONT TextFont() { return Core() ? Core()->metrics.GetLargerFont().font : nullptr; }

}  // namespace

CMediaTextViewControl::CMediaTextViewControl(const TCreationParameters& parameters, bool readOnlyIn)
    : CMediaBaseControl(parameters), readOnly(readOnlyIn) {}

CMediaTextViewControl::~CMediaTextViewControl() {
    // The window may already be gone, for instance together with its parent, so IsWindow is asked
    // before it is destroyed.
    if (created && edit && wnd::IsWindow(edit->Handle())) wnd::DestroyWindow(edit->Handle());
    delete edit;
}

// Takes over only type, name and disposition; the parameters and commands of the current model
// stay as they are.
void CMediaTextViewControl::AssignModel(const MediaChannelControl& other) {
    if (&other == model) return;
    model->type = other.type;
    model->name = other.name;
    model->disposition = other.disposition;
}

// dy is an offset from the laid-out position, not from the last one, since y is left unchanged:
// with y = 100, calls with -30 and then -50 put the window at 70 and then at 50.
void CMediaTextViewControl::Scroll(int dy) {
    if (!created || !EditWindow()) return;
    wnd::MoveWindow(EditWindow(), x, y + dy, width, height, true);
    wnd::SendMessage(EditWindow(), wnd::WM_SETFONT, reinterpret_cast<wnd::WPARAM>(TextFont()), 1);
    UpdateScrollBar();
}

void CMediaTextViewControl::Reparent() {
    if (EditWindow() && host) wnd::SetParent(EditWindow(), host->GetHostWindow());
}

// Only gaining the focus is acted on, and a hidden edit is never given it.
void CMediaTextViewControl::SetFocus(bool on) {
    if (EditWindow() && created && on && wnd::IsWindowVisible(EditWindow())) wnd::SetFocus(EditWindow());
}

// Returns true when the key was used here. A read-only text scrolls; in an editable one the caret
// is placed by hand from the window's text and selection.
bool CMediaTextViewControl::HandleKey(wnd::UINT vk) {
    if (!created || !EditWindow()) return false;
    wnd::HWND e = EditWindow();
    if (readOnly) {
        if (vk == wnd::VK_UP || vk == wnd::VK_DOWN)
            return wnd::SendMessage(e, wnd::WM_VSCROLL, vk == wnd::VK_UP ? wnd::SB_PAGEUP : wnd::SB_PAGEDOWN) != 0;
        return false;
    }
    // EM_GETSEL fills both values with character positions, which serve below as indexes into
    // text. They are equal when nothing is selected.
    wnd::DWORD start = 0, end = 0;
    wnd::SendMessage(e, wnd::EM_GETSEL, reinterpret_cast<wnd::WPARAM>(&start), reinterpret_cast<wnd::LPARAM>(&end));
    const WString text = wnd::GetWindowText(e);
    auto moveTo = [&](size_t pos) {
        // Equal start and end drop any selection and leave just the caret there.
        wnd::SendMessage(e, wnd::EM_SETSEL, pos, wnd::LPARAM(pos));
        wnd::SendMessage(e, wnd::EM_SCROLLCARET);
        return true;
    };
    // Lines of the text as the edit keeps them (separated by CR LF or LF).
    auto lineStart = [&](size_t pos) {
        // Walks back until the character before p is an LF, so the result is the first position of
        // the line, or 0 on the first line.
        size_t p = pos;
        while (p > 0 && text[p - 1] != u'\n') --p;
        return p;
    };
    auto lineEnd = [&](size_t pos) {
        size_t p = pos;
        while (p < text.size() && text[p] != u'\r' && text[p] != u'\n') ++p;
        return p;
    };
    switch (vk) {
    // Left goes on from the start of a selection and Right from its end. At either end of the text
    // the key is reported as unused.
    case wnd::VK_LEFT: return start >= 1 && moveTo(start - 1);
    case wnd::VK_RIGHT: return end < text.size() && moveTo(end + 1);
    case wnd::VK_UP: {
        wnd::SetFocus(e);
        const size_t ls = lineStart(start);
        if (ls == 0) return false;
        // ls - 1 is the LF that ends the previous line, so lineStart from there finds that line's
        // beginning. In "abcdef\r\nxy" with the caret at 10, ls is 8, the column is 2 and the
        // caret moves to 2.
        const size_t previousStart = lineStart(ls - 1);
        const size_t column = start - ls;
        const size_t previousLength = lineEnd(previousStart) - previousStart;
        return moveTo(previousStart + std::min(column, previousLength));
    }
    case wnd::VK_DOWN: {
        const size_t le = lineEnd(start);
        if (le >= text.size()) return false;  // the last line
        // Steps over CR LF as two characters and over a lone LF as one. In "abcdef\r\nxy" with the
        // caret at 5, le is 6 and nextStart 8; column 5 would give 13, so the caret stops at the
        // line's end, 10.
        const size_t nextStart = le + (text[le] == u'\r' && le + 1 < text.size() && text[le + 1] == u'\n' ? 2 : 1);
        const size_t column = start - lineStart(start);
        return moveTo(std::min(nextStart + column, lineEnd(nextStart)));
    }
    default: return false;
    }
}

// Replaces the selection, or inserts at the caret if there is none. The 1 makes the edit able to
// undo it.
bool CMediaTextViewControl::HandleChar(WChar ch) {
    if (!created || readOnly || !EditWindow()) return false;
    const WChar text[2] = {ch, 0};
    wnd::SendMessage(EditWindow(), wnd::EM_REPLACESEL, 1, reinterpret_cast<wnd::LPARAM>(text));
    return true;
}

// An enabled control can be active when it has commands or can be edited. Failing that, a
// read-only text still qualifies, even when disabled, if it is too long for its window, so that
// the user can scroll it.
bool CMediaTextViewControl::CanBeActive() {
    if (!created) return false;
    MediaChannelCommandList commands;
    GetCommands(commands);
    if (enabled && (!commands.empty() || !readOnly)) return true;
    if (!readOnly || !EditWindow()) return false;
    wnd::SCROLLINFO si;
    si.fMask = wnd::SIF_RANGE | wnd::SIF_PAGE;
    if (!wnd::GetScrollInfo(EditWindow(), wnd::SB_VERT, &si)) return false;
    // With a range of 0 to 19 there are 20 lines: a page of 10 leaves something to scroll, a page
    // of 20 does not.
    return int(si.nPage) < si.nMin + si.nMax + 1;
}

// Destroys the window but keeps the control, so Create can build the edit again. State is cleared
// before the handler is told, and a second call returns at once without telling it twice. Taps
// still waiting no longer match a window and are dropped by Run.
void CMediaTextViewControl::Hide() {
    if (!created) return;
    if (EditWindow()) wnd::DestroyWindow(EditWindow());
    delete edit;
    edit = nullptr;
    created = false;
    if (host && host->GetHostWindow()) wnd::SetFocus(host->GetHostWindow());
    if (host && host->GetEventHandler()) host->GetEventHandler()->SetControlVisible(uint16_t(channel), Name(), false);
}

void CMediaTextViewControl::GetCommands(MediaChannelCommandList& out) {
    // Appends to out without clearing it; a model with no command list adds nothing.
    if (MediaChannelCommandList* commands = model->GetCommands())
        out.insert(out.end(), commands->begin(), commands->end());
}

WString CMediaTextViewControl::GetText() const {
    // Read on the GUI thread, which creates and destroys the edit window.
    VERIFY_GUI_THREAD();
    return created && EditWindow() ? wnd::GetWindowText(EditWindow()) : WString();
}

void CMediaTextViewControl::UpdateScrollBar() {
    if (!readOnly || !EditWindow()) return;
    wnd::HWND e = EditWindow();
    wnd::SCROLLINFO si;
    si.fMask = wnd::SIF_RANGE | wnd::SIF_PAGE;
    const bool ok = wnd::GetScrollInfo(e, wnd::SB_VERT, &si);
    const wnd::LONG style = wnd::GetWindowLong(e, wnd::GWL_STYLE);
    // The same test as in CanBeActive, except that a failed query counts as needing the bar.
    const bool needed = !ok || int(si.nPage) <= si.nMin + si.nMax;
    wnd::SetWindowLong(e, wnd::GWL_STYLE,
                       needed ? (style | wnd::LONG(wnd::WS_VSCROLL)) : (style & ~wnd::LONG(wnd::WS_VSCROLL)));
    // Windows caches frame styles, so the changed scroll bar style takes effect only after this
    // call.
    wnd::SetWindowPos(e, nullptr, 0, 0, 0, 0, 0x27);
}

// When the edit cannot be created, edit goes back to null and created stays false, which turns the
// other methods into no-ops.
void CMediaTextViewControl::Create() {
    if (!host || !host->GetHostWindow()) return;
    edit = new CMCEdit(this);
    if (!edit->CreateEdit(host->GetHostWindow(), wnd::RECT{x, y, x + width, y + height},
                          readOnly ? kReadOnlyStyle : kEditableStyle)) {
        delete edit;
        edit = nullptr;
        return;
    }
    // Font and text come before UpdateScrollBar because the scroll range depends on both. The
    // window is shown last, when it is complete.
    wnd::SendMessage(EditWindow(), wnd::WM_SETFONT, reinterpret_cast<wnd::WPARAM>(TextFont()), 1);
    wnd::SetWindowText(EditWindow(), WithCrLf(ResolveText(FirstParameter(model))));
    wnd::SetWindowPos(EditWindow(), wnd::HWND_TOP, 0, 0, 0, 0, wnd::SWP_NOMOVE | wnd::SWP_NOSIZE);
    UpdateScrollBar();
    wnd::ShowWindow(EditWindow(), wnd::SW_SHOW);
    created = true;
}

void CMediaTextViewControl::PostTap(wnd::UINT msg) {
    // The window handle travels in lParam so that Run can tell whether the tapped edit is still
    // the current one.
    ui::CGuiThread::Post(this, alive_, msg, 0, reinterpret_cast<wnd::LPARAM>(EditWindow()));
}

void CMediaTextViewControl::OnTap(wnd::HWND) { PostTap(wnd::WM_LBUTTONDOWN); }

void CMediaTextViewControl::OnActivate(wnd::HWND) { PostTap(wnd::WM_LBUTTONDBLCLK); }

void CMediaTextViewControl::Run(wnd::UINT msg, wnd::WPARAM, wnd::LPARAM lParam) {
    // Drops a tap whose edit has since been hidden or replaced. The second test is needed because
    // two null handles would compare equal.
    if (reinterpret_cast<wnd::HWND>(lParam) != EditWindow() || !EditWindow()) return;
    wnd::SetFocus(EditWindow());
    if (channel == 0 || !host || !host->GetEventHandler()) return;
    IMediaChannelEventHandler* handler = host->GetEventHandler();
    // The first tap activates the control and a tap on the active one opens its menu. A double
    // click opens the menu either way.
    if (msg == wnd::WM_LBUTTONDOWN) {
        if (host->GetActiveControl() == this)
            handler->ShowControlMenuFor(uint16_t(channel), Name());
        else
            handler->ActivateControl(uint16_t(channel), Name());
    } else if (msg == wnd::WM_LBUTTONDBLCLK) {
        handler->ShowControlMenuFor(uint16_t(channel), Name());
    }
}

// Starts with an empty edit; the text appears with the first record that OnData handles.
void CMediaFTransferTextControl::Create() {
    if (!host || !host->GetHostWindow()) return;
    edit = new CMCEdit(this);
    if (!edit->CreateEdit(host->GetHostWindow(), wnd::RECT{x, y, x + width, y + height},
                          readOnly ? kTransferReadOnly : kTransferEditable)) {
        delete edit;
        edit = nullptr;
        return;
    }
    if (Core())
        wnd::SendMessage(EditWindow(), wnd::WM_SETFONT, reinterpret_cast<wnd::WPARAM>(Core()->metrics.fonts[1].font),
                         1);
    created = true;  // so it scrolls, hides and takes the focus like the text control
}

CMediaFTransferTextControl::~CMediaFTransferTextControl() {
    // The provider holds plain pointers to its consumers, so a control left on its list would be
    // called after its destruction. The provider must outlive the subscription.
    if (provider_) provider_->RemoveConsumer(this);
}

// Leaves the earlier provider first, so the control listens to one at a time. The ids are set
// before AddConsumer, ready for the first record.
void CMediaFTransferTextControl::Subscribe(addons::CBaseProvider& provider, uint32_t id) {
    if (provider_) provider_->RemoveConsumer(this);
    transferId = id;
    filter_ = id;
    provider_ = &provider;
    provider.AddConsumer(this);
}

void CMediaFTransferTextControl::OnData(const addons::BaseProviderData& record) {
    // The provider id must be checked before the cast below, which relies on it. Records that
    // arrive while there is no edit are dropped and do not update status.
    if (!edit || record.providerId != addons::kProviderFileTransfer) return;
    const auto& data = static_cast<const addons::BaseFileTransferData&>(record);
    // Filter 0 means every record: a transfer numbered 0 still shows only its own.
    if (provider_ && data.transferId != transferId) return;
    // Asks for direction and name only while direction is empty. A direction other than 0 or 1
    // leaves it empty, so a later new-transfer record asks again.
    if (direction.empty() && data.kind == addons::BaseFileTransferData::kNewTransfer && lookUpTransfer) {
        int dir = -1;
        WString name;
        if (lookUpTransfer(transferId, &dir, &name)) {
            direction = dir == 0 ? u"Receiving" : dir == 1 ? u"Sending" : u"";
            fileName = name;
        }
    }
    auto percent = [&](int p) {
        // Decimal digits are ASCII, so widening them one by one is enough: 42 gives "42% "
        // followed by the done string.
        const std::string n = std::to_string(p);
        return WString(n.begin(), n.end()) + u"% " + String(kStrDone);
    };
    switch (data.kind) {
    case addons::BaseFileTransferData::kNewTransfer: status = percent(0); break;
    case addons::BaseFileTransferData::kProgress: status = percent(int(data.value)); break;
    case addons::BaseFileTransferData::kStatus: {
        // Indexed by the status value, so the order matters: 0 gives the paused string and 2 the
        // done string. A value of 5 or more leaves status as it was.
        static constexpr uint32_t kByStatus[] = {kStrPaused, kStrResumed, kStrDone, kStrCancelled, kStrFailed};
        if (data.value < 5) status = String(kByStatus[data.value]);
        break;
    }
    case addons::BaseFileTransferData::kError: status = String(kStrFailed); break;
    default: break;
    }
    // Rewrites both lines for each record that gets this far, using the last known status if this
    // one brought none.
    if (EditWindow())
        wnd::SetWindowText(EditWindow(), direction + u" " + String(kStrFile) + u" " + fileName + u"\r\n" + status);
}

// Runs to the user's answer before it returns. The showing flag keeps a second call from opening
// another box meanwhile.
void CMCDialogControl::Create() {
    if (model->type != kControlDialog || showing) return;
    auto* dialog = static_cast<MediaChannelControlDialog*>(model);
    title = ResolveText(dialog->parameters[0]);
    ui::AddOnBoxRequest request;
    request.title = title;
    request.text = ResolveText(dialog->parameters[1]);
    for (size_t i = 0; i < dialog->commands.size(); ++i) {
        // Button names are joined by LF, without one at the end: two commands "Yes" and "No" give
        // "Yes\nNo".
        if (i) request.buttons += u"\n";
        request.buttons += dialog->commands[i]->name;
    }
    showing = true;
    ui::CViewCore* core = Core();
    if (!core) return;
    request.owner = core->GetCurrentViewWindow();
    // A local copy, because after SendMessage this object may no longer exist and its members
    // could not be asked.
    const std::weak_ptr<int> alive = alive_;
    wnd::LRESULT answer;
    {
        // viewLock covers only the question; the scope ends before the chosen command runs.
        CScopedLock lock(core->viewLock);
        answer = wnd::SendMessage(core->MainWindow(), ui::kMsgAddOnMessageBox, reinterpret_cast<wnd::WPARAM>(&request));
    }
    if (alive.expired()) return;  // destroyed while the question was open: nothing is run
    showing = false;
    if (answer < 0) return;  // closed with Back: no command
    // Answer 0 picks the first command and any higher answer the second. With a single command,
    // answer 1 gives index 1, which is out of range, and nothing runs.
    const size_t index = answer == 0 ? 0 : 1;
    if (index < dialog->commands.size() && host && host->GetEventHandler())
        host->GetEventHandler()->RunCommand(uint16_t(channel), *dialog->commands[index]);
}

// May be called while Create still waits in SendMessage. Resetting alive_ makes Create return
// without touching a member once the box closes. The box is found by its title and closed with a
// posted IDNO, so this call does not wait for it.
void CMCDialogControl::Destroy() {
    if (showing) {
        showing = false;
        alive_.reset();
        for (wnd::HWND top : wnd::GetTopLevelWindows())
            if (wnd::GetWindowText(top) == title) {
                wnd::PostMessage(top, wnd::WM_COMMAND, wnd::IDNO);
                break;
            }
    }
    delete this;
}
