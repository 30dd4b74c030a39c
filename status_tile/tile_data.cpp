/*
 * Turns the client's registry values into what the home screen tile shows, and brings a running
 * client forward. A home paint reads the state and counters, checks them against the client's
 * mutex, picks the language, has DescribeTile choose icon and lines, and then draws them. Reads
 * that fail leave the caller's variables alone, so values and language index carry over from one
 * paint to the next. The icons and the index live in a TileResources that must be made before
 * painting and deleted afterwards.
 */
#include "status_tile/tile_data.h"

#include "platform/device/device_info.h"
#include "platform/registry/registry.h"
#include "platform/shell/instance.h"
#include "platform/shell/sleep.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "platform/text/utf.h"
#include "resources/strings.h"
#include "status_tile/client_launch.h"
#include "resources/tile_string_ids.h"

using namespace wnd;
namespace reg = plat::reg;

namespace {

// As LangUI this leaves the index from InitLanguageIndex in force.
constexpr uint32_t kNoLanguageChosen = 999;
constexpr int kIconSize = 16;
// With the pause below, 25 rounds wait at most 12.5 seconds for a window.
constexpr int kActivateRounds = 25;
constexpr uint32_t kActivateRetryMs = 500;

// A 16 x 16 icon: a filled disc of the colour on white.
HBITMAP MakeIcon(COLORREF colour) {
    HBITMAP bitmap = CreateBitmap(kIconSize, kIconSize);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const RECT all{0, 0, kIconSize, kIconSize};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH fill = CreateSolidBrush(colour);
    HPEN edge = CreatePen(PS_SOLID, 1, RGB(64, 64, 64));
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    HGDIOBJ oldPen = SelectObject(dc, edge);
    Ellipse(dc, 1, 1, kIconSize - 1, kIconSize - 1);
    // Pen, brush and bitmap are selected out before anything is deleted, since GDI objects must
    // not be deleted while a DC holds them. The bitmap passes to the caller, who deletes it.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldBitmap);
    DeleteObject(edge);
    DeleteObject(fill);
    DeleteDC(dc);
    return bitmap;
}

bool ReadTileDword(reg::HKEY key, WStringView name, int* out) {
    uint32_t value = 0;
    // Goes in as the room available and comes back as the stored length, so a value that is not
    // exactly four bytes is refused and out stays as it was.
    uint32_t size = sizeof value;
    if (reg::QueryValue(key, name, nullptr, reinterpret_cast<uint8_t*>(&value), &size) != reg::ERROR_SUCCESS ||
        size != sizeof value)
        return false;
    *out = int(value);
    return true;
}

void DrawIcon(HDC dc, HBITMAP icon, int x, int y) {
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, icon);
    // White counts as transparent, so the corners MakeIcon left around the disc let the tile's
    // background through.
    TransparentImage(dc, x, y, kIconSize, kIconSize, source, 0, 0, kIconSize, kIconSize, RGB(255, 255, 255));
    SelectObject(source, old);
    DeleteDC(source);
}

COLORREF HostColour(plat::com::IHomePluginEnvironment* environment, uintptr_t handle, const WChar* name,
                    COLORREF fallback) {
    COLORREF colour = fallback;
    // The fallback is set again because a failed call may have written to colour.
    if (environment && environment->GetColor(handle, name, &colour) != plat::com::S_OK) colour = fallback;
    return colour;
}

}  // namespace

TileResources* CreateTileResources() {
    auto* resources = new TileResources;
    resources->languageIndex = InitLanguageIndex();
    resources->onlineIcon = MakeIcon(RGB(0, 170, 60));
    resources->offlineIcon = MakeIcon(RGB(150, 150, 150));
    return resources;
}

void DeleteTileResources(TileResources* resources) {
    if (!resources) return;
    DeleteObject(resources->onlineIcon);
    DeleteObject(resources->offlineIcon);
    delete resources;
}

// Whole LCIDs are compared, not just the primary language: 2052 and 1028 are both Chinese but give
// 6 and 7. An LCID not listed gives 0, English.
int LanguageIndexOfLcid(uint32_t lcid) {
    switch (lcid) {
    case 1049: return 1;
    case 1036: return 2;
    case 1031: return 3;
    case 1034: return 4;
    case 1040: return 5;
    case 2052: return 6;
    case 1028: return 7;
    default: return 0;
    }
}

// The system language counts only when it differs from the recorded LastLSID: 1033 recorded and
// 1031 now gives 3, while 1031 for both gives 0. With nothing recorded there is no change to see,
// so the result is 0 too.
int InitLanguageIndex() {
    uint32_t lastLcid = 0;
    if (!ReadSettingsDword(u"LastLSID", &lastLcid)) return 0;
    const uint32_t systemLcid = plat::device::QuerySystemDefaultLcid();
    return systemLcid != lastLcid ? LanguageIndexOfLcid(systemLcid) : 0;
}

void ReadLangUI(int* index) {
    uint32_t language = 0;
    // The number is taken without a range check; DescribeTile's string lookup shows English for an
    // index the tile lacks.
    if (ReadSettingsDword(u"LangUI", &language) && language != kNoLanguageChosen) *index = int(language);
}

void ReadPluginState(int* state, int* missedCalls, int* missedChats) {
    reg::HKEY key = nullptr;
    if (reg::OpenKey(reg::HKEY_LOCAL_MACHINE, kStatusTileDataKey, &key, reg::KEY_READ) != reg::ERROR_SUCCESS) return;
    ReadTileDword(key, u"ApplicationState", state);
    ReadTileDword(key, u"ApplicationMissedCalls", missedCalls);
    ReadTileDword(key, u"ApplicationMissedChats", missedChats);
    reg::CloseKey(key);
    if (*state == kStateNotRunning) return;
    uint32_t error = 0;
    ProbeClientMutex(&error);
    // A client that crashed leaves its last state behind, so a stored 2 stands only while the
    // mutex exists. Another result, a failed probe included, counts as not running. The counters
    // stay as read, and DescribeTile ignores them in that state.
    if (error != plat::shell::kErrorAlreadyExists) *state = kStateNotRunning;
}

TileDrawing DescribeTile(const TileValues& values, int languageIndex) {
    const res::StringTable& strings = res::StringTable::Tile();
    auto text = [&](uint32_t id) { return strings.Localised(id, languageIndex); };
    TileDrawing drawing;
    // Online is tested first because its number also lies inside the range below. A state outside
    // the range keeps the default icon of 0, which PaintStatus takes as none.
    if (values.state == kStateOnline)
        drawing.icon = kOnlineIconId;
    else if (values.state >= kStateNotRunning && values.state <= kStateNotRegistered)
        drawing.icon = kOfflineIconId;
    // Counters replace the state text unless the client is not running: state 2 with 3 calls and 4
    // chats gives two counter lines, state 0 with 5 and 5 gives only the not running line.
    if (values.state == kStateNotRunning || (values.missedCalls == 0 && values.missedChats == 0)) {
        switch (values.state) {
        case kStateNotRunning: drawing.lines.push_back(text(res::kTileVelmoIsNotRunning)); break;
        case kStateReconnecting: drawing.lines.push_back(text(res::kTileVelmoIsReconnectingTo)); break;
        case kStateOnline: drawing.lines.push_back(text(res::kTileVelmoIsCurrentlyOnline)); break;
        case kStateNotRegistered: drawing.lines.push_back(text(res::kTileNotRegistered)); break;
        default: break;
        }
        return drawing;
    }
    if (values.missedCalls != 0)
        drawing.lines.push_back(text(res::kTileMissedCalls) + plat::Utf8ToUtf16(std::to_string(values.missedCalls)));
    if (values.missedChats != 0)
        drawing.lines.push_back(text(res::kTileChatMessagesWaiting) +
                                plat::Utf8ToUtf16(std::to_string(values.missedChats)));
    return drawing;
}

int GetHeight() {
    HDC dc = GetDC(nullptr);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(nullptr, dc);
    // Room for two text lines plus 5 pixels: a font 16 high without external leading gives 37.
    return 2 * (tm.tmHeight + tm.tmExternalLeading) + 5;
}

void PaintStatus(TileValues* values, TileResources* resources, const plat::com::HomeEvent& event, int mode,
                 plat::com::IHomePluginEnvironment* environment, uintptr_t handle) {
    HDC dc = event.hdc;
    const RECT& rect = event.rect;
    if (mode == kPaintHome) {
        if (event.selected) {
            SetTextColor(dc, HostColour(environment, handle, u"COLOR_HOMEHIGHLIGHTTEXT", RGB(255, 255, 255)));
            const COLORREF background = HostColour(environment, handle, u"COLOR_HOMEHIGHLIGHT", RGB(0, 0, 128));
            SetBkMode(dc, OPAQUE);
            SetBkColor(dc, background);
            HBRUSH brush = CreateSolidBrush(background);
            FillRect(dc, &rect, brush);
            DeleteObject(brush);
        } else {
            SetTextColor(dc, HostColour(environment, handle, u"COLOR_HOMETEXT", RGB(0, 0, 0)));
            SetBkMode(dc, TRANSPARENT);
        }
        // Only a home paint reads the registry again; in another mode the values passed in are
        // drawn as they are, in the text colour the DC already has.
        ReadPluginState(&values->state, &values->missedCalls, &values->missedChats);
    } else {
        SetBkMode(dc, TRANSPARENT);
    }

    const int height = GetHeight();
    ReadLangUI(&resources->languageIndex);
    const TileDrawing drawing = DescribeTile(*values, resources->languageIndex);
    int textX = rect.left + 10;
    if (drawing.icon) {
        DrawIcon(dc, drawing.icon == kOnlineIconId ? resources->onlineIcon : resources->offlineIcon, rect.left + 10,
                 rect.top + (height - kIconSize) / 2);
        // Icon width plus 10 pixels on either side; without an icon the text starts at 10.
        textX = rect.left + kIconSize + 20;
    }

    LOGFONT lf;
    GetObject(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    // At 96 dpi this is 201 / 18, so 11.
    lf.lfHeight = (GetDeviceCaps(dc, LOGPIXELSY) * 2 + 9) / 18;  // LOGPIXELSY / 9, halves up
    lf.lfWeight = mode == kPaintHome ? FW_BOLD : FW_NORMAL;
    HFONT font = CreateFontIndirect(lf);
    HGDIOBJ oldFont = SelectObject(dc, font);

    const UINT format = DT_SINGLELINE | DT_VCENTER;
    RECT area{textX, rect.top, rect.right, rect.bottom};
    if (drawing.lines.size() == 2) {
        RECT upper = area;
        // Each line loses half the tile's height from the opposite edge, so DT_VCENTER centres it
        // in its own half.
        upper.bottom -= height / 2;
        RECT lower = area;
        lower.top += height / 2;
        DrawText(dc, drawing.lines[0], &upper, format);
        DrawText(dc, drawing.lines[1], &lower, format);
    } else if (drawing.lines.size() == 1) {
        DrawText(dc, drawing.lines[0], &area, format);
    }
    // The DC belongs to the event, so its own font goes back before ours is deleted.
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

// Returns 1 when a window was brought forward, and 0 when no client holds the mutex or none showed
// a window in time; a failed probe gives an error code.
plat::com::HRESULT ActivateOrStartProgram() {
    for (int round = 0; round < kActivateRounds; ++round) {
        uint32_t error = 0;
        if (!ProbeClientMutex(&error))
            return error == plat::shell::kErrorInvalidHandle ? plat::com::E_INVALIDARG : plat::com::E_FAIL;
        // Checked in each round, so a client that ends during the wait gives 0 at once.
        if (error != plat::shell::kErrorAlreadyExists) return 0;
        if (plat::shell::FindProgramWindow(kClientInstanceName)) {
            plat::shell::BringProgramWindowForward(kClientInstanceName);
            return 1;
        }
        // The mutex exists but the window does not yet, as in a client still starting. A window
        // that comes during the third pause is found in round four, after 1500 ms.
        plat::shell::Sleep(kActivateRetryMs);
    }
    return 0;
}
