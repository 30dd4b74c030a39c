#pragma once
// What the tile shows and how it reads it: the client's published state and counters (HKLM
// "\SOFTWARE\Velmo\StatusTileData", written by the client), the language, the icons, and the
// tile's painting.
#include <cstdint>
#include <vector>

#include "platform/shell/home_plugin.h"
#include "platform/ui/types.h"

inline constexpr WStringView kStatusTileDataKey = u"\\SOFTWARE\\Velmo\\StatusTileData";

// Published states.
inline constexpr int kStateNotRunning = 0;
inline constexpr int kStateReconnecting = 1;
inline constexpr int kStateOnline = 2;
inline constexpr int kStateNotRegistered = 3;

// The tile's resources: the two 16 x 16 icons (white is transparent) and its language index.
struct TileResources {
    wnd::HBITMAP onlineIcon = nullptr;   // bitmap 103
    wnd::HBITMAP offlineIcon = nullptr;  // bitmap 102
    int languageIndex = 0;
};

// Loads the icons and sets the language index from the system language (InitLanguageIndex).
TileResources* CreateTileResources();
void DeleteTileResources(TileResources* resources);

// The language index of a system locale id: 1049 -> 1, 1036 -> 2, 1031 -> 3, 1034 -> 4, 1040 -> 5,
// 2052 -> 6, 1028 -> 7, any other 0 (English).
int LanguageIndexOfLcid(uint32_t lcid);
// 0 when "LastLSID" cannot be read; the index of the system language when it differs from
// "LastLSID"; 0 when they are equal.
int InitLanguageIndex();
// "LangUI" overrides the index unless it is 999 (no choice made) or unreadable.
void ReadLangUI(int* index);

// Reads the three published values; each output changes only when its value was read. A state
// other than 0 counts only while the client's mutex exists.
void ReadPluginState(int* state, int* missedCalls, int* missedChats);

// The published values a tile shows.
struct TileValues {
    int state = 0;
    int missedCalls = 0;
    int missedChats = 0;
    bool operator==(const TileValues&) const = default;
};

// What the tile shows for its values: the icon (kOnlineIconId, kOfflineIconId or 0 for none) and one
// line (the state, or the one counter that is not 0) or two lines (missed calls above, waiting chats
// below). Counters show only while the state is not 0.
inline constexpr int kOnlineIconId = 103;
inline constexpr int kOfflineIconId = 102;
struct TileDrawing {
    int icon = 0;
    std::vector<WString> lines;
};
TileDrawing DescribeTile(const TileValues& values, int languageIndex);

// Two lines of the desktop's text plus 5 pixels.
int GetHeight();

// Paints the tile into event->hdc within event->rect. Mode 1 (home screen): colours from the host
// (environment may be null: black on the host's background), values read now into *values. Mode 0
// (Today item): the text colour set by the caller, transparent background, *values as stored.
inline constexpr int kPaintHome = 1;
inline constexpr int kPaintToday = 0;
void PaintStatus(TileValues* values, TileResources* resources, const plat::com::HomeEvent& event, int mode,
                 plat::com::IHomePluginEnvironment* environment, uintptr_t handle);

// The tap or action key: brings the running client forward (1), or returns 0 when it does not run
// (after up to 25 rounds of 500 ms while it runs without a window); E_INVALIDARG / E_FAIL when the
// mutex cannot be probed. The caller starts the client on 0.
plat::com::HRESULT ActivateOrStartProgram();
