/*
 * Shows one form in two modes that Prepare picks from the add-on record's flags: capability notes
 * alone, or the same with a user-ID and a password field. Prepare stores the channel id and the
 * mode, and layout, painting and Ok then read them. The record is looked up again by id at each
 * relayout and paint, so when it is gone its title, icon and capabilities are simply not drawn. Ok
 * passes through OnCredentials to the host and leaves the form up; a matching
 * OnSubscriptionResult, Cancel or Back then returns to the previous view.
 */
#include "addons/views/addon_subscription_view.h"

#include "addons/media_channels_manager.h"
#include "addons/views/addon_views_host.h"
#include "platform/ui/gdi.h"
#include "ui/form_fields.h"
#include "ui/layout_metrics.h"
#include "ui/mc_image.h"
#include "ui/memory_paint.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace {

constexpr uint32_t kBar = 507;
constexpr int kFieldLimit = 250;
constexpr uint32_t kTitleSuffix = 889, kCapabilityNote = 890, kIntroText = 667, kUserLabel = 653, kPasswordLabel = 655,
                   kEmptyText = 788;
constexpr wnd::UINT kMsgClearFields = 0x407;
constexpr wnd::COLORREF kTransparent = 0xB48654;

// The instance is dereferenced unchecked, so the view core has to exist before this view is
// created, laid out or painted.
ui::CViewCore& Core() { return *ui::CViewCore::Instance(); }
WString Str(uint32_t id) { return Core().skin.GetString(id, true); }

}  // namespace

// The order of the tests is the order on screen. Flags with the microphone and camera bits give
// {886, 85} and {887, 86}, so OnPaint splits the band into two cells. Other bits, such as the
// credentials one, add nothing, and an empty result makes OnPaint skip the note and the band.
std::vector<std::pair<uint32_t, int>> CAddOnSubscriptionView::Capabilities(uint8_t flags) {
    std::vector<std::pair<uint32_t, int>> out;
    if (flags & kChannelUsesGps) out.emplace_back(888, 87);
    if (flags & kChannelUsesMicrophone) out.emplace_back(886, 85);
    if (flags & kChannelUsesCamera) out.emplace_back(887, 86);
    return out;
}

CAddOnSubscriptionView::CAddOnSubscriptionView(IAddOnViewsHost& host) : host_(host) {}

CAddOnSubscriptionView::~CAddOnSubscriptionView() = default;

bool CAddOnSubscriptionView::CreateView() {
    if (!CreateFrame()) return false;
    (void)CreateMenuBar(hwnd_, kBar);  // a view without its bar still takes its keys
    ui::OverrideBackKey(menuBar);
    fields[kUser] = ui::CreateField(hwnd_, ui::kPlainFieldStyle, kFieldLimit);
    fields[kPassword] = ui::CreateField(hwnd_, ui::kPasswordFieldStyle, kFieldLimit);
    // The field that gets characters arriving at the frame instead of at an edit control; see
    // WM_CHAR in HandleMessage.
    focused = fields[kUser];
    wnd::SetFocus(focused);
    const ui::CLayoutMetrics& m = Core().metrics;
    // On a new view credentials is still false, so this first height ends at the image band.
    // Prepare corrects it through OnRelayout once the mode is known.
    CreateScrollBar(ContentHeight(), m.GetScrollBarRect(ui::VisibleArea(hwnd_)), ui::VisibleArea(hwnd_));
    return true;
}

// The id and the mode must be stored before OnRelayout runs, because it finds the record by
// channelId and ContentHeight reads credentials. An unknown id counts as flags 0: no fields and no
// capabilities.
void CAddOnSubscriptionView::Prepare(uint16_t id) {
    pending = 0;
    channelId = id;
    const MediaChannelExtraDescription* record = host_.AddOns()->FindChannel(id);
    const uint8_t flags = record ? record->flags : 0;
    credentials = flags & kChannelNeedsCredentials;
    // The fields are hidden, not destroyed, so the same window can serve an add-on with an account
    // and then one without.
    for (wnd::HWND f : fields) wnd::ShowWindow(f, credentials ? wnd::SW_SHOW : wnd::SW_HIDE);
    Core().metrics.FormPass(Capabilities(flags).empty() ? 0 : 1);
    if (wnd::IsWindow(hwnd_)) OnRelayout();
}

// With credentials the content ends at the password field, grid cell 3; otherwise at the
// capability band. Both are layout positions before scrolling.
int CAddOnSubscriptionView::ContentHeight() const {
    const ui::CLayoutMetrics& m = Core().metrics;
    return credentials ? m.formGrid[3].bottom : m.formImageBand.bottom;
}

void CAddOnSubscriptionView::OnShow(bool, bool) {
    // Emptied at each showing, so a name or password typed for one add-on does not turn up in the
    // form of the next.
    for (wnd::HWND f : fields) wnd::SetWindowText(f, u"");
}

void CAddOnSubscriptionView::OnRelayout() {
    // The rectangles below are for the unscrolled form. Moving the fields while scrolled would put
    // them out of line with the labels, which OnPaint shifts by the scroll position.
    ScrollTo(0);
    const MediaChannelExtraDescription* record = host_.AddOns()->FindChannel(channelId);
    Core().metrics.FormPass(record && !Capabilities(record->flags).empty() ? 1 : 0);
    const ui::CLayoutMetrics& m = Core().metrics;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Labels and fields alternate in the grid: field 0 goes to cell 1 and field 1 to cell 3,
        // while OnPaint draws the labels in cells 0 and 2.
        const wnd::RECT& r = m.formGrid[2 * i + 1];
        wnd::MoveWindow(fields[i], r.left, r.top, r.Width(), r.Height(), true);
    }
    SetLayout(ContentHeight(), m.GetScrollBarRect(ui::VisibleArea(hwnd_)), ui::VisibleArea(hwnd_));
    wnd::InvalidateRect(hwnd_, nullptr, true);
}

// The form stays open after the request, so the user can correct the entries and press Ok again if
// no answer closes it.
void CAddOnSubscriptionView::OnOk() {
    if (!credentials) {
        OnCredentials(WString(), WString());
        return;
    }
    const WString user = ui::FieldText(fields[kUser]);
    const WString password = ui::FieldText(fields[kPassword]);
    // Only a wholly empty form is stopped here. A user-ID without a password, or the reverse, goes
    // on to the host as typed.
    if (user.empty() && password.empty()) {
        ui::ShowWarningMessage(kEmptyText);
        return;
    }
    OnCredentials(user, password);
}

void CAddOnSubscriptionView::OnCredentials(const WString& userId, const WString& password) {
    host_.ChangeAddOnSubscription(channelId, true, userId, password);
}

// Leaving the form subscribes to nothing.
void CAddOnSubscriptionView::OnCancel() { ShowPrevious(); }

// The way back is taken from the view that is current now, which need not be this one. Without a
// current view or a previous one nothing happens.
void CAddOnSubscriptionView::ShowPrevious() {
    ui::CBaseView* current = Core().CurrentView();
    if (current && current->previousView) Core().SetActiveView(current->previousView);
}

// An answer for another add-on leaves the form alone: with 12 prepared, an answer for 9 is
// ignored.
void CAddOnSubscriptionView::OnSubscriptionResult(uint16_t id) {
    if (id == channelId) ShowPrevious();
}

void CAddOnSubscriptionView::OnBlinkTimer() {
    wnd::RECT r = Core().metrics.formTitleIcon;
    // The same shift OnPaint applies, so the area invalidated is where the icon really is on a
    // scrolled form.
    if (scrollBarShown) OffsetRectForScroll(r);
    wnd::InvalidateRect(hwnd_, &r, true);
}

// Returns 1 when the key is used up and 0 when others may have it. F4 acts on release, but its
// press is consumed as well.
int CAddOnSubscriptionView::OnKey(wnd::UINT vk, bool keyDown) {
    if (vk == wnd::VK_F4) {
        if (!keyDown) host_.ShowActiveCall();
        return 1;
    }
    if (!keyDown || (vk != wnd::VK_UP && vk != wnd::VK_DOWN)) return 0;
    const wnd::HWND focus = wnd::GetFocus();
    // Real window focus decides here, not the remembered field; with focus elsewhere the arrows
    // are left to others.
    int at = focus == fields[kUser] ? kUser : focus == fields[kPassword] ? kPassword : -1;
    if (at < 0) return 0;
    if (vk == wnd::VK_DOWN && at == kUser) {
        focused = fields[kPassword];
    } else if (vk == wnd::VK_UP && at == kPassword) {
        focused = fields[kUser];
    } else {
        // Past the last or first field the arrows scroll instead, one step at a time: Down in the
        // password field at position 3 asks for 4. The key counts as used even without a scroll
        // bar.
        if (scrollBarShown) ScrollTo(scrollInfo.nPos + (vk == wnd::VK_DOWN ? 1 : -1));
        return 1;
    }
    wnd::SetFocus(focused);
    EnsureVisible(focused);
    return 1;
}

void CAddOnSubscriptionView::OnPaint() {
    wnd::PAINTSTRUCT ps;
    wnd::HDC dc = wnd::BeginPaint(hwnd_, &ps);
    const ui::CLayoutMetrics& m = Core().metrics;
    // Takes the rectangle by value, so the shift changes a copy and the shared metrics keep their
    // unscrolled positions.
    auto place = [&](wnd::RECT r) {
        if (scrollBarShown) OffsetRectForScroll(r);
        return r;
    };
    const MediaChannelExtraDescription* record = host_.AddOns()->FindChannel(channelId);
    if (record) {
        ui::DrawTextWithFont(dc, place(m.formTitle), record->name + Str(kTitleSuffix),
                             wnd::DT_VCENTER | wnd::DT_WORDBREAK, m.fonts[2].font, 0, true);
        wnd::RECT icon = place(m.formTitleIcon);
        // In state 1 the icon blinks: in the off phase its place is filled white, and OnBlinkTimer
        // invalidates it for the next phase.
        if (record->state == 1 && !host_.BlinkPhase()) {
            wnd::FillRect(dc, &icon, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
        } else if (record->iconImage) {
            const wnd::SIZE size = record->iconImage->GetSize(true);
            wnd::RECT r = icon;
            // An icon that fits is centred at its own size: 32 by 32 in a 48 by 48 place starts 8
            // pixels in. One too large in either direction is given the whole place.
            if (size.cx <= icon.Width() && size.cy <= icon.Height()) {
                r.left = icon.left + (icon.Width() - size.cx) / 2;
                r.top = icon.top + (icon.Height() - size.cy) / 2;
                r.right = r.left + size.cx;
                r.bottom = r.top + size.cy;
            }
            record->iconImage->Draw(dc, r);
        }
        const auto capabilities = Capabilities(record->flags);
        if (!capabilities.empty()) {
            ui::DrawTextWithFont(dc, place(m.formDescription), Str(kCapabilityNote),
                                 wnd::DT_VCENTER | wnd::DT_WORDBREAK, m.fonts[1].font, 0, true);
            const wnd::RECT band = place(m.formImageBand);
            // The list is not empty here, so the division is valid. It rounds down: a 200 pixel
            // band with three cells gives 66 each and leaves 2 pixels free at the right.
            const int width = band.Width() / int(capabilities.size());
            for (size_t i = 0; i < capabilities.size(); ++i) {
                wnd::RECT cell{band.left + int(i) * width, band.top, band.left + int(i + 1) * width, band.bottom};
                // As wide as the cell is high, whether or not an image is found, so the labels
                // start at the same offset in each cell.
                const wnd::RECT square{cell.left, cell.top, cell.left + cell.Height(), cell.bottom};
                if (ui::ImageHolder* image = Core().skin.Image(capabilities[i].second); image && image->bitmap) {
                    wnd::SIZE size;
                    wnd::GetBitmapSize(image->bitmap, &size);
                    ui::DrawBitmapPart(dc, square, image->bitmap, wnd::RECT{0, 0, size.cx, size.cy}, kTransparent,
                                       true);
                }
                wnd::RECT label{square.right + 2, cell.top, cell.right, cell.bottom};
                ui::DrawTextWithFont(dc, label, Str(capabilities[i].first),
                                     wnd::DT_SINGLELINE | wnd::DT_BOTTOM | wnd::DT_WORD_ELLIPSIS, m.fonts[1].font, 0,
                                     true);
            }
        }
    }
    if (credentials) {
        const wnd::RECT band = place(m.formImageBand);
        // Rounds the scale to whole pixels: 1.0 gives 1 and 1.5 gives 2.
        const int thickness = int(m.scale + 0.5);
        const wnd::RECT rule{m.workArea.left, band.bottom + 3, m.workArea.right, band.bottom + 3 + thickness};
        wnd::FillRect(dc, &rule, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::BLACK_BRUSH)));
        ui::DrawTextWithFont(dc, place(m.formTextBlock), Str(kIntroText), wnd::DT_VCENTER | wnd::DT_WORDBREAK,
                             m.fonts[5].font, 0, true);
        ui::DrawTextWithFont(dc, place(m.formGrid[0]), Str(kUserLabel), wnd::DT_VCENTER | wnd::DT_SINGLELINE,
                             m.fonts[5].font, 0, true);
        ui::DrawTextWithFont(dc, place(m.formGrid[2]), Str(kPasswordLabel), wnd::DT_VCENTER | wnd::DT_SINGLELINE,
                             m.fonts[5].font, 0, true);
    }
    wnd::EndPaint(hwnd_, &ps);
}

wnd::LRESULT CAddOnSubscriptionView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    switch (msg) {
    case wnd::WM_COMMAND:
        if (wnd::LOWORD(wParam) == ui::kCmdOk) {
            OnOk();
            return 0;
        }
        if (wnd::LOWORD(wParam) == ui::kCmdCancel) {
            ShowPrevious();
            return 0;
        }
        break;
    case wnd::WM_HOTKEY:
        // Back is first offered to the focused field; only when that does not take it is the form
        // left.
        if (!ui::BackKeyToField(wnd::GetFocus(), wParam, lParam)) ShowPrevious();
        return 0;
    case wnd::WM_CHAR:
        if (focused) wnd::SendMessage(focused, msg, wParam, lParam);
        return 0;
    case wnd::WM_SETFOCUS:
        // Focus given to the frame goes on to the user field, not to the field used last.
        focused = fields[kUser];
        wnd::SetFocus(focused);
        EnsureVisible(focused);
        return 0;
    case kMsgClearFields:
        for (wnd::HWND f : fields) wnd::SetWindowText(f, u"");
        return 0;
    case wnd::WM_PAINT: OnPaint(); return 0;
    case wnd::WM_CLOSE: host_.Exit(true); return 0;
    case wnd::WM_DESTROY:
        // Handles are cleared as the windows go, so a late character message finds no field to
        // forward to. The base class still gets WM_DESTROY afterwards.
        for (wnd::HWND& f : fields) {
            if (wnd::IsWindow(f)) wnd::DestroyWindow(f);
            f = nullptr;
        }
        focused = nullptr;
        break;
    default: break;
    }
    return CScrollableView::HandleMessage(msg, wParam, lParam);
}
