// Fonts over SDL2_ttf with a fallback chain and a glyph cache, text metrics and DrawText.
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "platform/ui/fonts.h"
#include "platform/ui/gdi_internal.h"

namespace wnd {

namespace {

// Lists the font files in order of preference: the first entry sets the metrics and later ones
// only supply characters it lacks. An empty bold path makes OpenFace embolden the regular file.
// The chain is built on first use and handed out by reference, so SetFontChain can replace it in
// place.
std::vector<FontFiles>& Chain() {
    static std::vector<FontFiles> chain = [] {
        std::vector<FontFiles> c;
        const char* dejavu = "/usr/share/fonts/truetype/dejavu/";
        c.push_back({std::string(dejavu) + "DejaVuSans.ttf", std::string(dejavu) + "DejaVuSans-Bold.ttf"});
        c.push_back({"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", ""});
        return c;
    }();
    return chain;
}

// Starts SDL_ttf on demand. Repeated calls cost one check, so the entry points that open fonts
// call this first and give up when it returns false.
bool EnsureTtf() {
    if (TTF_WasInit()) return true;
    return TTF_Init() == 0;
}

// A cached character. The mask is a white ARGB surface whose alpha carries the shape, or null when
// there is nothing to draw. Glyph itself frees nothing: FontFace owns the surface, so copies must
// not outlive it.
struct Glyph {
    SDL_Surface* mask = nullptr;
    int advance = 0;
    int yOffset = 0;
};

}  // namespace

namespace fonts {

// One size and weight of the chain, shared by every HFONT that asks for it.
struct FontFace {
    std::vector<TTF_Font*> fonts;  // one per chain entry; null when the file failed
    // Pixel metrics taken from the first font in the chain, except em, which is the point size the
    // face was opened with. OpenFace must set ascent before the first Get call, because glyph
    // offsets are computed from it and then cached.
    int ascent = 0, height = 0, em = 0, aveWidth = 0, maxWidth = 0;
    bool bold = false;
    double scaleX = 1.0;  // horizontal scaling for a requested average width
    std::unordered_map<char32_t, Glyph> glyphs;

    // Frees what the cache and the chain hold. It runs when the last shared owner lets go, since
    // Faces keeps only weak references.
    ~FontFace() {
        for (auto& [c, g] : glyphs)
            if (g.mask) SDL_FreeSurface(g.mask);
        for (TTF_Font* f : fonts)
            if (f) TTF_CloseFont(f);
    }

    // Picks the first font in the chain that has the character. When none has it the answer is 0,
    // so the main font draws its own substitute; OpenFace refuses a face without that font, which
    // keeps index 0 usable.
    int FontIndex(char32_t c) const {
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] && TTF_GlyphIsProvided32(fonts[i], Uint32(c))) return int(i);
        return 0;
    }

    // Measures and renders a character on first request and serves it from the cache afterwards.
    // The result is stored even if rendering fails, so the attempt is not repeated. References
    // stay valid as the map grows, because unordered_map does not move its elements.
    const Glyph& Get(char32_t c) {
        auto it = glyphs.find(c);
        if (it != glyphs.end()) return it->second;
        Glyph g;
        int i = FontIndex(c);
        TTF_Font* f = fonts[size_t(i)];
        if (f) {
            int minx, maxx, miny, maxy, adv;
            // Only the advance is used. It is scaled and rounded per character, so with scaleX 1.5
            // an advance of 7 becomes 10.5 and then 11. Width and DrawRun both add these rounded
            // values and therefore agree.
            if (TTF_GlyphMetrics32(f, Uint32(c), &minx, &maxx, &miny, &maxy, &adv) == 0)
                g.advance = int(std::lround(adv * scaleX));
            if (c != U' ' && c != U'\t') {
                SDL_Surface* s = TTF_RenderGlyph32_Blended(f, Uint32(c), SDL_Color{255, 255, 255, 255});
                if (s) {
                    g.mask = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
                    SDL_FreeSurface(s);
                }
                if (g.mask && scaleX != 1.0) {
                    // The lower limit of 1 keeps a thin glyph visible: a mask 1 pixel wide at
                    // scale 0.4 would otherwise round to a width of 0.
                    int w = std::max(1, int(std::lround(g.mask->w * scaleX)));
                    SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, w, g.mask->h, 32, SDL_PIXELFORMAT_ARGB8888);
                    if (scaled) {
                        // Blending is turned off so that the stretch copies alpha as it is. With
                        // blending on, the mask would be mixed into the empty target and its edges
                        // would change.
                        SDL_SetSurfaceBlendMode(g.mask, SDL_BLENDMODE_NONE);
                        SDL_BlitScaled(g.mask, nullptr, scaled, nullptr);
                        SDL_FreeSurface(g.mask);
                        g.mask = scaled;
                    }
                }
            }
            // Puts fonts with different ascents on one baseline. If the face has ascent 15 and a
            // fallback font 13, the fallback's glyphs are drawn 2 pixels lower.
            g.yOffset = ascent - TTF_FontAscent(f);
        }
        return glyphs.emplace(c, g).first->second;
    }
};

}  // namespace fonts

namespace {

// Open faces by point size, cell height, bold flag and requested width. The references are weak,
// so a face closes with the last font object using it, and an expired entry is simply filled
// again.
std::map<std::tuple<int, int, bool, int>, std::weak_ptr<fonts::FontFace>>& Faces() {
    static std::map<std::tuple<int, int, bool, int>, std::weak_ptr<fonts::FontFace>> f;
    return f;
}

// The point size whose ascent + descent is closest to the wanted cell height.
int PointSizeForCell(int cell) {
    // The ratio of cell height to point size, measured once at size 100 to keep rounding small.
    // The preset value serves when the probe font can't be opened. With 1.164, a cell of 16 gives
    // 13.75, rounded to 14.
    static double ratio = 0;
    if (ratio == 0) {
        ratio = 1.164;
        if (TTF_Font* probe = TTF_OpenFont(Chain()[0].regular.c_str(), 100)) {
            ratio = (TTF_FontAscent(probe) - TTF_FontDescent(probe)) / 100.0;
            TTF_CloseFont(probe);
        }
    }
    return std::max(1, int(std::lround(cell / ratio)));
}

// Returns the shared face for these settings, opening every font in the chain at the same point
// size if no live one exists. A cell of 0 means the font's own height and a width of 0 means no
// horizontal scaling. The result is null if the main font can't be opened.
std::shared_ptr<fonts::FontFace> OpenFace(int pt, int cell, bool bold, int width) {
    auto key = std::make_tuple(pt, cell, bold, width);
    if (auto f = Faces()[key].lock()) return f;
    auto face = std::make_shared<fonts::FontFace>();
    face->bold = bold;
    face->em = pt;
    for (const FontFiles& ff : Chain()) {
        // Bold comes from the entry's own bold file if it names one; otherwise SDL_ttf thickens
        // the regular one. A file that fails to open still takes its slot as null, which keeps
        // indexes in step with the chain.
        bool ownBold = bold && !ff.bold.empty();
        TTF_Font* f = TTF_OpenFont((ownBold ? ff.bold : ff.regular).c_str(), pt);
        if (f && bold && !ownBold) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
        face->fonts.push_back(f);
    }
    if (!face->fonts[0]) return nullptr;
    TTF_Font* main = face->fonts[0];
    // SDL_ttf reports descent as a negative number, so subtracting it adds the part below the
    // baseline: ascent 15 and descent -4 give 19.
    int natural = TTF_FontAscent(main) - TTF_FontDescent(main);
    face->height = cell > 0 ? cell : natural;
    // A requested cell height may differ from the file's by a pixel; keep the baseline centred.
    face->ascent = TTF_FontAscent(main) + (face->height - natural) / 2;
    int minx, maxx, miny, maxy, adv;
    // The advance of 'x' serves as the average width and that of 'W' as the maximum. Both are
    // needed unscaled here, since the scale below is worked out from the first.
    if (TTF_GlyphMetrics32(main, 'x', &minx, &maxx, &miny, &maxy, &adv) == 0) face->aveWidth = adv;
    if (TTF_GlyphMetrics32(main, 'W', &minx, &maxx, &miny, &maxy, &adv) == 0) face->maxWidth = adv;
    if (width > 0 && face->aveWidth > 0) {
        // Stretches the face so that its average width matches the request: width 9 over a natural
        // 6 gives 1.5, and a maximum of 14 becomes 21.
        face->scaleX = double(width) / face->aveWidth;
        face->maxWidth = int(std::lround(face->maxWidth * face->scaleX));
        face->aveWidth = width;
    }
    Faces()[key] = face;
    return face;
}

// Finds the face to measure and draw with. A null device context, or one without a usable font,
// falls back to the system font; callers must still handle null.
fonts::FontFace* FaceOf(HDC hdc) {
    HGDIOBJ f = hdc ? hdc->s.font : nullptr;
    if (!f || !f->face) f = GetStockObject(SYSTEM_FONT);
    return f ? f->face.get() : nullptr;
}

// UTF-16 to code points (unpaired surrogates become U+FFFD).
std::u32string Decode(WStringView text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair, 10 bits from each half. D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. The extra increment steps over the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(c);
    }
    return out;
}

// Adds up advances without kerning. A tab counts as one space here, in DrawRun and in Wrap; the
// three must agree or text would be drawn at a different width than was measured.
int Width(fonts::FontFace* face, std::u32string_view s) {
    int w = 0;
    for (char32_t c : s) w += face->Get(c == U'\t' ? U' ' : c).advance;
    return w;
}

// Draws from the top of the cell at (x, y), in logical coordinates. The origin is added for each
// glyph because BlendMask gets device positions.
void DrawRun(HDC hdc, fonts::FontFace* face, int x, int y, std::u32string_view s) {
    for (char32_t c : s) {
        const Glyph& g = face->Get(c == U'\t' ? U' ' : c);
        if (g.mask) BlendMask(hdc, g.mask, x + hdc->s.origin.x, y + g.yOffset + hdc->s.origin.y, hdc->s.textColour);
        x += g.advance;
    }
}

// Code point ranges of East Asian scripts and forms, which are written without spaces; Wrap uses
// this to find extra places to break.
bool IsWide(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Greedy word wrap: breaks after spaces and around CJK characters; a word too long is broken.
std::vector<std::u32string> Wrap(fonts::FontFace* face, const std::u32string& para, int width) {
    std::vector<std::u32string> lines;
    size_t start = 0;
    while (start < para.size()) {
        int w = 0;
        size_t i = start, lastBreak = std::u32string::npos;
        for (; i < para.size(); ++i) {
            char32_t c = para[i];
            int adv = face->Get(c == U'\t' ? U' ' : c).advance;
            // A space never overflows a line, so it is tested first; it may hang past the edge and
            // is trimmed below. The break lies after it. With 10-pixel characters and width 50,
            // "ab cdef" stops at 'e' and goes back to index 3, giving "ab" and "cdef".
            if (c == U' ') {
                lastBreak = i + 1;
            } else if (w + adv > width && i > start) {
                break;
            } else if (IsWide(c) && i > start) {
                lastBreak = i;
            }
            w += adv;
        }
        // Without a break point the word is cut where it stopped fitting. The i > start test above
        // guarantees at least one character per line, so the loop ends even when width is zero or
        // negative.
        size_t end = i;
        if (i < para.size() && lastBreak != std::u32string::npos && lastBreak > start) end = lastBreak;
        std::u32string line = para.substr(start, end - start);
        while (!line.empty() && line.back() == U' ') line.pop_back();
        lines.push_back(line);
        start = end;
        while (start < para.size() && para[start] == U' ') ++start;
    }
    // An empty paragraph still yields one empty line, so blank lines keep their height in
    // DrawText.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

// Drops characters from the end until the text and three dots fit. With 10-pixel characters and
// width 70, "abcdefgh" becomes "abcd...". If even the dots are too wide, they are returned alone.
std::u32string Ellipsize(fonts::FontFace* face, std::u32string s, int width) {
    if (Width(face, s) <= width) return s;
    const std::u32string dots = U"...";
    while (!s.empty() && Width(face, s) + Width(face, dots) > width) s.pop_back();
    return s + dots;
}

}  // namespace

// Replaces the chain only after every regular file has opened, so a failure leaves the old one in
// use. Bold files are not tried here.
bool SetFontChain(const std::vector<FontFiles>& chain) {
    if (chain.empty() || !EnsureTtf()) return false;
    for (const FontFiles& f : chain) {
        TTF_Font* probe = TTF_OpenFont(f.regular.c_str(), 12);
        if (!probe) return false;
        TTF_CloseFont(probe);
    }
    Chain() = chain;
    return true;
}

std::vector<FontFiles> GetFontChain() { return Chain(); }

// Returns the chain index of the first regular font with the character, or -1 if none has it.
// FontIndex can't tell that case apart, as it answers 0. The fonts probed here are separate from
// the open faces.
int FontForCharacter(char32_t c) {
    if (!EnsureTtf()) return -1;
    // Kept open for the life of the process.
    static auto& probes = *new std::vector<TTF_Font*>;
    static auto& probed = *new std::vector<FontFiles>;
    auto& chain = Chain();
    if (probes.empty() || probed.size() != chain.size()) {
        for (TTF_Font* f : probes)
            if (f) TTF_CloseFont(f);
        probes.clear();
        for (const FontFiles& f : chain) probes.push_back(TTF_OpenFont(f.regular.c_str(), 12));
        probed = chain;
    }
    for (size_t i = 0; i < probes.size(); ++i)
        if (probes[i] && TTF_GlyphIsProvided32(probes[i], Uint32(c))) return int(i);
    return -1;
}

// A positive height is a cell height, converted to a point size; a negative one is the point size
// itself, with the cell taken from the font; zero means a cell of 16. Weights from 600 up select
// bold.
HFONT CreateFontIndirect(const LOGFONT& lf) {
    if (!EnsureTtf()) return nullptr;
    int cell = 0, pt;
    if (lf.lfHeight > 0) {
        cell = lf.lfHeight;
        pt = PointSizeForCell(cell);
    } else if (lf.lfHeight < 0) {
        pt = -lf.lfHeight;
    } else {
        cell = 16;
        pt = PointSizeForCell(cell);
    }
    auto face = OpenFace(pt, cell, lf.lfWeight >= 600, std::max(0, int(lf.lfWidth)));
    if (!face) return nullptr;
    auto* o = new GdiObject(GdiObject::Font);
    o->logFont = lf;
    o->face = face;
    return o;
}

HFONT CreateFont(int height, int width, int weight) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    return CreateFontIndirect(lf);
}

bool GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
    fonts::FontFace* f = FaceOf(hdc);
    if (!f) return false;
    *tm = TEXTMETRIC{};
    tm->tmHeight = f->height;
    tm->tmAscent = f->ascent;
    // Derived from the other two, so ascent plus descent always equals the height.
    tm->tmDescent = f->height - f->ascent;
    tm->tmInternalLeading = std::max(0, f->height - f->em);
    tm->tmAveCharWidth = f->aveWidth;
    tm->tmMaxCharWidth = f->maxWidth;
    tm->tmWeight = f->bold ? FW_BOLD : FW_NORMAL;
    return true;
}

// The height is that of the face whatever the text, so an empty string measures 0 wide but one
// line high.
bool GetTextExtentPoint32(HDC hdc, WStringView text, SIZE* size) {
    fonts::FontFace* f = FaceOf(hdc);
    if (!f) return false;
    *size = SIZE{Width(f, Decode(text)), f->height};
    return true;
}

// Counts the leading characters that fit, stopping at the first that crosses the limit. With
// advances of 8 and maxWidth 20, 16 fits and 24 does not, so the result is 2.
int GetTextFit(HDC hdc, WStringView text, int maxWidth) {
    fonts::FontFace* f = FaceOf(hdc);
    if (!f) return 0;
    int w = 0, n = 0;
    for (WChar c : text) {
        w += f->Get(c).advance;
        if (w > maxWidth) break;
        ++n;
    }
    return n;
}

bool ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, WStringView text) {
    fonts::FontFace* f = FaceOf(hdc);
    if (!f) return false;
    if ((options & ETO_OPAQUE) && rect) {
        RECT r = *rect;
        // FillDevice gets device coordinates, so a copy is shifted by the origin.
        // IntersectClipRect below is given the logical rectangle unshifted.
        OffsetRect(&r, hdc->s.origin.x, hdc->s.origin.y);
        FillDevice(hdc, r, ToPixel(hdc->s.bkColour));
    }
    // Saves the clip region so that the narrowing for ETO_CLIPPED ends with this call. A return
    // added between here and RestoreDC would leave the clip in place.
    int saved = SaveDC(hdc);
    if ((options & ETO_CLIPPED) && rect) IntersectClipRect(hdc, rect->left, rect->top, rect->right, rect->bottom);
    auto s = Decode(text);
    if (hdc->s.bkMode == OPAQUE && !(options & ETO_OPAQUE)) {
        RECT r{x, y, x + Width(f, s), y + f->height};
        OffsetRect(&r, hdc->s.origin.x, hdc->s.origin.y);
        FillDevice(hdc, r, ToPixel(hdc->s.bkColour));
    }
    DrawRun(hdc, f, x, y, s);
    RestoreDC(hdc, saved);
    return true;
}

bool TextOut(HDC hdc, int x, int y, WStringView text) { return ExtTextOut(hdc, x, y, 0, nullptr, text); }

namespace {
TextAuditHook& AuditHook() {
    static TextAuditHook hook;
    return hook;
}
}  // namespace

// DrawText tests the hook before use, so setting an empty one turns the audit off.
void SetTextAuditHook(TextAuditHook hook) { AuditHook() = std::move(hook); }

// Works in stages: decode, strip prefixes, split into lines, shorten, then either measure or draw.
// DT_CALCRECT returns before the audit and the drawing, and only that path changes the rectangle.
int DrawText(HDC hdc, WStringView text, RECT* rect, UINT format) {
    fonts::FontFace* f = FaceOf(hdc);
    if (!f || !rect) return 0;
    std::u32string all = Decode(text);
    if (!(format & DT_NOPREFIX)) {
        std::u32string out;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == U'&') {
                // A doubled ampersand yields one and a single one is dropped: "&Save && Exit"
                // becomes "Save & Exit". No underline is recorded.
                if (i + 1 < all.size() && all[i + 1] == U'&') out.push_back(U'&'), ++i;
                continue;
            }
            out.push_back(all[i]);
        }
        all.swap(out);
    }
    int width = rect->right - rect->left;
    std::vector<std::u32string> lines;
    if (format & DT_SINGLELINE) {
        std::u32string s;
        // Line breaks are removed without a space in their place, so "a\nb" becomes "ab".
        for (char32_t c : all)
            if (c != U'\r' && c != U'\n') s.push_back(c);
        lines.push_back(s);
    } else {
        std::u32string para;
        auto flush = [&] {
            if (format & DT_WORDBREAK) {
                for (auto& l : Wrap(f, para, width)) lines.push_back(l);
            } else {
                lines.push_back(para);
            }
            para.clear();
        };
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == U'\r' || all[i] == U'\n') {
                // CR LF counts as one break, and a lone CR or LF as one too. The flush after the
                // loop adds the last paragraph, so "a\r\n" makes two lines, the second empty.
                if (all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') ++i;
                flush();
            } else {
                para.push_back(all[i]);
            }
        }
        flush();
    }
    // Shortening comes before measuring, so DT_CALCRECT reports the size of the shortened text.
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
        for (auto& l : lines) l = Ellipsize(f, l, width);
    int lh = f->height;
    int total = lh * int(lines.size());
    if (format & DT_CALCRECT) {
        int maxw = 0;
        for (auto& l : lines) maxw = std::max(maxw, Width(f, l));
        // Wrapped text narrower than the rectangle shrinks it: width 100 with a widest line of 60
        // sets right to left + 60. The next line widens it instead when a single character exceeds
        // the width.
        if ((format & DT_SINGLELINE) || !(format & DT_WORDBREAK) || maxw < width) rect->right = rect->left + maxw;
        if (format & DT_WORDBREAK) rect->right = std::max(rect->right, rect->left + maxw);
        rect->bottom = rect->top + total;
        return total;
    }
    if (TextAuditHook& hook = AuditHook()) {
        TextAudit audit{WString(text), *rect, format, false, false};
        // Control characters below 0x20 are skipped, since line breaks and tabs need no glyph of
        // their own.
        for (char32_t c : all)
            if (c >= 0x20 && FontForCharacter(c) < 0) audit.missingGlyph = true;
        if (!(format & DT_NOCLIP)) {
            for (auto& l : lines)
                if (Width(f, l) > width) audit.overflow = true;
            const int height = rect->bottom - rect->top;
            if ((format & DT_SINGLELINE) ? lh > height + 2 : total > height + 2) audit.overflow = true;
        }
        hook(audit);
    }
    int y = rect->top;
    if (format & DT_SINGLELINE) {
        // Vertical placement applies to single lines only. DT_BOTTOM is tested last and wins over
        // DT_VCENTER, as DT_RIGHT wins over DT_CENTER below.
        if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lh) / 2;
        if (format & DT_BOTTOM) y = rect->bottom - lh;
    }
    int saved = SaveDC(hdc);
    if (!(format & DT_NOCLIP)) IntersectClipRect(hdc, rect->left, rect->top, rect->right, rect->bottom);
    for (auto& l : lines) {
        int w = Width(f, l);
        int x = rect->left;
        if (format & DT_CENTER) x = rect->left + (width - w) / 2;
        if (format & DT_RIGHT) x = rect->right - w;
        if (hdc->s.bkMode == OPAQUE) {
            RECT r{x, y, x + w, y + lh};
            OffsetRect(&r, hdc->s.origin.x, hdc->s.origin.y);
            FillDevice(hdc, r, ToPixel(hdc->s.bkColour));
        }
        DrawRun(hdc, f, x, y, l);
        y += lh;
    }
    RestoreDC(hdc, saved);
    // For a centred single line the result is the distance from the rectangle's top to the bottom
    // of the text: height 40 and line height 16 give 12 + 16 = 28. Otherwise it is the height of
    // all lines.
    return (format & DT_VCENTER) && (format & DT_SINGLELINE) ? (rect->bottom - rect->top - lh) / 2 + lh : total;
}

}  // namespace wnd
