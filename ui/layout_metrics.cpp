/*
 * Computes the rectangles, row heights and fonts of the screens from the screen size, the skin's
 * image sizes and measured fonts. InitScreen comes first and fills screenRect and workArea;
 * CalculateLayout then runs the passes in a fixed order, since later ones read fonts and
 * rectangles that earlier ones left in the members. Fonts replaced on the way are kept until
 * ReleaseFonts, so a layout can be run again while old handles are in use.
 */
#include "ui/layout_metrics.h"

#include <algorithm>

#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "ui/resource_manager.h"
#include "resources/string_ids.h"

namespace ui {
namespace {

using wnd::RECT;

RECT Rect(int l, int t, int r, int b) { return RECT{l, t, r, b}; }
int Round(double x) { return static_cast<int>(0.5 + x); }
int Trunc(double x) { return static_cast<int>(x); }

// Skin slots the layout measures.
constexpr int kSlotStrip = 4, kSlotNetwork = 11, kSlotCallIcon = 49, kSlotChatButton = 59, kSlotLargeTitle = 64,
              kSlotPicker = 68, kSlotConnectionRow = 69, kSlotCaptionLabel = 80, kSlotImageBand = 87,
              kSlotAddOnSmall = 107, kSlotAddOnLarge = 108;

wnd::HFONT MakeWindowFont(int height, int width, bool bold, FontMeasure* out) {
    wnd::HFONT font = wnd::CreateFont(height, width, bold ? wnd::FW_BOLD : wnd::FW_NORMAL);
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, font);
    wnd::TEXTMETRIC tm;
    wnd::GetTextMetrics(dc, &tm);
    wnd::SelectObject(dc, old);
    wnd::DeleteDC(dc);
    *out = {tm.tmHeight, tm.tmInternalLeading, tm.tmAveCharWidth};
    return font;
}

}  // namespace

CLayoutMetrics::CLayoutMetrics() : fontMaker(MakeWindowFont) {}

CLayoutMetrics::~CLayoutMetrics() {
    ReleaseFonts();
    if (screenDC) wnd::ReleaseDC(nullptr, screenDC);
}

double CLayoutMetrics::ScaleForScreen(int width, int height, uint32_t quirkBits) {
    // The long side is tested first: 480 by 640 gives 2.0, but with kQuirkSmallFonts it falls
    // through to 1.0. 240 by 320 gives 1.0 and 176 by 220 gives 0.75.
    if (std::max(width, height) >= 640 && !(quirkBits & kQuirkSmallFonts)) return 2.0;
    if (std::min(width, height) < 240) return 0.75;
    return 1.0;
}

void CLayoutMetrics::ReleaseFonts() {
    for (FontRecord& f : fonts) {
        // Current and retired handles are both freed, so windows must have let go of them by now.
        // The records are reset as well, so a second call, such as the destructor's, finds nothing
        // to delete.
        if (f.font) wnd::DeleteObject(f.font);
        f = FontRecord{};
    }
    for (wnd::HFONT font : retiredFonts_) wnd::DeleteObject(font);
    retiredFonts_.clear();
}

// The longer side is the same after a rotation: 240 by 320 and 320 by 240 both give 320, so fonts
// sized from it do not change.
int CLayoutMetrics::M() const { return std::max(screenRect.Width(), screenRect.Height()); }

wnd::SIZE CLayoutMetrics::SlotSize(int slot) const { return skin ? skin->ImageSize(slot) : wnd::SIZE{}; }

bool CLayoutMetrics::InitScreen() {
    if (screenDC) wnd::ReleaseDC(nullptr, screenDC);
    screenDC = wnd::GetDC(nullptr);
    if (!screenDC) return false;
    const int cx = wnd::GetSystemMetrics(wnd::SM_CXSCREEN), cy = wnd::GetSystemMetrics(wnd::SM_CYSCREEN);
    orientation = cy > cx ? 1 : cx > cy ? -1 : 0;
    screenRect = Rect(0, 0, wnd::GetDeviceCaps(screenDC, wnd::HORZRES), wnd::GetDeviceCaps(screenDC, wnd::VERTRES));
    RECT w;
    if (!wnd::SystemParametersInfo(wnd::SPI_GETWORKAREA, 0, &w, 0)) return false;
    // The work area is moved so that its top is 0: a top of 26 and a bottom of 320 become 0 and
    // 294. With isPocketPC a reported top of 0 still counts as a bar of 26.
    topBarHeight = w.top != 0 ? w.top : isPocketPC ? 26 : 0;
    w.bottom -= topBarHeight;
    w.top = 0;
    sipHeight = GetSipHeight();
    if (isPocketPC) {
        // The lower bar is looked up under two names and counts as 26 high when it cannot be
        // measured. With the SIP off, a bottom of 294 and a bar of 26 leave 268.
        wnd::HWND taskbar = wnd::FindWindow(u"HHTaskbar");
        if (!taskbar) taskbar = wnd::FindWindow(u"Tray");
        RECT bar;
        if (taskbar && wnd::GetWindowRect(taskbar, &bar))
            w.bottom -= sipHeight + bar.Height();
        else
            w.bottom -= sipHeight + 26;
    } else {
        w.bottom -= sipHeight;
    }
    workArea = w;
    return true;
}

int CLayoutMetrics::GetSipHeight() const {
    wnd::SIPINFO info;
    if (!wnd::SipGetInfo(&info) || !(info.fdwFlags & wnd::SIPF_ON)) return 0;
    return info.rcSipRect.Height();
}

int CLayoutMetrics::GetFontUnit(int kind) const {
    switch (kind) {
    case 0:
    case 2: return M() / 20;
    case 1: return M() / 12;
    case 3: return quirks & kQuirkSmallFonts ? M() / 50 : M() / 25;
    default: return 0;
    }
}

void CLayoutMetrics::MakeFont(int index, int height, bool bold, int width) {
    FontRecord& f = fonts[index];
    // The old handle is parked, not deleted, because windows may still draw with it; ReleaseFonts
    // frees it.
    if (f.font) retiredFonts_.push_back(f.font);
    FontMeasure m;
    f.font = fontMaker(height, width, bold, &m);
    f.height = height;
    const int ave = m.aveCharWidth;
    // cw is the average width plus a margin: an average of 6 gives 8 with isPocketPC, 9 on another
    // screen 240 wide, and 7 otherwise.
    f.cw = ave + (isPocketPC ? ave / 3 : screenRect.Width() == 240 ? ave / 2 : ave / 5);
    f.lh = height + height / 8;
    const int border = wnd::GetSystemMetrics(wnd::SM_CYBORDER);
    // ih leaves room for a frame around the text. With a measured height of 16, an internal
    // leading of 3 and a border of 1, it is 16 + 3 + 4 = 23 with isPocketPC and 16 + 2 * (1 + 2 *
    // 4) = 34 without.
    f.ih =
        isPocketPC ? m.height + m.internalLeading + 4 * border : m.height + 2 * (border + 2 * (m.internalLeading + 1));
}

// Needs the tab strip and the two lines set. Both lines are fonts[5].ih high wherever they are
// computed, so within one layout the answer is the same for each pass that asks.
bool CLayoutMetrics::IsTallEnough() const {
    const int rowHeight = Round(25 * scale);
    const int lower = std::max({searchLine.Height(), chatEditLine.Height(), 0});
    return workArea.Height() > rowHeight + tabStrip.Height() + lower;
}

RECT CLayoutMetrics::GetCaptionRow(int widthNeeded) const {
    const RECT& w = workArea;
    const int lh5 = fonts[5].lh;
    // Text too wide for one line gets two. With w.right at 240 the limit is 236: 47 characters of
    // 6 need 282 and get two lines, 38 need 228 and get one. The header and fonts[5] must be set
    // already.
    if (widthNeeded >= w.right - 4)
        return Rect(w.left + 2, header.bottom + 2, w.right - 2, header.bottom + 2 + 2 * (lh5 + 1));
    return Rect(w.left, header.bottom + 2, w.right, header.bottom + 2 + lh5);
}

RECT CLayoutMetrics::GetScrollBarRect(const RECT& r) const {
    // With isPocketPC the bar lies inside r. Otherwise it straddles the right edge, 10 pixels on
    // either side, so its width is 20.
    if (isPocketPC) return Rect(r.right - Trunc(13 * scale), r.top, r.right, r.bottom);
    return Rect(r.right - 10, r.top, r.right + 10, r.bottom);
}

// Fills `out`, which must hold `count` entries, with label and field in turn: side by side, or the
// field under its label when the pair is too wide. At scale 1, labels of 136 in an area 320 wide
// need 282 and stay side by side from x0 = 19; in one 240 wide they are stacked from x0 = 52.
void CLayoutMetrics::LayoutGrid(const RECT& area, RECT* out, int count, int labelWidth, int rowHeight,
                                bool centreInGap) const {
    const int wa = area.Width(), ha = area.Height();
    const int labelW = std::min(labelWidth, Trunc(wa - 10 * scale));
    const int pairs = count / 2;
    const bool stacked = (labelW + 5) * 2 > wa;
    int x0, gap;
    if (stacked) {
        x0 = (wa - labelW) / 2;
        gap = (ha - 5 - pairs * (rowHeight + 5)) / (2 * (pairs + 1));
    } else {
        x0 = (wa - 2 * (labelW + 5)) / 2;
        gap = (ha - 5 - pairs * rowHeight) / (pairs + 1);
    }
    // Too little room gives a gap of zero or less; 2 keeps the rows apart, and the grid may then
    // end below area.bottom. The gap counts only with centreInGap; without it the rows touch.
    if (gap <= 0) gap = 2;
    const int fieldLimit = area.right - Trunc(5 * scale) - GetScrollBarRect(area).Width();
    int y = area.top;
    const int placed = (count - 1) / 2 + 1;
    for (int p = 0; p < placed; ++p) {
        if (centreInGap) y += gap;
        RECT label = Rect(x0, y, x0 + labelW, y + rowHeight);
        RECT field = stacked ? Rect(x0, label.bottom, x0 + labelW, label.bottom + rowHeight)
                             : Rect(x0 + labelW + 10, y, x0 + 2 * labelW + 10, y + rowHeight);
        field.right = std::min(field.right, fieldLimit);
        // An odd count leaves the last label without a field.
        if (2 * p < count) out[2 * p] = label;
        if (2 * p + 1 < count) out[2 * p + 1] = field;
        y = std::max(label.bottom, field.bottom);
    }
}

void CLayoutMetrics::GetViewSizes(wnd::SIZE* listSize, wnd::SIZE* chatSize, int* lineHeight) const {
    *listSize = {listArea.Width(), listArea.Height()};
    *chatSize = {chatHistory.Width(), chatHistory.Height()};
    *lineHeight = std::max(fonts[1].height, fonts[5].height) + 2;
}

const FontRecord& CLayoutMetrics::GetLargerFont() const {
    return fonts[5].height > fonts[1].height ? fonts[5] : fonts[1];
}

void CLayoutMetrics::CalculateLayout() {
    const RECT& w = workArea;
    const int m = M();
    // Header pass.
    header = Rect(w.left, w.top, w.right, w.top + m / 12);
    // Fonts 2, 5 and 7 come first, as the grids and passes below measure with them. With m = 320
    // the header is 26 high and the three heights are 17, 16 and 16.
    MakeFont(2, (m / 12) * 2 / 3, true);
    MakeFont(5, m / 20, false);
    MakeFont(7, m / 20, true);
    charsPerLine = fonts[7].cw ? screenRect.Width() / fonts[7].cw : 0;
    LayoutGrid(Rect(w.left, header.bottom, w.right, w.bottom), registrationGrid.data(), 8, 17 * fonts[5].cw,
               fonts[5].ih, true);
    // Tab strip.
    const int u = GetFontUnit(3);
    // With m = 320 the unit is 12, and 4 * 12 / 3 + 10 makes the strip 26 high; with
    // kQuirkSmallFonts the unit is 6 and the strip 18.
    tabStrip = Rect(w.left, w.bottom - (4 * u) / 3 - 10, w.right, w.bottom);
    tabUnit = u;
    // The search line and the chat edit line hang from the tab strip; the status row's check for a
    // tall enough work area needs their heights.
    searchLine = Rect(w.left + 1, tabStrip.top - fonts[5].ih - 3, w.right - 1, tabStrip.top - 3);
    chatEditLine = Rect(w.left + 1, tabStrip.top - fonts[5].ih - 3, w.right - 1, tabStrip.top - 3);
    StatusRowPass();
    ContentPass();
    CallScreenPass();
    CaptionPass();
    listArea = Rect(w.left - 1, w.top + statusRow.bottom + 2, w.right + 1, tabStrip.top - 3);
    HistoryDetailPass();
    ChatPass();
    PickerPass();
    lowerArea = Rect(w.left, (5 * (w.bottom - w.top)) / 6, w.right, w.bottom + topBarHeight);
    MakeFont(3, m / 20, false);
    popupArea = Rect(w.left + 5, w.bottom - (m < 640 ? 76 : 120), w.right - 5, w.bottom);
    popupMarginX = 5;
    popupMarginY = 10;
    popupFieldWidth = (w.right - 5) - (w.left + 5) - 5;
    popupRowHeight = fonts[5].ih + 12;
    LargeTitlePass();
    NewBuddyPass();
    belowHeader = Rect(w.left + 2, w.top + header.bottom + 2, w.right - 2, w.bottom);
    topBarStrip = Rect(w.left, w.top, w.right, topBarHeight);
    chatHistoryExtended = chatHistory;
    chatHistoryExtended.bottom += chatEditLine.Height() + 4;
    listBelowChatHeader = Rect(listArea.left, listArea.top + chatHeader.bottom / 2, listArea.right, listArea.bottom);
    // The band follows the status row at the same height. When that row is hidden above the
    // screen, the band starts at 0, where the row would have been.
    statusBand = Rect(w.left, w.top + statusRow.bottom, w.right, w.top + statusRow.bottom + statusRow.Height());
    MakeFont(9, SlotSize(kSlotPicker).cy - 3, false);
    MakeFont(10, Round(22 * scale), true);
    MakeFont(11, Round(15 * scale), false);
    addOnSmallRowHeight = std::max(fonts[10].lh, SlotSize(kSlotAddOnSmall).cy + 2);
    addOnLargeRowHeight = std::max(fonts[10].lh + 2 * fonts[11].lh, SlotSize(kSlotAddOnLarge).cy + 2);
    addOnList =
        Rect(pickerList.left, captionA.bottom, pickerList.right, pickerList.bottom - pickerSearchLine.Height() - 2);
    addOnSearchLine =
        Rect(pickerList.left, pickerList.bottom - pickerSearchLine.Height(), pickerList.right, pickerList.bottom);
    // The form pass runs last, once the fonts it measures with exist.
    FormPass(0);
}

void CLayoutMetrics::StatusRowPass() {
    const RECT& w = workArea;
    const int rowHeight = Round(25 * scale);
    statusRow = Rect(w.left, w.top, w.right, rowHeight);
    if (!IsTallEnough()) {
        // On a short screen the row is moved just above the edge rather than emptied: its icons
        // follow it out of sight, and the passes that start at statusRow.bottom gain its height.
        statusRow.top = -rowHeight;
        statusRow.bottom = 0;
    }
    const wnd::SIZE net = SlotSize(kSlotNetwork);
    networkIcon.left = statusRow.left + (scale == 0.75 ? 2 : 5);
    networkIcon.right = networkIcon.left + net.cx;
    networkIcon.top = statusRow.top + Trunc((25 * scale - net.cy) / 2) + 1;
    networkIcon.bottom = networkIcon.top + net.cy;
    connectionIcon.left = statusRow.left + net.cx + 6;
    connectionIcon.right = connectionIcon.left + Trunc(52 * scale);
    connectionIcon.top = statusRow.top + 1;
    connectionIcon.bottom = connectionIcon.top + Trunc(25 * scale);
    connectionIconOffline = connectionIcon;
    // Before the first strip is built, its height is that of one cell.
    int stripHeight = SlotSize(kSlotStrip).cy;
    if (stripHeight == 0) stripHeight = Trunc(20 * scale);
    serviceStrip.left = connectionIcon.right + 5;
    serviceStrip.right = statusRow.right - 3;
    serviceStrip.top = statusRow.top + Trunc((25 * scale - stripHeight) / 2) + 1;
    serviceStrip.bottom = serviceStrip.top + stripHeight;
}

void CLayoutMetrics::ContentPass() {
    const RECT& w = workArea;
    contentList = Rect(w.left + 1, w.top + statusRow.bottom + 2, w.right - 1, tabStrip.top - fonts[5].ih - 5);
    // This is the same place as the one set before the passes. PickerPass narrows contentList
    // later, while this line keeps its width.
    searchLine = Rect(contentList.left, contentList.bottom + 2, w.right - 1, contentList.bottom + 2 + fonts[5].ih);
    listItemHeight = 2 + Trunc(16 * scale);
    MakeFont(0, M() / 15, false);
    MakeFont(1, Trunc(16 * scale), false);
}

void CLayoutMetrics::CallScreenPass() {
    const RECT& w = workArea;
    wnd::SIZE picture;
    if (skin) {
        ImageHolder* image = skin->GetServiceImage(1, false);
        if (image && image->bitmap) wnd::GetBitmapSize(image->bitmap, &picture);
    }
    int iw = picture.cx, ih = picture.cy;
    const int lh5 = fonts[5].lh, lh7 = fonts[7].lh;
    const int available = tabStrip.top - w.top;
    // The picture is halved until it fits with its text lines. With 180 available and line heights
    // of 18, a picture 128 high needs 200 and drops to 64, which leaves a gap of 44 / 6 = 7. The
    // test of ih ends the loop once nothing is left to halve.
    while (available < ih + 3 * lh5 + lh7 && ih >= 1) {
        iw /= 2;
        ih /= 2;
    }
    const int gap = (available - ih - 3 * lh5 - lh7) / 6;
    const int y1 = w.top + gap;
    callNameLine = Rect(w.left, y1, w.right, y1 + lh7);
    const int y3 = callNameLine.bottom + gap;
    callStatusLine = Rect(w.left, y3, w.right, y3 + lh5);
    const int y5 = callStatusLine.bottom + gap;
    const int px = w.left + (w.right - iw - w.left) / 2;
    callPicture = Rect(px, y5, px + iw, y5 + ih);
    const int y7 = callPicture.bottom + gap;
    callBottomLine = Rect(w.left, y7, w.right, y7 + lh5);
    const wnd::SIZE icon = SlotSize(kSlotCallIcon);
    // In GDI a negative height asks for the height of the characters without internal leading. ih
    // and cw are set after MakeFont, since it would write its measured values over them.
    MakeFont(6, -(icon.cy / 3), true, icon.cx / 5);
    fonts[6].ih = icon.cy / 3 + 4;
    fonts[6].cw = icon.cx / 5;
    callSmallIcon = Rect(w.left + 10, y5, w.left + 10 + icon.cx, y5 + icon.cy);
    callRowUnit = icon.cy / 3;
}

void CLayoutMetrics::CaptionPass() {
    const RECT& w = workArea;
    const int cw5 = fonts[5].cw, ih5 = fonts[5].ih;
    const wnd::SIZE label = SlotSize(kSlotCaptionLabel);
    captionA = GetCaptionRow(47 * cw5);
    labelA = {17 * cw5 + label.cx + 4, std::max(label.cy + 4, ih5)};
    captionB = GetCaptionRow(47 * cw5);
    LayoutGrid(Rect(w.left, captionB.bottom, w.right, w.bottom), gridB.data(), 5, 12 * cw5, ih5, false);
    captionC = GetCaptionRow(38 * cw5);
    LayoutGrid(Rect(w.left, captionC.bottom, w.right, w.bottom), gridC.data(), 4, 17 * cw5, ih5, true);
    LayoutGrid(Rect(w.left, header.bottom, w.right, w.bottom), grid6.data(), 6, 20 * cw5, ih5, true);
}

void CLayoutMetrics::HistoryDetailPass() {
    const RECT& w = workArea;
    // These sizes follow the current screen height, not M(), so they change with a rotation: 320
    // gives rows of 21 and gaps of 5, 240 gives 16 and 4.
    const int u = screenRect.Height() / 15, q = u / 4;
    const int b = serviceStrip.bottom;
    const int r = w.right - Trunc(w.Width() / (5 * scale));
    historyName = Rect(w.left, b + q, r, b + q + u);
    historyTypeIcon = {r, historyName.top + 1};
    historyKind = Rect(w.left, historyName.bottom + q, w.right, historyName.bottom + q + u);
    historyDate = Rect(w.left, historyKind.bottom + q, w.right, historyKind.bottom + q + u);
    historyDuration = Rect(w.left, historyDate.bottom + q, w.right, historyDate.bottom + q + u);
    historySeparatorY = historyName.bottom + q / 3;
    historySeparatorLeft = w.left + 10;
    historySeparatorRight = w.right - 10;
    charsPerLineDetail = fonts[5].cw ? (screenRect.Width() - 10) / fonts[5].cw : 0;
}

void CLayoutMetrics::ChatPass() {
    const RECT& w = workArea;
    chatContent = w;
    if (IsTallEnough()) {
        chatContent.top += topBarHeight;
        chatContent.bottom += topBarHeight;
    }
    const int button = SlotSize(kSlotChatButton).cx;
    int top = chatContent.top;
    if (quirks & kQuirkSmallFonts) top /= 2;
    chatHeader = Rect(chatContent.left + Trunc(10 * scale) + Trunc(16 * scale), top, chatContent.right - button - 8,
                      top + fonts[7].lh + 4);
    const int t = chatHeader.top + Round(2 * scale);
    const int iconLeft = Trunc(4 * scale), iconSide = Trunc(16 * scale) + 2;
    chatIconSquare = Rect(iconLeft, t, iconLeft + iconSide, t + iconSide);
    chatButton = Rect(chatContent.right - button - 8, chatHeader.top, chatContent.right, chatHeader.bottom);
    chatEditLine = Rect(w.left + 1, tabStrip.top - fonts[5].ih - 3, w.right - 1, tabStrip.top - 3);
    chatHistory = Rect(w.left + 1, chatHeader.bottom + w.top + 2, w.right - 1, chatEditLine.top - 2);
    chatHistoryLocal = Rect(0, 0, chatHistory.Width(), chatHistory.Height());
    chatHistoryScrollBar = GetScrollBarRect(chatHistoryLocal);
}

void CLayoutMetrics::PickerPass() {
    const RECT& w = workArea;
    const int ih5 = fonts[5].ih;
    pickerList = Rect(w.left + 1, header.bottom + 3, w.right - 1, w.bottom - 2);
    pickerSearchLine = Rect(w.left + 1, w.bottom - 2 - ih5 - 4, w.right - 1, w.bottom - 2);
    MakeFont(8, ih5 - 2, false);
    // ContentPass sets contentList anew in each layout, so this inset does not add up; running
    // this pass again alone would take 2 more off each side.
    contentList.left += 2;
    contentList.right -= 2;
    pickerRowHeight = std::max(SlotSize(kSlotPicker).cy + 4, fonts[7].ih);
}

void CLayoutMetrics::LargeTitlePass() {
    const RECT& w = workArea;
    MakeFont(4, M() / 10, true);
    const wnd::SIZE image = SlotSize(kSlotLargeTitle);
    const int lh4 = fonts[4].lh;
    int imageTop, textTop;
    if (image.cy > lh4) {
        imageTop = w.top + 2;
        textTop = w.top + (image.cy - lh4) / 2;
    } else {
        textTop = w.top + 2;
        imageTop = w.top + 2 + (lh4 - image.cy) / 2;
    }
    const int ww = w.right - w.left;
    largeTitleText = Rect(ww / 4, textTop, ww / 4 + ww / 2, textTop + lh4);
    const int x = (ww / 4 - w.left) / 2 - image.cx / 2;
    largeTitleImage = Rect(x, imageTop, x + image.cx, imageTop + image.cy);
    belowLargeTitle = Rect(w.left, largeTitleImage.bottom, w.right, w.bottom);
}

void CLayoutMetrics::NewBuddyPass() {
    const RECT& w = workArea;
    const int lh5 = fonts[5].lh, ih5 = fonts[5].ih;
    const int length = skin ? static_cast<int>(skin->GetString(res::kTextToAddANew, true).size()) : 0;
    // charsPerLineDetail comes from HistoryDetailPass, so that pass must run first. The division
    // cuts the remainder and the two added lines make room for it: 90 characters at 28 a line give
    // 3 + 2 = 5 lines.
    const int lines = charsPerLineDetail ? length / charsPerLineDetail : 0;
    const int block = (lines + 2) * lh5;
    // The spare height is split in three: above the help, between help and entry, and below the
    // entry. When a share is under 5, a fixed 5 is used and both rectangles give up the width of a
    // scroll bar.
    int free = (w.bottom - header.bottom - ih5 - block) / 3;
    int sb = 0;
    if (free < 5) {
        free = 5;
        sb = GetScrollBarRect(w).Width();
    }
    newBuddyHelp = Rect(w.left + 5, header.bottom + free, w.right - sb - 5, header.bottom + free + block);
    // The entry sits at the bottom unless the help reaches down to it; then it is pushed lower,
    // perhaps past the work area. Both max calls switch at the same point, so its height stays
    // ih5.
    newBuddyEntry = Rect(w.left + 20, std::max(newBuddyHelp.bottom + free, w.bottom - ih5 - 10), w.right - sb - 20,
                         std::max(newBuddyHelp.bottom + free + ih5, w.bottom - 10));
    startArea = Rect(w.left + 5, header.bottom, w.right - 5, w.bottom);
    connectionList = Rect(w.left + 1, header.bottom + 3, w.right - 1, w.bottom - 2);
    connectionRowHeight = std::max(SlotSize(kSlotConnectionRow).cy + 10, fonts[7].ih);
}

void CLayoutMetrics::FormPass(int mode) {
    const RECT& w = workArea;
    const int r = GetScrollBarRect(w).left - 2, l = w.left + 2, t = w.top + 2, b = w.bottom - 2;
    const int lh2 = fonts[2].lh, cw2 = fonts[2].cw, cw1 = fonts[1].cw, lh1 = fonts[1].lh, ih5 = fonts[5].ih;
    const int textLeft = l + 2 * lh2 + Round(2 * scale);
    const int n = cw2 ? (r - textLeft) / (40 * cw2) + 1 : 1;
    formTitle = Rect(textLeft, t, r, t + n * lh2);
    formTitleIcon = Rect(l, t, l + 2 * lh2, t + 2 * lh2);
    if (n >= 2) {
        // The icon is two title lines high and is centred on a longer title: 4 lines put it one
        // line down. A single line gets a box as high as the icon instead.
        formTitleIcon.top = t + ((n - 2) * lh2) / 2;
        formTitleIcon.bottom = formTitleIcon.top + 2 * lh2;
    } else {
        formTitle.bottom = t + 2 * lh2;
    }
    int y = std::max(formTitle.bottom, formTitleIcon.bottom);
    if (mode == 1) {
        const int lines = cw1 ? (r - l) / (53 * cw1) + 1 : 1;
        formDescription = Rect(l, y, r, y + lines * lh1);
        formImageBand = Rect(l, formDescription.bottom, r, formDescription.bottom + SlotSize(kSlotImageBand).cy);
        y = formImageBand.bottom + 4;
    } else {
        // Both become empty at y, so the text block starts right under the title and neither keeps
        // a place from a mode 1 pass.
        formDescription = formImageBand = Rect(l, y, r, y);
    }
    const int lines = cw1 ? (r - l) / (38 * cw1) + 1 : 1;
    formTextBlock = Rect(l, y, r, y + lines * ih5);
    // The area stays at least one pixel high even when the text block passes the bottom;
    // LayoutGrid then falls back to its smallest gap.
    LayoutGrid(Rect(l, formTextBlock.bottom + 1, r, std::max(b, formTextBlock.bottom + 2)), formGrid.data(), 4,
               17 * fonts[5].cw, ih5, true);
}

}  // namespace ui
