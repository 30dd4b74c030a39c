#pragma once
// Drawing: device contexts on the screen and on bitmaps, brushes, pens, fonts, text and images.
//
// Pixels are 32-bit; colours are COLORREF (0x00BBGGRR). A DC from BeginPaint/GetDC draws into the
// screen, clipped to the part of the window that can be seen; a memory DC (CreateCompatibleDC) draws
// into the bitmap selected into it. Text uses SDL2_ttf with a chain of fonts: a character the first
// font lacks is taken from the next font that has it (see fonts.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace wnd {

// ---- objects ----
inline constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
                     NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, SYSTEM_FONT = 13;
inline constexpr int PS_SOLID = 0, PS_DASH = 1, PS_NULL = 5;
HGDIOBJ GetStockObject(int which);
HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);  // filled black
HBITMAP CreateBitmap(int width, int height);                     // filled black
bool DeleteObject(HGDIOBJ object);                               // stock objects are never deleted
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, int kind);
inline constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 6, OBJ_BITMAP = 7;

struct BITMAP {
    LONG bmType = 0, bmWidth = 0, bmHeight = 0, bmWidthBytes = 0;
    WORD bmPlanes = 1, bmBitsPixel = 32;
    void* bmBits = nullptr;
};
int GetObject(HGDIOBJ object, int size, void* out);  // BITMAP or LOGFONT
bool GetBitmapSize(HBITMAP bitmap, SIZE* size);

// ---- regions ----
using HRGN = GdiObject*;
inline constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
inline constexpr int ERROR_REGION = 0;
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// dst = a op b; returns NULLREGION, SIMPLEREGION or COMPLEXREGION (window.h), ERROR_REGION on bad input.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int op);
bool PtInRegion(HRGN rgn, int x, int y);
bool FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);

// ---- device contexts ----
HDC CreateCompatibleDC(HDC hdc);  // hdc may be null
bool DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
bool RestoreDC(HDC hdc, int saved);  // saved -1: the last one
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
bool SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;
int SetBkMode(HDC hdc, int mode);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF GetTextColor(HDC hdc);
inline constexpr int HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90;
int GetDeviceCaps(HDC hdc, int index);

// ---- shapes and blits ----
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
bool Rectangle(HDC hdc, int left, int top, int right, int bottom);  // pen outline, brush inside
bool Ellipse(HDC hdc, int left, int top, int right, int bottom);
bool MoveToEx(HDC hdc, int x, int y, POINT* old);
bool LineTo(HDC hdc, int x, int y);  // the end point is not drawn
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC hdc, int x, int y);  // 0xFFFFFFFF outside the clip
inline constexpr DWORD SRCCOPY = 0x00CC0020, PATCOPY = 0x00F00021, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062,
                       DSTINVERT = 0x00550009;
bool PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
bool InvertRect(HDC hdc, const RECT* rect);  // every pixel's colour inverted
bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
bool StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop);  // nearest pixel
// Stretches like StretchBlt and leaves out the source pixels of the key colour.
bool TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                    COLORREF key);
inline bool TransparentImage(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                             COLORREF key) {
    return TransparentBlt(dst, x, y, w, h, src, sx, sy, sw, sh, key);
}
// Draws a bitmap, blending its alpha channel (images decoded with transparency), stretched.
bool DrawBitmapAlpha(HDC dst, int x, int y, int width, int height, HBITMAP bitmap);

// ---- fonts ----
struct LOGFONT {
    LONG lfHeight = 0;    // > 0: cell height (ascent + descent); < 0: character height; 0: default
    LONG lfWidth = 0;     // 0: natural width; else the glyphs are scaled sideways to this average width
    LONG lfWeight = 400;  // 700 bold
    BYTE lfItalic = 0, lfUnderline = 0;
    WString lfFaceName;  // any face maps to the default chain
};
inline constexpr LONG FW_NORMAL = 400, FW_BOLD = 700;
HFONT CreateFontIndirect(const LOGFONT& lf);
HFONT CreateFont(int height, int width, int weight);
struct TEXTMETRIC {
    LONG tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0, tmAveCharWidth = 0,
         tmMaxCharWidth = 0, tmWeight = 400;
};
// tmHeight = ascent + descent; tmInternalLeading = tmHeight - character height; tmAveCharWidth =
// the width of 'x'.
bool GetTextMetrics(HDC hdc, TEXTMETRIC* tm);
bool GetTextExtentPoint32(HDC hdc, WStringView text, SIZE* size);
// How many characters fit in maxWidth (GetTextExtentExPoint's count).
int GetTextFit(HDC hdc, WStringView text, int maxWidth);

// ---- text ----
inline constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                      DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                      DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000,
                      DT_WORD_ELLIPSIS = 0x40000;
// Draws text in the rectangle with the selected font, the text colour and, when the background mode
// is OPAQUE, the background colour behind each line. Lines break at CR/LF; DT_WORDBREAK wraps at
// spaces (and between CJK characters; a word wider than the line is broken). Without DT_NOPREFIX a
// '&' is dropped ("&&" gives one '&'). DT_CALCRECT only measures: the rectangle's bottom (and right,
// for single lines) is set and nothing is drawn. Returns the height of the text.
int DrawText(HDC hdc, WStringView text, RECT* rect, UINT format);
inline int DrawText(HDC hdc, const WChar* text, int count, RECT* rect, UINT format) {
    return DrawText(hdc, count < 0 ? WStringView(text) : WStringView(text, size_t(count)), rect, format);
}
// Every DrawText that draws reports what it drew: whether a line is wider, or the text taller,
// than its rectangle (clipped text; ellipsised and DT_NOCLIP text does not count) and whether a
// character has no glyph in any font. The gallery checks its screens with it.
struct TextAudit {
    WString text;
    RECT rect;
    UINT format = 0;
    bool overflow = false;
    bool missingGlyph = false;
};
using TextAuditHook = std::function<void(const TextAudit&)>;
void SetTextAuditHook(TextAuditHook hook);

inline constexpr UINT ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4;
bool ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, WStringView text);
bool TextOut(HDC hdc, int x, int y, WStringView text);

// ---- images ----
// Decoders take PNG, GIF (first frame), JPEG and BMP. Input larger than maxBytes, or declaring more
// than maxSide pixels on a side, is refused (null) before it is decoded.
struct ImageLimits {
    size_t maxBytes = 8u << 20;
    int maxSide = 4096;
};
// A bitmap with the image's alpha channel.
HBITMAP DecodeImage(const void* data, size_t size, const ImageLimits& limits = {});
HBITMAP LoadImageFile(const std::string& path, const ImageLimits& limits = {});
// Image size without decoding the pixels; false when the format is not known.
bool ReadImageSize(const void* data, size_t size, SIZE* out);
// Scales the image (bilinear) to width x height and blends it onto a background colour: an opaque
// bitmap ready for BitBlt.
HBITMAP ComposeImage(HBITMAP image, int width, int height, COLORREF background);

// Saves a bitmap as PNG (for tests and screenshots).
bool SaveBitmapPng(HBITMAP bitmap, const std::string& path);
// Reads one pixel of a bitmap (0xFFFFFFFF outside).
COLORREF GetBitmapPixel(HBITMAP bitmap, int x, int y);

}  // namespace wnd
