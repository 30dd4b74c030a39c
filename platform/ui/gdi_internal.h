#pragma once
// Internal: the objects behind GDI handles and the clip regions shared by the drawing code and the
// window manager.
#include <SDL.h>

#include <memory>
#include <vector>

#include "platform/ui/gdi.h"

namespace wnd {

// A region as a list of disjoint rectangles.
class Region {
public:
    Region() = default;
    explicit Region(const RECT& r) { Add(r); }
    void Add(const RECT& r);  // r must not overlap the rectangles already there
    void Intersect(const RECT& r);
    void Subtract(const RECT& r);
    bool Empty() const { return rects_.empty(); }
    RECT Bounds() const;
    bool Contains(int x, int y) const;
    void Offset(int dx, int dy);
    const std::vector<RECT>& Rects() const { return rects_; }

private:
    std::vector<RECT> rects_;
};

namespace fonts {
struct FontFace;
}

struct GdiObject {
    enum Kind { Brush, Pen, Font, Bitmap, Rgn } kind;
    bool stock = false;
    // brush and pen
    COLORREF colour = 0;
    bool null = false;
    int penStyle = PS_SOLID;
    int penWidth = 1;
    // font
    LOGFONT logFont;
    std::shared_ptr<fonts::FontFace> face;
    // bitmap: ARGB8888; alpha is meaningful only for decoded images
    SDL_Surface* surface = nullptr;
    bool hasAlpha = false;
    int selectedIn = 0;
    // region
    Region region;

    explicit GdiObject(Kind k) : kind(k) {}
    ~GdiObject();
};

struct DcState {
    HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr;
    COLORREF textColour = 0, bkColour = 0xFFFFFF;
    int bkMode = OPAQUE;
    POINT origin;  // device position of logical (0, 0)
    Region clip;   // in device coordinates
    POINT current;
};

struct DC {
    SDL_Surface* surface = nullptr;  // the target (screen or the selected bitmap)
    HGDIOBJ bitmap = nullptr;        // memory DC: the selected bitmap
    HGDIOBJ defaultBitmap = nullptr;
    bool memory = false;
    HWND hwnd = nullptr;
    DcState s;
    std::vector<DcState> saved;
};

// Makes a DC that draws onto the surface with the origin and clip given (device coordinates).
HDC MakeDc(SDL_Surface* surface, POINT origin, const Region& clip, HWND hwnd);
void FreeDc(HDC hdc);
SDL_Surface* NewSurface(int width, int height);
inline uint32_t ToPixel(COLORREF c) {
    return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF FromPixel(uint32_t p) { return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)); }
// Fills device rectangle r (clipped by the DC's clip) with a pixel value.
void FillDevice(HDC hdc, RECT r, uint32_t pixel);
// Blends a glyph coverage mask (8-bit alpha in an ARGB surface's alpha channel) at device (x, y).
void BlendMask(HDC hdc, SDL_Surface* mask, int x, int y, COLORREF colour);

}  // namespace wnd
