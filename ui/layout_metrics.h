#pragma once
// The one object that knows the screen: size and orientation, the work area the shell leaves, the
// input panel, the UI scale, twelve fonts and the rectangle of every screen region the views use.
// Views read these and move their children there when they are laid out again. The regions are in
// a view frame's client coordinates: the work area starts at 0 and its frame sits below the top bar.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/gdi.h"

namespace ui {

class CResourceManager;

// A font with the figures the layout derives from its metrics.
struct FontRecord {
    int height = 0;             // the height it was made with (negative: character height)
    int cw = 0;                 // character width: average width plus a fraction of it
    int lh = 0;                 // line height: height + height / 8
    int ih = 0;                 // item height: text height with leading and borders
    wnd::HFONT font = nullptr;  // owned
};

// What a font reports: tmHeight, tmInternalLeading and tmAveCharWidth.
struct FontMeasure {
    int height = 0;
    int internalLeading = 0;
    int aveCharWidth = 0;
};

class CLayoutMetrics {
public:
    static constexpr uint32_t kQuirkSmallFonts = 0x20;  // device quirk: no 2.0 scale, smaller tab font

    // Makes a font of a height (negative: character height), an average width (0: natural) and a
    // weight, and reports its metrics. The default uses the window system's fonts.
    using FontMaker = std::function<wnd::HFONT(int height, int width, bool bold, FontMeasure* out)>;

    CLayoutMetrics();
    ~CLayoutMetrics();
    CLayoutMetrics(const CLayoutMetrics&) = delete;
    CLayoutMetrics& operator=(const CLayoutMetrics&) = delete;

    // The module's scale rule: 2.0 when the longer side is at least 640 pixels and the small-fonts
    // quirk is clear, 0.75 when the shorter side is below 240, else 1.0.
    static double ScaleForScreen(int width, int height, uint32_t quirks);

    [[nodiscard]] bool InitScreen();
    int GetSipHeight() const;
    // Needs `scale`, `skin` (loaded) and the device fields below.
    void CalculateLayout();
    int GetFontUnit(int kind) const;
    bool IsTallEnough() const;
    wnd::RECT GetCaptionRow(int widthNeeded) const;
    wnd::RECT GetScrollBarRect(const wnd::RECT& rect) const;
    void LayoutGrid(const wnd::RECT& area, wnd::RECT* out, int count, int labelWidth, int rowHeight,
                    bool centreInGap) const;
    void GetViewSizes(wnd::SIZE* listSize, wnd::SIZE* chatSize, int* lineHeight) const;
    const FontRecord& GetLargerFont() const;
    // The form pass; mode 1 for the add-on subscription form, mode 0 in every layout pass.
    void FormPass(int mode);

    // Device facts the module provides before the layout (and the skin the layout measures).
    bool isPocketPC = true;
    uint32_t quirks = 0;
    const CResourceManager* skin = nullptr;
    FontMaker fontMaker;

    wnd::HDC screenDC = nullptr;
    int orientation = 0;
    int sipHeight = 0;
    int topBarHeight = 0;
    wnd::RECT screenRect;

    // Header and registration grid.
    wnd::RECT header;
    std::array<wnd::RECT, 8> registrationGrid{};
    // Tab strip.
    wnd::RECT tabStrip;
    int tabUnit = 0;
    // Status row.
    wnd::RECT statusRow, networkIcon, connectionIcon, connectionIconOffline, serviceStrip;
    // Buddies list and its search line.
    wnd::RECT contentList, searchLine;
    // Call screen.
    wnd::RECT callNameLine, callStatusLine, callPicture, callBottomLine, callSmallIcon;
    int callRowUnit = 0;
    // History detail.
    wnd::RECT historyName, historyKind, historyDate, historyDuration;
    wnd::POINT historyTypeIcon;
    int historySeparatorY = 0, historySeparatorLeft = 0, historySeparatorRight = 0;
    // Form captions and grids.
    wnd::RECT captionA;
    wnd::SIZE labelA;
    wnd::RECT captionB;
    std::array<wnd::RECT, 5> gridB{};
    wnd::RECT captionC;
    std::array<wnd::RECT, 4> gridC{};
    std::array<wnd::RECT, 6> grid6{};
    // Lists of history, transfers and add-on pages.
    wnd::RECT listArea;
    // Chat view.
    wnd::RECT chatContent, chatHeader, chatIconSquare, chatButton, chatEditLine, chatHistory, chatHistoryLocal,
        chatHistoryScrollBar;
    // Wait dialog, text-entry dialog.
    wnd::RECT lowerArea, popupArea;
    int popupMarginX = 5, popupMarginY = 10, popupFieldWidth = 0, popupRowHeight = 0;
    // About dialog.
    wnd::RECT largeTitleText, largeTitleImage, belowLargeTitle;
    // New buddy, account setup, connection screens.
    wnd::RECT newBuddyHelp, newBuddyEntry, startArea, connectionList;
    int connectionRowHeight = 0;
    // Further areas.
    wnd::RECT belowHeader, topBarStrip, chatHistoryExtended, listBelowChatHeader, statusBand;
    // Add-on lists.
    int addOnSmallRowHeight = 0, addOnLargeRowHeight = 0;
    wnd::RECT addOnList, addOnSearchLine;
    // Pickers.
    wnd::RECT pickerList, pickerSearchLine;
    int pickerRowHeight = 0;
    // Subscription form (form pass).
    wnd::RECT formTitleIcon, formTitle, formDescription, formImageBand, formTextBlock;
    std::array<wnd::RECT, 4> formGrid{};

    wnd::RECT workArea;
    std::array<FontRecord, 12> fonts{};
    int listItemHeight = 0;
    int charsPerLine = 0;
    int charsPerLineDetail = 0;
    double scale = 0;

private:
    // Fonts replaced by a new layout: controls may still draw with them until they are given the
    // new ones, so they live as long as the metrics.
    std::vector<wnd::HFONT> retiredFonts_;
    void MakeFont(int index, int height, bool bold, int width = 0);
    void ReleaseFonts();
    int M() const;
    wnd::SIZE SlotSize(int slot) const;
    void StatusRowPass();
    void ContentPass();
    void CallScreenPass();
    void CaptionPass();
    void HistoryDetailPass();
    void ChatPass();
    void PickerPass();
    void LargeTitlePass();
    void NewBuddyPass();
};

}  // namespace ui
