// GDI objects, device contexts, fills, shapes and blits on 32-bit SDL surfaces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/core.h"
#include "platform/ui/gdi_internal.h"

namespace wnd {

namespace {

// The pitch counts bytes, so the row offset is added before the cast and x after it, in whole
// pixels. There is no bounds check: callers pass points already limited by a clip or by the
// surface size.
uint32_t* PixelAt(SDL_Surface* s, int x, int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch) + x;
}

// The stock flag makes DeleteObject refuse the object, so one shared instance can be handed to
// every caller.
HGDIOBJ MakeStockBrush(COLORREF c, bool null = false) {
    auto* o = new GdiObject(GdiObject::Brush);
    o->stock = true;
    o->colour = c;
    o->null = null;
    return o;
}

HGDIOBJ MakeStockPen(COLORREF c, bool null = false) {
    auto* o = new GdiObject(GdiObject::Pen);
    o->stock = true;
    o->colour = c;
    o->null = null;
    o->penStyle = null ? PS_NULL : PS_SOLID;
    return o;
}

// One 1x1 bitmap shared by the memory DCs that have nothing else selected yet, so such a DC has a
// surface from the start. It is built on first use.
HGDIOBJ StockBitmap() {
    static HGDIOBJ b = [] {
        auto* o = new GdiObject(GdiObject::Bitmap);
        o->stock = true;
        o->surface = NewSurface(1, 1);
        return o;
    }();
    return b;
}

// Works on a copy, so the clip stored in the DC stays as it was. The rectangle must already be in
// device coordinates.
Region ClipOf(HDC hdc, RECT deviceRect) {
    Region r = hdc->s.clip;
    r.Intersect(deviceRect);
    return r;
}

// Adds the viewport origin: with origin (10, 20), logical (0, 0, 5, 5) becomes device (10, 20, 15,
// 25).
RECT ToDevice(HDC hdc, RECT r) {
    OffsetRect(&r, hdc->s.origin.x, hdc->s.origin.y);
    return r;
}

// The clip test also serves as the bounds check, because MakeDc and SelectObject limit the clip to
// the surface.
void PutPixel(HDC hdc, int dx, int dy, uint32_t pixel) {
    if (hdc->s.clip.Contains(dx, dy)) *PixelAt(hdc->surface, dx, dy) = pixel;
}

}  // namespace

GdiObject::~GdiObject() {
    if (surface) SDL_FreeSurface(surface);
}

// Sizes below 1 are raised to 1, so a request for 0 x 5 gives a 1 x 5 surface. Pixels start as
// opaque black; the result is null when SDL cannot create the surface.
SDL_Surface* NewSurface(int width, int height) {
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32, SDL_PIXELFORMAT_ARGB8888);
    if (s) SDL_FillRect(s, nullptr, 0xFF000000u);
    return s;
}

HDC MakeDc(SDL_Surface* surface, POINT origin, const Region& clip, HWND hwnd) {
    auto* dc = new DC;
    dc->surface = surface;
    dc->hwnd = hwnd;
    dc->s.origin = origin;
    dc->s.clip = clip;
    // The drawing code writes straight into pixel memory and relies on the clip alone, so the clip
    // must not reach past the surface.
    dc->s.clip.Intersect(RECT{0, 0, surface->w, surface->h});
    dc->s.pen = GetStockObject(BLACK_PEN);
    dc->s.brush = GetStockObject(WHITE_BRUSH);
    dc->s.font = GetStockObject(SYSTEM_FONT);
    // A window's own font takes precedence over the system font. Memory DCs pass a null window and
    // keep the default.
    if (core::Window* w = core::Get(hwnd); w && w->font) dc->s.font = w->font;
    return dc;
}

// Gives up the DC's hold on its bitmap but does not delete it; the bitmap stays with whoever
// created it, who can call DeleteObject once the count is back to 0.
void FreeDc(HDC hdc) {
    if (!hdc) return;
    if (hdc->bitmap) hdc->bitmap->selectedIn--;
    delete hdc;
}

// Overwrites the pixels without blending, one span per row of each clip rectangle. The caller
// converts to device coordinates first and supplies the alpha byte in the pixel.
void FillDevice(HDC hdc, RECT r, uint32_t pixel) {
    Region clip = ClipOf(hdc, r);
    for (const RECT& c : clip.Rects())
        for (int y = c.top; y < c.bottom; ++y) std::fill_n(PixelAt(hdc->surface, c.left, y), c.Width(), pixel);
}

// Only the mask's alpha is read; the colour comes from the argument. The clip is cut to the mask's
// box, so px - x and py - y stay inside the mask. Its rectangles are disjoint, so no pixel is
// blended twice.
void BlendMask(HDC hdc, SDL_Surface* mask, int x, int y, COLORREF colour) {
    RECT box{x, y, x + mask->w, y + mask->h};
    uint32_t cr = GetRValue(colour), cg = GetGValue(colour), cb = GetBValue(colour);
    SDL_LockSurface(mask);
    Region clip = ClipOf(hdc, box);
    for (const RECT& c : clip.Rects())
        for (int py = c.top; py < c.bottom; ++py)
            for (int px = c.left; px < c.right; ++px) {
                uint32_t a = *PixelAt(mask, px - x, py - y) >> 24;
                if (!a) continue;
                uint32_t* d = PixelAt(hdc->surface, px, py);
                uint32_t dr = (*d >> 16) & 0xFF, dg = (*d >> 8) & 0xFF, db = *d & 0xFF;
                // Weighted average by coverage: black text at alpha 128 over white gives (0 * 128
                // + 255 * 127) / 255 = 127.
                dr = (cr * a + dr * (255 - a)) / 255;
                dg = (cg * a + dg * (255 - a)) / 255;
                db = (cb * a + db * (255 - a)) / 255;
                *d = 0xFF000000u | (dr << 16) | (dg << 8) | db;
            }
    SDL_UnlockSurface(mask);
}

// ---- objects ----

HGDIOBJ GetStockObject(int which) {
    // The position in this table is the stock number, so the order must match WHITE_BRUSH (0) to
    // NULL_PEN (8) in gdi.h. The greys have equal bytes and read the same in COLORREF and pixel
    // order.
    static HGDIOBJ stock[14] = {MakeStockBrush(0xFFFFFF),
                                MakeStockBrush(0xC0C0C0),
                                MakeStockBrush(0x808080),
                                MakeStockBrush(0x404040),
                                MakeStockBrush(0x000000),
                                MakeStockBrush(0, true),
                                MakeStockPen(0xFFFFFF),
                                MakeStockPen(0x000000),
                                MakeStockPen(0, true),
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};
    // The font number 13 lies outside the range the table lookup accepts, so it is answered first.
    // The font is created at the first request and shared from then on.
    if (which == SYSTEM_FONT) {
        static HGDIOBJ font = [] {
            HFONT f = CreateFont(16, 0, FW_NORMAL);
            if (f) f->stock = true;
            return f;
        }();
        return font;
    }
    return which >= 0 && which < 9 ? stock[which] : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto* o = new GdiObject(GdiObject::Brush);
    o->colour = colour & 0xFFFFFF;
    return o;
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    auto* o = new GdiObject(GdiObject::Pen);
    o->penStyle = style;
    // A width of at least 1 keeps LineTo's half-width from going negative.
    o->penWidth = std::max(1, width);
    o->colour = colour & 0xFFFFFF;
    // The drawing functions test this flag rather than the style, so both must agree for a PS_NULL
    // pen.
    o->null = style == PS_NULL;
    return o;
}

HBITMAP CreateBitmap(int width, int height) {
    auto* o = new GdiObject(GdiObject::Bitmap);
    o->surface = NewSurface(width, height);
    if (!o->surface) {
        delete o;
        return nullptr;
    }
    return o;
}

// The DC is ignored, and may be null, because bitmaps here share one pixel format.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) { return CreateBitmap(width, height); }

// Refuses a bitmap that is still selected, since the DC holds a bare pointer to its surface.
// Select the old bitmap back or delete the DC first, then delete the bitmap.
bool DeleteObject(HGDIOBJ object) {
    if (!object || object->stock || object->selectedIn > 0) return false;
    delete object;
    return true;
}

// Returns the object that was replaced, so the caller can select it back later. Null means nothing
// changed: a null argument, a region, or a bitmap for a DC that is not a memory DC.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    if (!hdc || !object) return nullptr;
    HGDIOBJ old = nullptr;
    switch (object->kind) {
    case GdiObject::Brush: old = hdc->s.brush, hdc->s.brush = object; break;
    case GdiObject::Pen: old = hdc->s.pen, hdc->s.pen = object; break;
    case GdiObject::Font: old = hdc->s.font, hdc->s.font = object; break;
    case GdiObject::Bitmap:
        if (!hdc->memory) return nullptr;
        old = hdc->bitmap;
        // Released before the new one is counted, so selecting the same bitmap again leaves its
        // count unchanged.
        if (old) old->selectedIn--;
        hdc->bitmap = object;
        object->selectedIn++;
        hdc->surface = object->surface;
        // The old clip was sized for the previous bitmap, so it is replaced by the full area of
        // the new one; any clipping set before is lost.
        hdc->s.clip = Region(RECT{0, 0, object->surface->w, object->surface->h});
        // Saved states get the new clip too. Otherwise RestoreDC could bring back a clip larger
        // than the current bitmap, and drawing would write past its pixels.
        for (auto& s : hdc->saved) s.clip = hdc->s.clip;
        break;
    case GdiObject::Rgn: return nullptr;
    }
    return old;
}

HGDIOBJ GetCurrentObject(HDC hdc, int kind) {
    switch (kind) {
    case OBJ_PEN: return hdc->s.pen;
    case OBJ_BRUSH: return hdc->s.brush;
    case OBJ_FONT: return hdc->s.font;
    case OBJ_BITMAP: return hdc->bitmap;
    default: return nullptr;
    }
}

// Returns the number of bytes filled in, or 0 when the kind is not handled or the buffer is too
// small. For a font, out must point to a constructed LOGFONT, because its face name is a string
// object that gets assigned.
int GetObject(HGDIOBJ object, int size, void* out) {
    if (!object || !out) return 0;
    if (object->kind == GdiObject::Bitmap && size >= int(sizeof(BITMAP))) {
        auto* b = static_cast<BITMAP*>(out);
        *b = BITMAP{};
        b->bmWidth = object->surface->w;
        b->bmHeight = object->surface->h;
        b->bmWidthBytes = object->surface->pitch;
        return sizeof(BITMAP);
    }
    if (object->kind == GdiObject::Font && size >= int(sizeof(LOGFONT))) {
        *static_cast<LOGFONT*>(out) = object->logFont;
        return sizeof(LOGFONT);
    }
    return 0;
}

bool GetBitmapSize(HBITMAP bitmap, SIZE* size) {
    if (!bitmap || bitmap->kind != GdiObject::Bitmap) return false;
    *size = SIZE{bitmap->surface->w, bitmap->surface->h};
    return true;
}

// ---- device contexts ----

HDC CreateCompatibleDC(HDC) {
    HGDIOBJ b = StockBitmap();
    HDC dc = MakeDc(b->surface, POINT{0, 0}, Region(RECT{0, 0, 1, 1}), nullptr);
    dc->memory = true;
    dc->bitmap = b;
    b->selectedIn++;
    return dc;
}

// Frees memory DCs only; a DC made for a window is refused.
bool DeleteDC(HDC hdc) {
    if (!hdc || !hdc->memory) return false;
    FreeDc(hdc);
    return true;
}

// The returned depth counts from 1 and is the value RestoreDC takes. The selected bitmap is not
// part of the saved state.
int SaveDC(HDC hdc) {
    hdc->saved.push_back(hdc->s);
    return int(hdc->saved.size());
}

bool RestoreDC(HDC hdc, int saved) {
    int n = int(hdc->saved.size());
    // Negative numbers count back from the newest: with three states saved, -1 becomes 3 and -3
    // becomes 1, while -4 becomes 0 and is refused.
    if (saved < 0) saved = n + 1 + saved;
    if (saved < 1 || saved > n) return false;
    hdc->s = hdc->saved[size_t(saved - 1)];
    // Drops the restored state and those saved after it: restoring 2 of 3 leaves only the first.
    hdc->saved.resize(size_t(saved - 1));
    return true;
}

static int RegionType(HDC hdc) {
    return hdc->s.clip.Empty() ? NULLREGION : hdc->s.clip.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The rectangle is converted with the origin in force now. The clip is kept in device coordinates,
// so moving the origin later does not move the excluded area.
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    hdc->s.clip.Subtract(ToDevice(hdc, RECT{left, top, right, bottom}));
    return RegionType(hdc);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    hdc->s.clip.Intersect(ToDevice(hdc, RECT{left, top, right, bottom}));
    return RegionType(hdc);
}

// Replaces the origin instead of adding to it; a caller that wants a relative shift must add the
// old value itself.
bool SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) {
    if (old) *old = hdc->s.origin;
    hdc->s.origin = POINT{x, y};
    return true;
}

int SetBkMode(HDC hdc, int mode) {
    int old = hdc->s.bkMode;
    hdc->s.bkMode = mode;
    return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
    COLORREF old = hdc->s.bkColour;
    hdc->s.bkColour = colour & 0xFFFFFF;
    return old;
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
    COLORREF old = hdc->s.textColour;
    hdc->s.textColour = colour & 0xFFFFFF;
    return old;
}

COLORREF GetTextColor(HDC hdc) { return hdc->s.textColour; }

int GetDeviceCaps(HDC hdc, int index) {
    int w = hdc ? hdc->surface->w : core::G().width, h = hdc ? hdc->surface->h : core::G().height;
    // A window DC draws into the shared screen surface, so it reports the screen size kept by the
    // core, as does a null DC. A memory DC reports its bitmap's size.
    if (hdc && !hdc->memory) w = core::G().width, h = core::G().height;
    switch (index) {
    case HORZRES: return w;
    case VERTRES: return h;
    case LOGPIXELSX:
    // The density follows the screen's shorter side, even for a memory DC: 480 x 800 gives 192,
    // 320 x 480 gives 96.
    case LOGPIXELSY: return std::min(core::G().width, core::G().height) >= 480 ? 192 : 96;
    default: return 0;
    }
}

// ---- shapes ----

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (!hdc || !rect || !brush || brush->null) return 0;
    FillDevice(hdc, ToDevice(hdc, *rect), ToPixel(brush->colour));
    return 1;
}

bool FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    if (!rgn || rgn->kind != GdiObject::Rgn) return false;
    // The region is in logical coordinates here; FillRect adds the DC's origin to each rectangle.
    for (const RECT& r : rgn->region.Rects()) FillRect(hdc, &r, brush);
    return true;
}

// Draws four strips one pixel thick just inside the rectangle. They overlap at the corners, which
// does no harm because the fill is opaque.
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (!hdc || !rect || !brush || brush->null || IsRectEmpty(rect)) return 0;
    RECT r = ToDevice(hdc, *rect);
    uint32_t p = ToPixel(brush->colour);
    FillDevice(hdc, RECT{r.left, r.top, r.right, r.top + 1}, p);
    FillDevice(hdc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, p);
    FillDevice(hdc, RECT{r.left, r.top, r.left + 1, r.bottom}, p);
    FillDevice(hdc, RECT{r.right - 1, r.top, r.right, r.bottom}, p);
    return 1;
}

bool Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    RECT r{left, top, right, bottom};
    if (IsRectEmpty(&r)) return false;
    HGDIOBJ brush = hdc->s.brush, pen = hdc->s.pen;
    if (brush && !brush->null) {
        RECT inner = r;
        // With a visible pen the fill leaves the border to the outline; without one it covers the
        // full rectangle. The outline comes second, so a wider pen paints over the fill's edge.
        if (pen && !pen->null) InflateRect(&inner, -1, -1);
        FillDevice(hdc, ToDevice(hdc, inner), ToPixel(brush->colour));
    }
    if (pen && !pen->null) {
        POINT old;
        MoveToEx(hdc, left, top, &old);
        // Right and bottom are exclusive, hence the - 1. LineTo leaves out its end point, and each
        // side starts where the previous one ended, so the four sides together close the corners.
        LineTo(hdc, right - 1, top);
        LineTo(hdc, right - 1, bottom - 1);
        LineTo(hdc, left, bottom - 1);
        LineTo(hdc, left, top);
        // Puts the current position back, so a caller's own MoveToEx and LineTo sequence is not
        // disturbed.
        MoveToEx(hdc, old.x, old.y, nullptr);
    }
    return true;
}

bool Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    if (rx <= 0 || ry <= 0) return false;
    // Tests the pixel's centre against the ellipse equation. In a 4 x 4 box, pixel (0, 0) gives
    // 0.5625 + 0.5625 = 1.125 and is out, while (1, 0) gives 0.0625 + 0.5625 = 0.625 and is in, so
    // just the corners drop off.
    auto inside = [&](int x, int y) {
        double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    HGDIOBJ brush = hdc->s.brush, pen = hdc->s.pen;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            if (!inside(x, y)) continue;
            // An inside pixel with an outside neighbour forms the outline, which is thus thin
            // whatever the pen's width. With a null pen these pixels fall through to the brush.
            bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            int dx = x + hdc->s.origin.x, dy = y + hdc->s.origin.y;
            if (edge && pen && !pen->null)
                PutPixel(hdc, dx, dy, ToPixel(pen->colour));
            else if (brush && !brush->null)
                PutPixel(hdc, dx, dy, ToPixel(brush->colour));
        }
    return true;
}

bool MoveToEx(HDC hdc, int x, int y, POINT* old) {
    if (old) *old = hdc->s.current;
    hdc->s.current = POINT{x, y};
    return true;
}

bool LineTo(HDC hdc, int x, int y) {
    HGDIOBJ pen = hdc->s.pen;
    POINT from = hdc->s.current;
    // The position moves before the pen is checked, so a line with a null pen still advances it.
    hdc->s.current = POINT{x, y};
    if (!pen || pen->null) return true;
    uint32_t p = ToPixel(pen->colour);
    // Bresenham's algorithm with dy held negative, so one error term serves every direction. From
    // (0, 0) to (3, 1), err starts at 2 and the points drawn are (0, 0), (1, 0) and (2, 1); the
    // loop stops on reaching (3, 1).
    int x0 = from.x, y0 = from.y, dx = std::abs(x - x0), dy = -std::abs(y - y0);
    int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1, err = dx + dy, step = 0;
    // Offset that centres the square stamp of a wide pen: width 3 covers x0 - 1 to x0 + 1, while
    // an even width 2 covers x0 and x0 + 1.
    int half = (pen->penWidth - 1) / 2;
    while (x0 != x || y0 != y) {
        // Dashes are three steps on, three off, counted afresh for each line.
        bool on = pen->penStyle != PS_DASH || (step % 6) < 3;
        if (on) {
            if (pen->penWidth <= 1)
                PutPixel(hdc, x0 + hdc->s.origin.x, y0 + hdc->s.origin.y, p);
            else
                FillDevice(
                    hdc,
                    ToDevice(hdc, RECT{x0 - half, y0 - half, x0 - half + pen->penWidth, y0 - half + pen->penWidth}), p);
        }
        ++step;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
    return true;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
    PutPixel(hdc, x + hdc->s.origin.x, y + hdc->s.origin.y, ToPixel(colour));
    return colour;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    int dx = x + hdc->s.origin.x, dy = y + hdc->s.origin.y;
    // The failure value has its top byte set, which FromPixel's 24-bit colours do not, so it
    // cannot be mistaken for a pixel.
    if (!hdc->s.clip.Contains(dx, dy)) return 0xFFFFFFFFu;
    return FromPixel(*PixelAt(hdc->surface, dx, dy));
}

// ---- blits ----

bool PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    RECT r = ToDevice(hdc, RECT{x, y, x + width, y + height});
    switch (rop) {
    case WHITENESS: FillDevice(hdc, r, 0xFFFFFFFFu); return true;
    case BLACKNESS: FillDevice(hdc, r, 0xFF000000u); return true;
    case PATCOPY:
        if (hdc->s.brush && !hdc->s.brush->null) FillDevice(hdc, r, ToPixel(hdc->s.brush->colour));
        return true;
    case DSTINVERT: {
        Region clip = ClipOf(hdc, r);
        for (const RECT& c : clip.Rects())
            for (int row = c.top; row < c.bottom; ++row) {
                uint32_t* p = PixelAt(hdc->surface, c.left, row);
                // Flips the colour bits and leaves alpha alone, so inverting twice restores the
                // picture. This relies on the clip's rectangles being disjoint: an overlap would
                // be flipped back.
                for (int i = 0; i < c.Width(); ++i) p[i] ^= 0x00FFFFFFu;
            }
        return true;
    }
    default: return false;
    }
}

bool InvertRect(HDC hdc, const RECT* rect) {
    return rect && PatBlt(hdc, rect->left, rect->top, rect->Width(), rect->Height(), DSTINVERT);
}

namespace {

enum class BlitMode { Copy, Key, Alpha };

// Walks the visible destination pixels and looks up the nearest source pixel for each. Source
// coordinates are surface pixels; the callers add the source DC's origin beforehand.
bool Blit(HDC dst, int x, int y, int w, int h, SDL_Surface* src, int sx, int sy, int sw, int sh, BlitMode mode,
          COLORREF key) {
    // Rejecting sizes of zero or less also protects the divisions by w and h below. Mirroring
    // through negative sizes is not supported.
    if (!dst || !src || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
    // A copy within one surface reads from a snapshot so that overlapping areas come out right.
    SDL_Surface* copy = nullptr;
    if (src == dst->surface) {
        copy = SDL_ConvertSurface(src, src->format, 0);
        src = copy;
    }
    RECT box = ToDevice(dst, RECT{x, y, x + w, y + h});
    // The alpha byte is left out of the comparison, so the key matches on colour alone.
    uint32_t keyPixel = ToPixel(key) & 0xFFFFFF;
    Region clip = ClipOf(dst, box);
    for (const RECT& c : clip.Rects())
        for (int py = c.top; py < c.bottom; ++py) {
            // Measured from the box, not the clip, so a partial repaint picks the same source rows
            // as a full one. Shrinking 10 rows to 4 reads rows 0, 2, 5 and 7. The 64-bit product
            // avoids overflow on large sizes.
            int srcY = sy + int((int64_t(py - box.top) * sh) / h);
            if (srcY < 0 || srcY >= src->h) continue;
            for (int px = c.left; px < c.right; ++px) {
                int srcX = sx + int((int64_t(px - box.left) * sw) / w);
                // Destination pixels that map outside the source keep their old content.
                if (srcX < 0 || srcX >= src->w) continue;
                uint32_t s = *PixelAt(src, srcX, srcY);
                uint32_t* d = PixelAt(dst->surface, px, py);
                if (mode == BlitMode::Copy) {
                    *d = s | 0xFF000000u;
                } else if (mode == BlitMode::Key) {
                    if ((s & 0xFFFFFF) != keyPixel) *d = s | 0xFF000000u;
                } else {
                    uint32_t a = s >> 24;
                    if (a == 255) {
                        *d = s;
                    } else if (a) {
                        // The source colour is not premultiplied: 200 at alpha 128 over 100 gives
                        // (25600 + 12700) / 255 = 150. The stored result is opaque again.
                        auto mix = [a](uint32_t sc, uint32_t dc) { return (sc * a + dc * (255 - a)) / 255; };
                        uint32_t r = mix((s >> 16) & 0xFF, (*d >> 16) & 0xFF);
                        uint32_t g = mix((s >> 8) & 0xFF, (*d >> 8) & 0xFF);
                        uint32_t b = mix(s & 0xFF, *d & 0xFF);
                        *d = 0xFF000000u | (r << 16) | (g << 8) | b;
                    }
                }
            }
        }
    if (copy) SDL_FreeSurface(copy);
    return true;
}

}  // namespace

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
    // Other operations need no source, so src may be null for them; codes PatBlt does not know
    // return false.
    if (rop != SRCCOPY) return PatBlt(dst, x, y, width, height, rop);
    if (!src) return false;
    return Blit(dst, x, y, width, height, src->surface, sx + src->s.origin.x, sy + src->s.origin.y, width, height,
                BlitMode::Copy, 0);
}

bool StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    if (rop != SRCCOPY) return PatBlt(dst, x, y, width, height, rop);
    if (!src) return false;
    return Blit(dst, x, y, width, height, src->surface, sx + src->s.origin.x, sy + src->s.origin.y, sw, sh,
                BlitMode::Copy, 0);
}

bool TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                    COLORREF key) {
    if (!src) return false;
    return Blit(dst, x, y, width, height, src->surface, sx + src->s.origin.x, sy + src->s.origin.y, sw, sh,
                BlitMode::Key, key);
}

// A bitmap without the alpha flag is copied as opaque, so its alpha bytes have no effect.
bool DrawBitmapAlpha(HDC dst, int x, int y, int width, int height, HBITMAP bitmap) {
    if (!bitmap || bitmap->kind != GdiObject::Bitmap) return false;
    return Blit(dst, x, y, width, height, bitmap->surface, 0, 0, bitmap->surface->w, bitmap->surface->h,
                bitmap->hasAlpha ? BlitMode::Alpha : BlitMode::Copy, 0);
}

COLORREF GetBitmapPixel(HBITMAP bitmap, int x, int y) {
    if (!bitmap || !bitmap->surface || x < 0 || y < 0 || x >= bitmap->surface->w || y >= bitmap->surface->h)
        return 0xFFFFFFFFu;
    return FromPixel(*PixelAt(bitmap->surface, x, y));
}

}  // namespace wnd
