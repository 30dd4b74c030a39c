// The add-on message box: its labels, and closing it by a button, by its only "OK" when the add-on
// gave none, and by Back, in both editions.
#include "addons/controls/mc_message_box.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "ui/tests/view_fixture.h"

namespace {

// The answer is an index, so an empty label between two others is kept: in "A\n\nC" the label C
// must stay number 2. Only a text whose labels are all empty, such as "\n\n", falls back to the
// single "OK".
TEST(MessageBoxLabelsTest, SplitAtNewlinesAndNeverLeftWithoutOne) {
    struct Case {
        const char16_t* buttons;
        std::vector<WString> labels;
    } cases[] = {{u"Yes\nNo", {u"Yes", u"No"}},
                 {u"Fine", {u"Fine"}},
                 {u"A\n\nC", {u"A", u"", u"C"}},
                 {u"A\n", {u"A"}},
                 {u"", {u"OK"}},
                 {u"\n\n", {u"OK"}}};
    for (const Case& c : cases) EXPECT_EQ(CMCMessageBox::SplitLabels(c.buttons), c.labels);
}

// Runs `step` on the GUI thread once the box's loop is under way.
class Step : public ui::IGuiThreadHandler {
public:
    explicit Step(std::function<void()> f) : f_(std::move(f)) {}
    void Run(wnd::UINT, wnd::WPARAM, wnd::LPARAM) override { f_(); }
    void Post() { EXPECT_TRUE(ui::CGuiThread::Post(this, alive_)); }

private:
    std::function<void()> f_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class MessageBoxTest : public velmo::test::ViewTest, public ::testing::WithParamInterface<bool> {
protected:
    // The profile is chosen in the constructor because the fixture's SetUp runs after it. Pocket
    // PC is the profile as it comes; Smartphone changes it.
    MessageBoxTest() {
        if (!GetParam()) {
            profile_.name = "SP 176x220";
            profile_.width = 176;
            profile_.height = 220;
            profile_.pocketPC = false;
        }
    }
    static wnd::HWND Box() { return wnd::FindWindow(ui::kViewClass, GetParam() ? u"Question" : WString()); }
    void Shot(const char* name) {
        wnd::PaintNow();
        // The edition is part of the file name, so the two runs of a test do not overwrite each
        // other's picture.
        wnd::Screenshot(std::string(::testing::TempDir()) + "/" + name + (GetParam() ? "_ppc.png" : "_sp.png"));
    }
    // Taps the box's button `index` (Pocket PC) or presses the soft key of that command (Smartphone).
    void Press(int index) {
        wnd::HWND box = wnd::GetForegroundWindow();
        if (GetParam()) {
            // A button's control id is its index, the same number that WM_COMMAND carries and
            // DoModal returns.
            wnd::HWND button = wnd::GetDlgItem(box, index);
            ASSERT_NE(button, nullptr);
            wnd::RECT r;
            wnd::GetWindowRect(button, &r);
            wnd::MouseDown((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            wnd::MouseUp((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        } else {
            // Index 0 is the left soft key and every other index the right one, so on Smartphone
            // this can press only the first two labels.
            wnd::KeyDown(index == 0 ? wnd::VK_F1 : wnd::VK_F2);
            wnd::KeyUp(index == 0 ? wnd::VK_F1 : wnd::VK_F2);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Editions, MessageBoxTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "PocketPC" : "Smartphone"; });

TEST_P(MessageBoxTest, AButtonBackOrTheOnlyOkClosesTheBox) {
    struct Case {
        const char* name;
        const char16_t* buttons;
        int press;  // the button pressed; -1: Back
        int result;
    } cases[] = {{"second of two", u"Yes\nNo", 1, 1}, {"no label given", u"", 0, 0}, {"back", u"Yes\nNo", -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows that the step really ran while a window was in the foreground; the result alone
        // would not tell how the box came to close.
        bool seen = false;
        Step step([&] {
            seen = wnd::GetForegroundWindow() != nullptr;
            Shot((std::string("addon_message_box_") + (c.press < 0 ? "back" : std::to_string(c.press))).c_str());
            if (c.press < 0) {
                wnd::KeyDown(wnd::VK_ESCAPE);
                wnd::KeyUp(wnd::VK_ESCAPE);
            } else {
                Press(c.press);
            }
        });
        // Posted before DoModal, which does not return until the box has closed. The lambda's
        // references to c and seen stay valid because the call blocks inside this iteration.
        step.Post();
        EXPECT_EQ(
            CMCMessageBox::DoModal(u"Question", u"A text long enough to be broken over lines of the box", c.buttons),
            c.result);
        EXPECT_TRUE(seen);
        // Messages left over from this box are handled before the next case opens its own, and
        // while step still exists.
        wnd::PumpMessages();
    }
}

TEST_P(MessageBoxTest, EmptyLabelsAndButtonsPastTheSixthCannotBeChosen) {
    int result = -2;
    Step step([&] {
        wnd::HWND box = wnd::GetForegroundWindow();
        // The commands are sent straight to the window, past buttons and soft keys. SendMessage
        // returns after the box has handled them, so IsWindow can be checked right away.
        wnd::SendMessage(box, wnd::WM_COMMAND, 1);  // the empty middle label
        wnd::SendMessage(box, wnd::WM_COMMAND, 6);  // the seventh button
        EXPECT_TRUE(wnd::IsWindow(box));
        wnd::SendMessage(box, wnd::WM_COMMAND, 2);
    });
    step.Post();
    // The labels count from A = 0, the empty one included, so C is 2 and G is 6, one past the last
    // index that kMaxButtons allows. The answer 2 also shows that the empty label was not dropped
    // from the numbering.
    result = CMCMessageBox::DoModal(u"Question", u"text", u"A\n\nC\nD\nE\nF\nG");
    EXPECT_EQ(result, 2);
}

}  // namespace
