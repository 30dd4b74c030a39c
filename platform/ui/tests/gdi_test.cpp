// Drawing: text layout flags, font metrics and coverage, blits with keys and stretching, images.
#include <cstring>
#include <fstream>

#include "testing/support/temp_root.h"
#include "ui_fixture.h"

using namespace wnd;

namespace {

// Draws into a 200x100 memory bitmap or measures text, then reads pixels, extents and bitmap sizes
// back. The fixture gives each test a white bitmap and a 16-high font, both selected into dc_, and
// InkColumns finds text by looking for anything that is not white. Tests that select a font, pen
// or brush of their own select another object into dc_ before deleting theirs, so the DC never
// holds a deleted object. The image tests leave dc_ aside and go from a file or bytes to a bitmap,
// then to a composed bitmap whose pixels they check.
class GdiTest : public velmo::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        dc_ = CreateCompatibleDC(nullptr);
        bmp_ = CreateCompatibleBitmap(dc_, 200, 100);
        // The bitmap has to be selected before the fill, because the fill lands in whatever dc_
        // holds. The white laid down here is what InkColumns counts as empty.
        SelectObject(dc_, bmp_);
        RECT all{0, 0, 200, 100};
        FillRect(dc_, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
        font_ = CreateFont(16, 0, FW_NORMAL);
        SelectObject(dc_, font_);
    }
    void TearDown() override {
        // The DC goes first, so the bitmap and font are no longer selected when they are deleted.
        // The screen stops last, after the objects made under it.
        DeleteDC(dc_);
        DeleteObject(bmp_);
        DeleteObject(font_);
        UiTest::TearDown();
    }
    // Columns [from, to) that hold any non-white pixel in rows [top, bottom).
    std::pair<int, int> InkColumns(int top, int bottom) {
        // Columns are scanned from left to right: first is set once, last moves on with each inked
        // column, and one inked pixel settles a column. Ink in columns 84 to 115 gives {84, 116},
        // whose middle is 100.
        int first = -1, last = -1;
        for (int x = 0; x < 200; ++x)
            for (int y = top; y < bottom; ++y)
                if (GetPixel(dc_, x, y) != RGB(255, 255, 255)) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        // Without ink the result is {-1, 0}, so a check that the first column is at least 0 also
        // proves that something was drawn.
        return {first, last + 1};
    }
    HDC dc_ = nullptr;
    HBITMAP bmp_ = nullptr;
    HFONT font_ = nullptr;
};

TEST_F(GdiTest, FontMetricsFollowTheRequestedCellHeight) {
    struct Case {
        int height;
        int weight;
    } cases[] = {{16, FW_NORMAL}, {17, FW_BOLD}, {32, FW_BOLD}, {12, FW_NORMAL}};
    for (const Case& c : cases) {
        HFONT f = CreateFont(c.height, 0, c.weight);
        HGDIOBJ old = SelectObject(dc_, f);
        TEXTMETRIC tm;
        ASSERT_TRUE(GetTextMetrics(dc_, &tm));
        EXPECT_EQ(tm.tmHeight, c.height);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        EXPECT_GE(tm.tmInternalLeading, 0);
        // The division is whole-numbered: at height 17 the leading may be at most 7.
        EXPECT_LT(tm.tmInternalLeading, c.height / 2);
        EXPECT_EQ(tm.tmWeight, c.weight);
        SelectObject(dc_, old);
        DeleteObject(f);
    }
    // A given width scales the glyphs sideways.
    HFONT narrow = CreateFont(16, 4, FW_NORMAL);
    SelectObject(dc_, narrow);
    TEXTMETRIC ntm;
    GetTextMetrics(dc_, &ntm);
    EXPECT_EQ(ntm.tmAveCharWidth, 4);
    SIZE xs;
    GetTextExtentPoint32(dc_, u"xxxxxxxxxx", &xs);
    // Ten characters at 4 pixels each must give exactly 40, so no rounding error may build up
    // along the run.
    EXPECT_EQ(xs.cx, 40);
    SelectObject(dc_, font_);
    DeleteObject(narrow);
    // A negative height is the character height: the cell comes out taller.
    HFONT f = CreateFont(-16, 0, FW_NORMAL);
    SelectObject(dc_, f);
    TEXTMETRIC tm;
    GetTextMetrics(dc_, &tm);
    EXPECT_GT(tm.tmHeight, 16);
    SelectObject(dc_, font_);
    DeleteObject(f);
}

TEST_F(GdiTest, EveryUiScriptHasGlyphsInTheChain) {
    const char32_t* samples[] = {U"Velmo Call Menu ™…“”", U"Позвонить Отмена Ёё", U"Κλήση Ακύρωση άέ",
                                 U"呼叫 取消 菜单 聊天 設定", U"ąćęłńśźż čďěňřšťžů őű șț"};
    for (const char32_t* s : samples)
        for (const char32_t* p = s; *p; ++p) {
            if (*p == U' ') continue;
            EXPECT_GE(FontForCharacter(*p), 0) << "U+" << std::hex << uint32_t(*p);
        }
    // These two pin the order of the chain: Latin comes from the first font and Chinese from the
    // second. A changed order would still pass the loop above.
    EXPECT_EQ(FontForCharacter(U'A'), 0);
    EXPECT_EQ(FontForCharacter(U'呼'), 1);
}

TEST_F(GdiTest, DrawTextMeasuresWrapsAndAligns) {
    SIZE word;
    GetTextExtentPoint32(dc_, u"word", &word);
    TEXTMETRIC tm;
    GetTextMetrics(dc_, &tm);
    // Word break: three words in a box that holds two.
    int space = 0;
    {
        SIZE two;
        GetTextExtentPoint32(dc_, u"word word", &two);
        // The width of a space is what two words and a space take beyond two single words. With a
        // word of 30 and a space of 4, two.cx is 64 and the box below is 66 wide: two words fit,
        // while three would need 98.
        space = two.cx - 2 * word.cx;
    }
    RECT r{0, 0, 2 * word.cx + space + 2, 0};
    int h = DrawText(dc_, u"word word word", &r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, 2 * tm.tmHeight);
    EXPECT_EQ(r.bottom, 2 * tm.tmHeight);
    // CR/LF breaks lines even without word break; single line ignores them.
    r = RECT{0, 0, 200, 0};
    EXPECT_EQ(DrawText(dc_, u"a\r\nb\nc", &r, DT_CALCRECT), 3 * tm.tmHeight);
    // DT_CALCRECT writes the measured size back into r, so the box is set anew before each call.
    // Otherwise one result would be the next call's limit.
    r = RECT{0, 0, 200, 0};
    EXPECT_EQ(DrawText(dc_, u"a\r\nb", &r, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
    // Chinese wraps between characters.
    r = RECT{0, 0, 40, 0};
    EXPECT_GT(DrawText(dc_, u"呼叫取消菜单聊天", &r, DT_WORDBREAK | DT_CALCRECT), tm.tmHeight);
    // Prefix: "&&" is one '&', a single '&' is dropped, unless DT_NOPREFIX.
    SIZE amp, plain;
    r = RECT{0, 0, 200, 0};
    DrawText(dc_, u"a&b", &r, DT_CALCRECT | DT_SINGLELINE);
    // The extent call takes '&' as an ordinary character, so the text without its prefix is
    // measured as "ab". As r starts at 0, its right edge is the width.
    GetTextExtentPoint32(dc_, u"ab", &plain);
    EXPECT_EQ(r.right, plain.cx);
    r = RECT{0, 0, 200, 0};
    DrawText(dc_, u"a&b", &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    GetTextExtentPoint32(dc_, u"a&b", &amp);
    EXPECT_EQ(r.right, amp.cx);

    // Centre and right alignment put the ink where it belongs.
    SetBkMode(dc_, TRANSPARENT);
    // The three samples use rows 0-20, 30-50 and 60-80, so InkColumns can read each one without
    // seeing the others.
    RECT line{0, 0, 200, 20};
    DrawText(dc_, u"word", &line, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    auto [c0, c1] = InkColumns(0, 20);
    // The slack of 3 allows for the blank margins inside the first and last glyph, which count for
    // the layout but leave no ink.
    EXPECT_NEAR((c0 + c1) / 2, 100, 3);
    RECT right{0, 30, 200, 50};
    DrawText(dc_, u"word", &right, DT_RIGHT | DT_SINGLELINE);
    auto [r0, r1] = InkColumns(30, 50);
    EXPECT_NEAR(r1, 200, 3);
    // The right edge alone could be met by text that starts too far left. This shows that the
    // whole word sits in the last quarter.
    EXPECT_GT(r0, 150);
    // End ellipsis keeps the text inside the box; without it the text is clipped at the box.
    RECT narrow{0, 60, 40, 80};
    DrawText(dc_, u"a long long text", &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
    auto [e0, e1] = InkColumns(60, 80);
    // The end column is exclusive, so 40 means that the last inked column is 39, the last one
    // inside the box.
    EXPECT_LE(e1, 40);
    EXPECT_GE(e0, 0);
}

TEST_F(GdiTest, OpaqueTextFillsItsBackground) {
    SetBkMode(dc_, OPAQUE);
    SetBkColor(dc_, RGB(0, 0, 255));
    SetTextColor(dc_, RGB(255, 255, 255));
    // A space has no ink of its own, so blue at (11, 12), just inside the cell that starts at (10,
    // 10), can only come from the background fill.
    TextOut(dc_, 10, 10, u" ");
    EXPECT_EQ(GetPixel(dc_, 11, 12), RGB(0, 0, 255));
}

TEST_F(GdiTest, BlitsCopyStretchAndSkipTheKeyColour) {
    HDC src = CreateCompatibleDC(dc_);
    HBITMAP sb = CreateCompatibleBitmap(src, 2, 1);
    SelectObject(src, sb);
    SetPixel(src, 0, 0, RGB(255, 0, 255));
    SetPixel(src, 1, 0, RGB(0, 128, 0));
    // Stretch 2x1 to 20x10: left half key colour, right half green.
    EXPECT_TRUE(StretchBlt(dc_, 0, 0, 20, 10, src, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(dc_, 5, 5), RGB(255, 0, 255));
    EXPECT_EQ(GetPixel(dc_, 15, 5), RGB(0, 128, 0));
    // The stretch above left the key colour in the left half. Without this white fill, a skipped
    // pixel and a copied one would look the same.
    RECT white{0, 0, 20, 10};
    FillRect(dc_, &white, HBRUSH(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(TransparentImage(dc_, 0, 0, 20, 10, src, 0, 0, 2, 1, RGB(255, 0, 255)));
    EXPECT_EQ(GetPixel(dc_, 5, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc_, 15, 5), RGB(0, 128, 0));
    // A clip rectangle limits every drawing call.
    int saved = SaveDC(dc_);
    ExcludeClipRect(dc_, 0, 0, 10, 10);
    FillRect(dc_, &white, HBRUSH(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetPixel(dc_, 15, 5), RGB(0, 0, 0));
    // The pixel at (5, 5) lies in the excluded part, and in Windows GDI GetPixel gives no colour
    // outside the clip region, so the clip is restored before it is read.
    RestoreDC(dc_, saved);
    EXPECT_EQ(GetPixel(dc_, 5, 5), RGB(255, 255, 255));
    DeleteDC(src);
    DeleteObject(sb);
}

TEST_F(GdiTest, ShapesUsePenAndBrush) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    SelectObject(dc_, pen);
    SelectObject(dc_, brush);
    // The right and bottom edges are exclusive: the border runs from 10 to 29, and pixel (30, 30)
    // stays white.
    Rectangle(dc_, 10, 10, 30, 30);
    EXPECT_EQ(GetPixel(dc_, 10, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc_, 29, 29), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc_, 20, 20), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc_, 30, 30), RGB(255, 255, 255));
    SelectObject(dc_, GetStockObject(NULL_BRUSH));
    Rectangle(dc_, 40, 10, 60, 30);
    EXPECT_EQ(GetPixel(dc_, 50, 20), RGB(255, 255, 255));
    MoveToEx(dc_, 0, 50, nullptr);
    LineTo(dc_, 10, 50);
    EXPECT_EQ(GetPixel(dc_, 0, 50), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc_, 10, 50), RGB(255, 255, 255));  // the end point is not drawn
    // Stock objects take the place of the test's pen and brush, so neither is still selected when
    // it is deleted.
    SelectObject(dc_, GetStockObject(BLACK_PEN));
    SelectObject(dc_, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
}

// Reads in binary mode, so no byte is changed on the way. A file that cannot be opened gives an
// empty vector.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(GdiTest, ImagesDecodeWithCapsAndComposeOntoABackground) {
    velmo::test::TempRoot root;
    std::string path = root.Path() + "/img.png";
    // A 4x2 image: left half red, right half black.
    HBITMAP img = CreateBitmap(4, 2);
    HDC d = CreateCompatibleDC(nullptr);
    SelectObject(d, img);
    // Only the left half is painted. The right half relies on a new bitmap starting out black,
    // which the composed pixel at (7, 3) checks later.
    RECT left{0, 0, 2, 2};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(d, &left, red);
    DeleteDC(d);
    DeleteObject(red);
    ASSERT_TRUE(SaveBitmapPng(img, path));
    DeleteObject(img);
    HBITMAP loaded = LoadImageFile(path);
    ASSERT_TRUE(loaded);
    SIZE size;
    ASSERT_TRUE(GetBitmapSize(loaded, &size));
    EXPECT_EQ(size.cx, 4);
    EXPECT_EQ(size.cy, 2);
    auto bytes = ReadAll(path);
    SIZE declared;
    ASSERT_TRUE(ReadImageSize(bytes.data(), bytes.size(), &declared));
    EXPECT_EQ(declared.cx, 4);
    // Caps: too many bytes or a side too long is refused before decoding.
    ImageLimits small;
    // Ten bytes are fewer than any PNG has, so the limit itself is what refuses this valid image.
    small.maxBytes = 10;
    EXPECT_EQ(DecodeImage(bytes.data(), bytes.size(), small), nullptr);
    auto huge = bytes;
    // A PNG keeps its width at offsets 16 to 19, after the 8-byte signature and the header chunk's
    // length and type, with the high byte first: 00 00 FF FF is 65535.
    huge[16] = 0, huge[17] = 0, huge[18] = 0xFF, huge[19] = 0xFF;  // width 65535 in the header
    EXPECT_EQ(DecodeImage(huge.data(), huge.size()), nullptr);
    std::vector<uint8_t> junk(100, 0x42);
    EXPECT_EQ(DecodeImage(junk.data(), junk.size()), nullptr);
    // A 1x1 GIF (colour table, control extension naming the transparent index) decodes; the same screen holding a first
    // frame of 60000x60000 is refused before the decoder allocates for it.
    std::vector<uint8_t> gif = {'G',  'I', 'F', '8', '9', 'a',  1, 0, 1, 0,    0x80, 0, 0,   0xFF, 0xFF,
                                0xFF, 0,   0,   0,   '!', 0xF9, 4, 1, 0, 0,    0,    0, ',', 0,    0,
                                0,    0,   1,   0,   1,   0,    0, 2, 2, 0x44, 1,    0, ';'};
    HBITMAP small_gif = DecodeImage(gif.data(), gif.size());
    ASSERT_TRUE(small_gif);
    HBITMAP gif_on_background = ComposeImage(small_gif, 1, 1, 0xB48654);
    EXPECT_EQ(GetBitmapPixel(gif_on_background, 0, 0), COLORREF(0xB48654));  // its one pixel is transparent
    DeleteObject(gif_on_background);
    DeleteObject(small_gif);
    // GIF stores numbers low byte first, so 60 EA is 0xEA60, or 60000. Only the frame's width and
    // height change; the screen size near the start stays 1x1.
    gif[32] = 0x60, gif[33] = 0xEA, gif[34] = 0x60, gif[35] = 0xEA;
    EXPECT_EQ(DecodeImage(gif.data(), gif.size()), nullptr);
    auto cut = bytes;
    // The signature and header chunk fill the first 33 bytes, so the size can still be read. The
    // decoder has to give null for the lost rest, not a partly filled bitmap.
    cut.resize(40);
    EXPECT_EQ(DecodeImage(cut.data(), cut.size()), nullptr);
    // Composing scales onto the background.
    HBITMAP composed = ComposeImage(loaded, 8, 4, 0xB48654);
    ASSERT_TRUE(composed);
    EXPECT_EQ(GetBitmapPixel(composed, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetBitmapPixel(composed, 7, 3), RGB(0, 0, 0));
    DeleteObject(composed);
    DeleteObject(loaded);
}

TEST_F(GdiTest, TransparentPixelsTakeTheBackgroundColour) {
    // A 1x1 PNG whose only pixel has alpha 0.
    static const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                  0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                  0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78,
                                  0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x7A, 0x5E, 0xAB, 0x3F,
                                  0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    HBITMAP img = DecodeImage(png, sizeof png);
    ASSERT_TRUE(img);
    // The one pixel is spread over 3x3, so the centre must be pure background. A COLORREF keeps
    // blue in the high byte: this one is red 0x54, green 0x86, blue 0xB4, and three different
    // values would show swapped channels.
    HBITMAP composed = ComposeImage(img, 3, 3, 0xB48654);
    ASSERT_TRUE(composed);
    EXPECT_EQ(GetBitmapPixel(composed, 1, 1), COLORREF(0xB48654));
    DeleteObject(composed);
    DeleteObject(img);
}

}  // namespace
