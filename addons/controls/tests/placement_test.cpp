// The factory, the placement by absolute or percentage layout, attaching, showing, duplicating
// and moving controls.
#include <cctype>

#include "controls_fixture.h"

namespace addon_test {
namespace {

using PlacementTest = ControlsTest;

// The area starts at y 26, not 0, so an expected y also shows that the area's own offset was
// added. ApplyControlLayout works from the model and the host's client fields alone: these
// controls are never attached, and the layout still gives them their rectangle.
TEST_F(PlacementTest, LayoutFollowsTheAreaPercentagesAndCuts) {
    page->clientX = 0;
    page->clientY = 26;
    page->clientWidth = 240;
    page->clientHeight = 268;
    // Percentages are taken of the area and rounded down, then the rectangle is cut to it. In the
    // first case x is 50 % of 240 = 120, the width of 240 is cut to the 120 left, and the height
    // is 10 % of 268 = 26. In the second, y would be 26 + 321, so it stops at the bottom edge, 26
    // + 268 = 294, with height 0. With target 2 the 300 pixels stay whole although they end at
    // 400, past the right edge.
    struct Case {
        const char* name;
        int x, y, w, h;
        bool percent;
        uint32_t target;
        wnd::RECT expected;  // x, y, width, height
    } cases[] = {
        {"x 50 %, width 100 % cut to the area", 50, 0, 100, 10, true, 3, {120, 26, 120, 26}},
        {"below the bottom", 0, 120, 50, 50, true, 3, {0, 294, 120, 0}},
        {"pixels", 10, 5, 30, 20, false, 3, {10, 31, 30, 20}},
        {"a chat control is never cut", 100, 0, 300, 20, false, 2, {100, 26, 300, 20}},
        {"pixels cut at the right", 200, 0, 100, 300, false, 3, {200, 26, 40, 268}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaChannelControlText* model = TextModel(u"t", u"", true, 0, 0, 0, 0);
        SetLayout(*model, c.x, c.y, c.w, c.h, c.percent);
        model->disposition.target = c.target;
        TCreationParameters p;
        p.model = model;
        p.host = page;
        std::unique_ptr<CMediaBaseControl> control(CreateMediaControl(p));
        ApplyControlLayout(control.get());
        EXPECT_EQ((wnd::RECT{control->x, control->y, control->width, control->height}), c.expected);
    }
    // A menu model never gets a rectangle.
    TCreationParameters p;
    p.model = TextModel(u"m", u"", true, 10, 10, 10, 10);
    std::unique_ptr<CMediaBaseControl> control(CreateMediaControl(p));
    control->host = page;
    // The type is changed only after the factory has run, so the object is still a text control
    // and the layout has to look at the model's type. The model asks for a width of 10, so a width
    // of 0 means no rectangle was applied.
    control->model->type = kControlMenu;
    ApplyControlLayout(control.get());
    EXPECT_EQ(control->width, 0);
}

// The same percentage layout on each screen: x 25 %, y 50 %, width 50 %, height 10 % of the
// view's client area.
class ScreenLayoutTest : public ::testing::TestWithParam<std::tuple<velmo::test::DeviceProfile, wnd::RECT, wnd::RECT>> {
};

// The client area is checked before the control, so a failure tells whether the view or the
// percentage arithmetic is off.
TEST_P(ScreenLayoutTest, PercentagesOfTheViewArea) {
    const auto& [profile, area, expected] = GetParam();
    velmo::test::ViewDevice device(profile);
    ASSERT_TRUE(device.Ready());
    auto* view = new PageView;
    EXPECT_EQ((wnd::RECT{view->clientX, view->clientY, view->clientWidth, view->clientHeight}), area);
    MediaChannelControlText* model = TextModel(u"t", u"", true, 0, 0, 0, 0);
    SetLayout(*model, 25, 50, 50, 10, true);
    CMediaBaseControl* c = Place(view, model);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((wnd::RECT{c->x, c->y, c->width, c->height}), expected);
    view->RemoveAllControls();
}

// Each tuple holds the screen, the client area expected on it and the control's rectangle. The
// areas are 52 pixels shorter than the screen on the PPC profiles and 26 on the SP ones. For
// 480x640 the area is 588 high: y is 294 and the height 58.8, rounded down to 58.
INSTANTIATE_TEST_SUITE_P(Screens, ScreenLayoutTest,
                         ::testing::Values(std::make_tuple(velmo::test::DeviceProfile{"PPC 240x320", 240, 320, true, 0},
                                                           wnd::RECT{0, 0, 240, 268}, wnd::RECT{60, 134, 120, 26}),
                                           std::make_tuple(velmo::test::DeviceProfile{"PPC 320x240", 320, 240, true, 0},
                                                           wnd::RECT{0, 0, 320, 188}, wnd::RECT{80, 94, 160, 18}),
                                           std::make_tuple(velmo::test::DeviceProfile{"PPC 480x640", 480, 640, true, 0},
                                                           wnd::RECT{0, 0, 480, 588}, wnd::RECT{120, 294, 240, 58}),
                                           std::make_tuple(velmo::test::DeviceProfile{"SP 176x220", 176, 220, false, 0},
                                                           wnd::RECT{0, 0, 176, 194}, wnd::RECT{44, 97, 88, 19}),
                                           std::make_tuple(velmo::test::DeviceProfile{"SP 240x320", 240, 320, false, 0},
                                                           wnd::RECT{0, 0, 240, 294}, wnd::RECT{60, 147, 120, 29})),
                         [](const auto& param) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "PPC 240x320" becomes "PPC_240x320". The results
                             // must also stay distinct, as two equal names are refused.
                             std::string name = std::get<0>(param.param).name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST_F(PlacementTest, FactoryPicksTheClassByTypeCode) {
    struct Case {
        uint32_t type;
        bool made;
        bool readOnly;
    } cases[] = {{kControlText, true, true},
                 {kControlText1, true, false},
                 {kControlFileOpenDlg, true, true},
                 {kControlProgressBar, true, true},
                 {kControlAudio, true, true},
                 {kControlDialog, true, false},
                 {12, false, false},
                 {kControlTypeCount + 5, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TCreationParameters p;
        // The model is a plain MediaChannelControl whatever the code, so only the type number can
        // lead the factory to a class.
        p.model = new MediaChannelControl(c.type);
        std::unique_ptr<CMediaBaseControl> control(CreateMediaControl(p));
        EXPECT_EQ(control != nullptr, c.made);
        // The cast gives null both for a refused type and for a class that isn't a text view, so
        // the readOnly column counts only for the text view classes.
        if (auto* text = dynamic_cast<CMediaTextViewControl*>(control.get())) {
            EXPECT_EQ(text->readOnly, c.readOnly);
        }
    }
}

TEST_F(PlacementTest, HiddenModelIsHostedWithoutAWindowUntilShown) {
    MediaChannelControlText* model = TextModel(u"h", u"hello", true, 0, 0, 80, 20);
    model->disposition.hidden = true;
    // This sibling is lower on the page but hosted first, so order of arrival alone would keep it
    // ahead of the hidden control.
    Place(page, TextModel(u"first", u"", true, 0, 40, 80, 20));
    CMediaBaseControl* c = Place(page, model);
    // Hosting and creating are separate steps: a hidden control is already in the page's list but
    // has no window until Show.
    EXPECT_FALSE(c->created);
    EXPECT_NE(std::find(page->controls.begin(), page->controls.end(), c), page->controls.end());
    c->Show();
    EXPECT_TRUE(c->created);
    EXPECT_EQ(page->controls.front(), c);  // re-inserted in focus order (top 0 before top 40)
    EXPECT_EQ(static_cast<CMediaTextViewControl*>(c)->GetText(), u"hello");
}

TEST_F(PlacementTest, DuplicateIsIndependentAndSetDispositionMovesOrHides) {
    CMediaBaseControl* x = Place(page, TextModel(u"x", u"text", true, 0, 0, 80, 20));
    CMediaBaseControl* y = x->Duplicate(u"y", nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(page->FindControl(nullptr, u"y"), y);
    EXPECT_EQ(static_cast<CMediaTextViewControl*>(y)->GetText(), u"text");
    // The text is changed through the copy's model, two levels down. If Duplicate shared the
    // parameter objects, x would change too.
    static_cast<MediaChannelParameterText*>(static_cast<MediaChannelControlText*>(y->model)->parameters[0])->text =
        u"changed";
    EXPECT_EQ(
        static_cast<MediaChannelParameterText*>(static_cast<MediaChannelControlText*>(x->model)->parameters[0])->text,
        u"text");
    // Same container, hidden: hidden but still on the page.
    ControlDisposition hidden;
    hidden.target = 3;
    hidden.hidden = true;
    y->SetDisposition(hidden);
    EXPECT_FALSE(y->created);
    EXPECT_NE(page->FindControl(nullptr, u"y"), nullptr);
    // Another container: taken off this page without being destroyed, hosted there.
    auto* other = new PageView;
    // SetDisposition is given only a target number, so the manager must know the other page before
    // the call.
    other->eventHandler = &manager;
    manager.other = other;
    ControlDisposition buddies;
    buddies.target = 1;
    x->SetDisposition(buddies);
    EXPECT_EQ(page->FindControl(nullptr, u"x"), nullptr);
    // The same pointer turns up on the new page: the control has moved and was not rebuilt there.
    EXPECT_EQ(other->FindControl(nullptr, u"x"), x);
    EXPECT_EQ(x->host, other);
    // Changing the host pointer isn't enough: the native edit window must get the new page's
    // window as its parent too.
    EXPECT_EQ(wnd::GetParent(static_cast<CMediaTextViewControl*>(x)->edit->Handle()), other->Handle());
    // The control x is now listed by this page and no longer by the fixture's, so it has to be
    // cleared from here.
    other->RemoveAllControls();
}

}  // namespace
}  // namespace addon_test
