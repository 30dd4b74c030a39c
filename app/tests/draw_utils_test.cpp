/*
 * Checks the rectangle helpers against a table of exact results, and the text and font helpers by
 * their effect on real drawing objects. The drawing tests paint on a red canvas, then count
 * colours or compare it pixel by pixel with a second canvas drawn by direct calls. The fixture
 * creates its fonts once the UI base is up and drops them before the base goes down. A canvas has
 * to be freed within its test, before those fonts are deleted.
 */
#include "app/draw_utils.h"

#include <gtest/gtest.h>

#include "platform/ui/tests/ui_fixture.h"
#include "platform/ui/ui.h"

namespace {

using namespace wnd;

constexpr COLORREF kRed = RGB(255, 0, 0);

TEST(RectHelpers, CentreAndFit) {
    enum Op { kCentre, kFit };
    // Both helpers overwrite a: it enters as the outer rectangle and leaves as the placed one,
    // with b giving only a size or an aspect. Centring 7 in 10 leaves 3 pixels, 2 of them on the
    // left.
    const struct {
        Op op;
        RECT a, b, expected;
    } cases[] = {
        {kCentre, {0, 0, 10, 10}, {0, 0, 7, 7}, {2, 2, 9, 9}},  // odd difference: left/top one more
        {kCentre, {10, 20, 30, 60}, {0, 0, 4, 10}, {18, 35, 22, 45}},
        {kCentre, {5, 5, 15, 15}, {0, 0, 10, 10}, {5, 5, 15, 15}},
        {kFit, {0, 0, 100, 50}, {0, 0, 20, 20}, {25, 0, 75, 50}},
        {kFit, {0, 0, 101, 50}, {0, 0, 10, 10}, {26, 0, 76, 50}},  // the odd pixel on the left
        {kFit, {0, 0, 90, 90}, {0, 0, 30, 40}, {12, 0, 79, 90}},   // 67.5 wide, truncated
        {kFit, {0, 0, 40, 40}, {0, 0, 10, 5}, {0, 10, 40, 30}},    // a smaller b is scaled up
        {kFit, {5, 5, 15, 15}, {0, 0, 10, 10}, {5, 5, 15, 15}},    // same size
        {kFit, {0, 0, 40, 40}, {0, 0, 0, 5}, {0, 0, 40, 40}},      // no aspect to keep
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        RECT a = cases[i].a;
        if (cases[i].op == kCentre)
            CenterRectInRect(a, cases[i].b);
        else
            FitRectKeepAspect(a, cases[i].b);
        EXPECT_EQ(a, cases[i].expected);
    }
}

// A memory DC on a red bitmap, with a state of its own that the helper must give back.
class DrawTextTest : public velmo::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        font_ = CreateFontHandle(14, true);
        ASSERT_TRUE(font_);
        other_ = CreateFont(10, 0, FW_NORMAL);
    }
    void TearDown() override {
        // Reset by hand, because the member would otherwise be destroyed with the fixture, after
        // the UI base has already been torn down.
        font_.reset();
        DeleteObject(other_);
        UiTest::TearDown();
    }
    struct Canvas {
        HDC dc;
        HBITMAP bitmap;
        HGDIOBJ old;
    };
    Canvas MakeCanvas() {
        Canvas c{CreateCompatibleDC(nullptr), CreateBitmap(kWidth, kHeight), nullptr};
        c.old = SelectObject(c.dc, c.bitmap);
        RECT all{0, 0, kWidth, kHeight};
        HBRUSH red = CreateSolidBrush(kRed);
        FillRect(c.dc, &all, red);
        DeleteObject(red);
        // Font, text colour and background colour all differ from what the tests ask the helper to
        // draw with, so a value it fails to restore shows up.
        SelectObject(c.dc, other_);
        SetTextColor(c.dc, RGB(0, 200, 0));
        SetBkMode(c.dc, TRANSPARENT);
        SetBkColor(c.dc, RGB(0, 0, 200));
        return c;
    }
    static void Free(Canvas& c) {
        // The bitmap must be out of the DC before it is deleted, so the old object goes back in
        // first.
        SelectObject(c.dc, c.old);
        DeleteDC(c.dc);
        DeleteObject(c.bitmap);
    }
    static bool SamePixels(HBITMAP a, HBITMAP b) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (GetBitmapPixel(a, x, y) != GetBitmapPixel(b, x, y)) return false;
        return true;
    }
    // First and last rows that are not all red.
    static std::pair<int, int> PaintedRows(HBITMAP b) {
        // Both stay -1 on an all-red bitmap. The break below ends only the current row, so last
        // goes on to the lowest painted one.
        int first = -1, last = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if ((GetBitmapPixel(b, x, y) & 0xFFFFFF) != kRed) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        return {first, last};
    }
    // The top byte is masked off, so match can compare with plain values such as 0xFFFFFF. It is a
    // function pointer, so a lambda passed here cannot capture.
    static int CountPixels(HBITMAP b, bool (*match)(COLORREF)) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) n += match(GetBitmapPixel(b, x, y) & 0xFFFFFF) ? 1 : 0;
        return n;
    }
    static constexpr int kWidth = 120, kHeight = 100;
    static constexpr WStringView kText = u"Connecting to the service, please wait";
    std::unique_ptr<FontHolder> font_;
    HFONT other_ = nullptr;
};

TEST_F(DrawTextTest, WrappedTextIsCentredVerticallyOnWhite) {
    const RECT rect{0, 0, kWidth, kHeight};
    // DrawText itself honours DT_VCENTER only together with DT_SINGLELINE, so centring wrapped
    // text takes a measured height, as the hand-drawn copy below shows.
    const UINT format = DT_CENTER | DT_WORDBREAK | DT_VCENTER;
    Canvas drawn = MakeCanvas();
    DrawTextWithFont(drawn.dc, rect, kText, format, font_->font, 0, false);

    // The DC is given back as it was.
    EXPECT_EQ(GetCurrentObject(drawn.dc, OBJ_FONT), other_);
    EXPECT_EQ(GetTextColor(drawn.dc), RGB(0, 200, 0));
    // SetBkMode and SetBkColor return the previous value, which is how the state is read here.
    // Changing it does no harm, as this canvas is not drawn on again.
    EXPECT_EQ(SetBkMode(drawn.dc, TRANSPARENT), TRANSPARENT);
    EXPECT_EQ(SetBkColor(drawn.dc, 0), RGB(0, 0, 200));

    // The lines sit in the middle: as much red above them as below (the odd row at the bottom).
    auto [first, last] = PaintedRows(drawn.bitmap);
    // Fails for text that reaches the top row (0) and also when nothing was painted (-1).
    ASSERT_GT(first, 0);
    const int above = first, below = kHeight - 1 - last;
    EXPECT_LE(std::abs(above - below), 1) << above << " above, " << below << " below";
    EXPECT_GT(CountPixels(drawn.bitmap, [](COLORREF c) { return c == 0xFFFFFF; }), 0);
    EXPECT_GT(CountPixels(drawn.bitmap, [](COLORREF c) { return c == 0x000000; }), 0);

    // The same as black text on white drawn by hand into the measured rectangle.
    Canvas expected = MakeCanvas();
    SelectObject(expected.dc, font_->font);
    SetTextColor(expected.dc, 0);
    SetBkMode(expected.dc, OPAQUE);
    SetBkColor(expected.dc, 0xFFFFFF);
    RECT measured = rect;
    // DT_CALCRECT only measures and may narrow the rectangle to the text, so the target below
    // takes just the height from it and keeps the full width for centring.
    const int height = DrawText(expected.dc, kText, &measured, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    ASSERT_GT(height, 20);  // more than one line
    // A height of 51 gives a top of 24 and a bottom of 75, leaving 24 rows above and 25 below.
    RECT target{0, (kHeight - height) / 2, kWidth, (kHeight - height) / 2 + height};
    DrawText(expected.dc, kText, &target, DT_CENTER | DT_WORDBREAK);
    EXPECT_TRUE(SamePixels(drawn.bitmap, expected.bitmap));
    Free(drawn);
    Free(expected);
}

TEST_F(DrawTextTest, TransparentTextLeavesTheBackground) {
    Canvas drawn = MakeCanvas();
    DrawTextWithFont(drawn.dc, RECT{0, 0, kWidth, kHeight}, kText, DT_CENTER | DT_WORDBREAK | DT_VCENTER, font_->font,
                     0, true);
    // No white may appear because the text gets no ground of its own; the black count then proves
    // that something was drawn at all.
    EXPECT_EQ(CountPixels(drawn.bitmap, [](COLORREF c) { return c == 0xFFFFFF; }), 0);
    EXPECT_GT(CountPixels(drawn.bitmap, [](COLORREF c) { return c == 0x000000; }), 0);
    EXPECT_EQ(SetBkMode(drawn.dc, OPAQUE), TRANSPARENT);
    Free(drawn);
}

TEST_F(DrawTextTest, SingleLineFormatsAreDrawnAsGiven) {
    const UINT format = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    // The rectangle is set off from the canvas edge, so a helper that ignored its origin would not
    // match the direct DrawText call.
    const RECT rect{10, 10, 110, 60};
    Canvas drawn = MakeCanvas();
    DrawTextWithFont(drawn.dc, rect, u"Single", format, font_->font, 0, false);
    Canvas expected = MakeCanvas();
    SelectObject(expected.dc, font_->font);
    SetTextColor(expected.dc, 0);
    SetBkMode(expected.dc, OPAQUE);
    SetBkColor(expected.dc, 0xFFFFFF);
    RECT r = rect;
    DrawText(expected.dc, u"Single", &r, format);
    EXPECT_TRUE(SamePixels(drawn.bitmap, expected.bitmap));
    Free(drawn);
    Free(expected);
}

TEST_F(DrawTextTest, FontHandlesHaveTheAskedHeightAndWeight) {
    for (bool bold : {false, true}) {
        auto holder = CreateFontHandle(-20, bold);
        ASSERT_TRUE(holder);
        LOGFONT lf;
        ASSERT_GT(GetObject(holder->font, sizeof(lf), &lf), 0);
        EXPECT_EQ(lf.lfHeight, -20);
        // Compares both ways: the bold font must reach FW_BOLD and the regular one must stay below
        // it.
        EXPECT_EQ(lf.lfWeight >= FW_BOLD, bold);
    }
}

}  // namespace
