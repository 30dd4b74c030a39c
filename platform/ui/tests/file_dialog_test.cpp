// The file dialogs: the proposed path in the name field, a typed choice, a cancel, a folder that is
// no choice, and the hook that answers them in tests.
#include "ui_fixture.h"

using namespace wnd;

namespace {

class FileDialogTest : public velmo::test::UiTest {
protected:
    void TearDown() override {
        SetModalHook(nullptr);
        SetFileDialogHook(nullptr);
        UiTest::TearDown();
    }
    // Runs the open dialog; once it shows, the keys go in and the field's text is kept.
    bool Open(OPENFILENAME& ofn, const std::vector<std::function<void()>>& steps) {
        SetModalHook([&](ModalKind kind, HWND dialog) {
            ASSERT_EQ(kind, ModalKind::Dialog);
            shown = GetDlgItemText(dialog, kFileDialogNameId);
            for (const auto& step : steps) step();
        });
        return GetOpenFileName(&ofn);
    }
    WString shown;
};

TEST_F(FileDialogTest, TypedNameIsChosenEscapeCancelsAndAFolderIsNoChoice) {
    const auto clearAndType = [](WStringView text) {
        return [text] {
            Key(VK_END);
            Type(WString(40, u'\b'));
            Type(text);
        };
    };
    const struct {
        const char16_t* proposed;
        std::vector<std::function<void()>> steps;
        bool chosen;
        const char16_t* path;
        int beeps;
    } cases[] = {
        {u"", {[] { Type(u"a.jpg"); }, [] { Key(VK_RETURN); }}, true, u"\\My Documents\\a.jpg", 0},
        {u"b.txt", {[] { Key(VK_RETURN); }}, true, u"\\My Documents\\b.txt", 0},
        {u"\\Temp\\c.txt", {[] { Key(VK_RETURN); }}, true, u"\\Temp\\c.txt", 0},
        {u"", {[] { Type(u"x"); }, [] { Key(VK_ESCAPE); }}, false, u"", 0},
        // Enter on the bare folder beeps and the dialog stays until a name is given.
        {u"", {[] { Key(VK_RETURN); }, clearAndType(u"\\d.bin"), [] { Key(VK_RETURN); }}, true, u"\\d.bin", 1},
    };
    for (const auto& c : cases) {
        OPENFILENAME ofn;
        ofn.lpstrInitialDir = u"\\My Documents\\";
        ofn.lpstrFile = c.proposed;
        ofn.lpstrFilter = WString(u"All files\0*.*\0", 14);
        const int beepsBefore = GetMessageBeepCount();
        EXPECT_EQ(Open(ofn, c.steps), c.chosen) << WString(c.proposed).size();
        if (c.chosen) {
            EXPECT_EQ(ofn.lpstrFile, c.path);
        }
        EXPECT_EQ(GetMessageBeepCount() - beepsBefore, c.beeps);
    }
}

TEST_F(FileDialogTest, TheHookAnswersWithoutShowingTheDialog) {
    bool modal = false;
    SetModalHook([&](ModalKind, HWND) { modal = true; });
    bool sawSave = false;
    SetFileDialogHook([&](const OPENFILENAME& ofn, bool save, WString* chosen) {
        sawSave = save;
        if (ofn.lpstrFile == u"no") return -1;
        *chosen = u"\\picked.png";
        return 1;
    });
    OPENFILENAME ofn;
    EXPECT_TRUE(GetSaveFileName(&ofn));
    EXPECT_TRUE(sawSave);
    EXPECT_EQ(ofn.lpstrFile, u"\\picked.png");
    ofn.lpstrFile = u"no";
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_FALSE(sawSave);
    EXPECT_FALSE(modal);
}

}  // namespace
