// Rectangle helpers and rectangle-list regions.
#include <algorithm>

#include "platform/ui/gdi_internal.h"

namespace wnd {

bool SetRect(RECT* r, int left, int top, int right, int bottom) {
    *r = RECT{left, top, right, bottom};
    return true;
}
// This yields {0,0,0,0}, which IsRectEmpty accepts as empty.
bool SetRectEmpty(RECT* r) {
    *r = RECT{};
    return true;
}
// Inverted rectangles count as empty too, not just zero-sized ones, so IntersectRect can test its
// raw result here without ordering the edges first.
bool IsRectEmpty(const RECT* r) { return r->right <= r->left || r->bottom <= r->top; }
// Right and bottom are exclusive: with left 0 and right 10, x = 9 is inside and x = 10 is not, so
// two rectangles sharing an edge never both contain a point.
bool PtInRect(const RECT* r, POINT p) { return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom; }
bool OffsetRect(RECT* r, int dx, int dy) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return true;
}
// Negative amounts shrink. Shrinking too far leaves the edges crossed rather than clamped:
// {0,0,4,4} by -3 becomes {3,3,1,1}, which IsRectEmpty reports as empty.
bool InflateRect(RECT* r, int dx, int dy) {
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return true;
}
bool IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    // Built in a local, so out may be the same rectangle as a or b. Rectangles that only touch
    // give a zero width or height and count as not intersecting.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *out = RECT{};
        return false;
    }
    *out = r;
    return true;
}
// An empty input is ignored instead of stretching the result towards its coordinates. When both
// are empty, out receives b's coordinates as they are and the result is false.
bool UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (IsRectEmpty(a)) {
        *out = *b;
    } else if (IsRectEmpty(b)) {
        *out = *a;
    } else {
        *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(out);
}
bool EqualRect(const RECT* a, const RECT* b) { return *a == *b; }

// Empty rectangles are dropped, but overlap with stored ones is not checked. Callers that need
// disjoint rectangles must subtract first, as CombineRgn does for a union.
void Region::Add(const RECT& r) {
    if (!IsRectEmpty(&r)) rects_.push_back(r);
}

void Region::Intersect(const RECT& clip) {
    std::vector<RECT> out;
    for (const RECT& r : rects_) {
        RECT i;
        if (IntersectRect(&i, &r, &clip)) out.push_back(i);
    }
    rects_.swap(out);
}

void Region::Subtract(const RECT& cut) {
    // An empty cut removes nothing, so the list is kept without being rebuilt.
    if (IsRectEmpty(&cut)) return;
    std::vector<RECT> out;
    for (const RECT& r : rects_) {
        RECT i;
        if (!IntersectRect(&i, &r, &cut)) {
            out.push_back(r);
            continue;
        }
        // Up to four pieces: above, below, left and right of the cut.
        if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
        // The bands above and below take the full width, while the side pieces span only the
        // height of the cut, so no pieces overlap. Cutting {2,3,6,7} from {0,0,10,10} leaves
        // {0,0,10,3}, {0,7,10,10}, {0,3,2,7} and {6,3,10,7}: area 84, which is 100 less the 16
        // removed.
        if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
        if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
    }
    rects_.swap(out);
}

RECT Region::Bounds() const {
    // The empty start value is replaced by the first rectangle in UnionRect, so the origin does
    // not leak into the bounds. A region without rectangles returns this zero rectangle.
    RECT b{};
    for (const RECT& r : rects_) UnionRect(&b, &b, &r);
    return b;
}

bool Region::Contains(int x, int y) const {
    for (const RECT& r : rects_)
        if (PtInRect(&r, POINT{x, y})) return true;
    return false;
}

void Region::Offset(int dx, int dy) {
    for (RECT& r : rects_) OffsetRect(&r, dx, dy);
}

}  // namespace wnd

namespace wnd {

namespace {
bool IsRgn(HRGN r) { return r && r->kind == GdiObject::Rgn; }
// The codes are 1 for empty, 2 for a single rectangle and 3 for several. Rectangles are not
// merged, so two that together form one larger rectangle still give 3.
int TypeOf(const Region& r) { return r.Empty() ? 1 : r.Rects().size() == 1 ? 2 : 3; }
}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* o = new GdiObject(GdiObject::Rgn);
    // Corners may come in either order; sorting them keeps a swapped pair from producing an empty
    // region.
    o->region =
        Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
    return o;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int op) {
    if (!IsRgn(dst) || !IsRgn(a) || (op != RGN_COPY && !IsRgn(b))) return ERROR_REGION;
    // The result is collected apart from the operands, so dst may be the same region as a or b. An
    // error return leaves dst unchanged.
    Region out;
    const Region& ra = a->region;
    switch (op) {
    case RGN_COPY: out = ra; break;
    case RGN_AND:
        for (const RECT& x : ra.Rects()) {
            Region part = b->region;
            part.Intersect(x);
            for (const RECT& y : part.Rects()) out.Add(y);
        }
        break;
    case RGN_DIFF:
        out = ra;
        for (const RECT& y : b->region.Rects()) out.Subtract(y);
        break;
    case RGN_OR:
    case RGN_XOR: {
        // Only the part of b outside a is added later, so the union does not store the shared area
        // twice. For XOR, b is also removed from a, which leaves the two one-sided parts.
        Region onlyB = b->region;
        for (const RECT& x : ra.Rects()) onlyB.Subtract(x);
        if (op == RGN_OR) {
            out = ra;
        } else {
            out = ra;
            for (const RECT& y : b->region.Rects()) out.Subtract(y);
        }
        for (const RECT& y : onlyB.Rects()) out.Add(y);
        break;
    }
    default: return ERROR_REGION;
    }
    dst->region = out;
    return TypeOf(out);
}

bool PtInRegion(HRGN rgn, int x, int y) { return IsRgn(rgn) && rgn->region.Contains(x, y); }

}  // namespace wnd
