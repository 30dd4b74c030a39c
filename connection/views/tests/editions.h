#pragma once
// The two editions every connection screen is checked in: Pocket PC 240x320 and Smartphone 176x220.
#include <string>

#include "platform/ui/gdi.h"
#include "ui/base_view.h"
#include "ui/resource_manager.h"
#include "ui/tests/view_fixture.h"

namespace connviews {

class EditionTest : public velmo::test::ViewTest, public ::testing::WithParamInterface<velmo::test::DeviceProfile> {
protected:
    void SetUp() override {
        profile_ = GetParam();
        ViewTest::SetUp();
    }
};

inline const auto kEditions = ::testing::Values(velmo::test::DeviceProfile{"PPC 240x320", 240, 320, true, 0},
                                                velmo::test::DeviceProfile{"SP 176x220", 176, 220, false, 0});
inline std::string EditionName(const ::testing::TestParamInfo<velmo::test::DeviceProfile>& p) {
    return p.param.pocketPC ? "PocketPC" : "Smartphone";
}

// A view to come back to.
struct OtherView : ui::CBaseView {
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override {}
};

// A connection picture of one colour, its top-left pixel in the key colour (drawn keyed out).
inline constexpr wnd::COLORREF kKey = 0x00FF00FF;
struct Swatch {
    explicit Swatch(wnd::COLORREF colour) {
        image.bitmap = wnd::CreateBitmap(12, 12);
        wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
        wnd::HGDIOBJ old = wnd::SelectObject(dc, image.bitmap);
        wnd::HBRUSH brush = wnd::CreateSolidBrush(colour);
        const wnd::RECT all{0, 0, 12, 12};
        wnd::FillRect(dc, &all, brush);
        wnd::SetPixel(dc, 0, 0, kKey);
        wnd::SelectObject(dc, old);
        wnd::DeleteObject(brush);
        wnd::DeleteDC(dc);
    }
    ~Swatch() { wnd::DeleteObject(image.bitmap); }
    Swatch(const Swatch&) = delete;
    Swatch& operator=(const Swatch&) = delete;
    ui::ImageHolder image;
};

// The screen colour at the middle of the icon square of a list's row (rows are as tall as the
// square is wide).
inline wnd::COLORREF IconPixel(wnd::HWND list, int row, int rowHeight) {
    wnd::RECT r;
    wnd::GetWindowRect(list, &r);
    return wnd::ScreenPixel(r.left + rowHeight / 2, r.top + row * rowHeight + rowHeight / 2);
}

}  // namespace connviews
