// The image wrapper, the splash, the about and text-entry dialogs and the description store.
#include <string>
#include <vector>

#include "platform/fs/device_path.h"
#include "testing/support/temp_root.h"
#include "ui/dialogs.h"
#include "ui/mc_image.h"
#include "ui/message_boxes.h"
#include "ui/splash_view.h"
#include "view_fixture.h"
#include "resources/string_ids.h"

namespace ui {
namespace {

using velmo::test::ViewTest;

// Writes a solid PNG under the device root and returns its device path.
WString SolidPng(const std::string& name, int w, int h, wnd::COLORREF colour) {
    wnd::HBITMAP b = wnd::CreateBitmap(w, h);
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    // The bitmap that came with the context is kept so it can be put back before anything is
    // deleted. While b stays selected, GDI will not delete it, and the save and delete below both
    // need it free.
    wnd::HGDIOBJ old = wnd::SelectObject(dc, b);
    wnd::HBRUSH brush = wnd::CreateSolidBrush(colour);
    wnd::RECT r{0, 0, w, h};
    wnd::FillRect(dc, &r, brush);
    wnd::SelectObject(dc, old);
    wnd::DeleteDC(dc);
    wnd::DeleteObject(brush);
    wnd::SaveBitmapPng(b, plat::fs::DeviceRoot() + "/" + name);
    wnd::DeleteObject(b);
    // The file is written with a forward slash under DeviceRoot(), but callers get the device
    // form: "icon.png" becomes "\icon.png". Characters are widened one by one, which is right for
    // plain ASCII names.
    return u"\\" + WString(name.begin(), name.end());
}

class ImageTest : public ViewTest {
protected:
    // Built before the test body and destroyed after it, so it is in place whenever SolidPng asks
    // for DeviceRoot().
    velmo::test::TempRoot root_;
};

TEST_F(ImageTest, ScaledCopyIsMadeOncePerSize) {
    // In a COLORREF the low byte is red, so 0x0000FF is a red square.
    std::unique_ptr<CMCImage> image(CMCImage::FromFile(SolidPng("icon.png", 16, 16, 0x0000FF)));
    ASSERT_TRUE(image);
    wnd::HBITMAP target = wnd::CreateBitmap(100, 100);
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, target);
    image->Draw(dc, wnd::RECT{0, 0, 16, 16});
    EXPECT_EQ(image->ScaledCopy(), nullptr);  // its own size: drawn as it is
    // 24 x 24 differs from the picture's 16 x 16, so this draw has to make a scaled copy.
    image->Draw(dc, wnd::RECT{20, 0, 44, 24});
    wnd::HBITMAP copy = image->ScaledCopy();
    ASSERT_NE(copy, nullptr);
    image->Draw(dc, wnd::RECT{50, 50, 74, 74});  // same size elsewhere: the same copy
    EXPECT_EQ(image->ScaledCopy(), copy);
    // The point (60, 60) lies inside the square from 50 to 74, so this also proves that the reused
    // copy was painted at its new place.
    EXPECT_EQ(wnd::GetBitmapPixel(target, 60, 60) & 0xFFFFFF, 0x0000FFu);
    // A third size, 32 x 32, has to replace the 24 x 24 copy. The bitmap's width is checked
    // instead of its handle, since a new bitmap may get the value of a freed one.
    image->Draw(dc, wnd::RECT{0, 60, 32, 92});
    EXPECT_NE(image->ScaledCopy(), nullptr);
    wnd::SIZE size;
    wnd::GetBitmapSize(image->ScaledCopy(), &size);
    EXPECT_EQ(size.cx, 32);
    // Highlighted: inverted on an unchanged background, the same after a second draw.
    wnd::RECT all{0, 0, 100, 100};
    // White wipes out the earlier draws, so the point outside the next square has a known colour.
    wnd::FillRect(dc, &all, static_cast<wnd::HBRUSH>(wnd::GetStockObject(wnd::WHITE_BRUSH)));
    image->flags |= CMCImage::kHighlighted;
    // The second pass catches an inversion that alters the image's own pixels: that would give
    // cyan at i = 0 and red again at i = 1.
    for (int i = 0; i < 2; ++i) {
        image->Draw(dc, wnd::RECT{10, 10, 26, 26});
        EXPECT_EQ(wnd::GetBitmapPixel(target, 15, 15) & 0xFFFFFF, 0xFFFF00u) << i;  // red inverted: cyan
        EXPECT_EQ(wnd::GetBitmapPixel(target, 40, 40) & 0xFFFFFF, 0xFFFFFFu) << i;
    }
    wnd::SelectObject(dc, old);
    wnd::DeleteDC(dc);
    wnd::DeleteObject(target);
}

TEST_F(ImageTest, SizeFollowsTheScaleAndBadFilesGiveNothing) {
    std::unique_ptr<CMCImage> image(CMCImage::FromFile(SolidPng("icon.png", 16, 16, 0x00FF00)));
    ASSERT_TRUE(image);
    const std::pair<double, int> cases[] = {{1.0, 16}, {1.5, 24}, {0.75, 12}, {2.0, 32}};
    for (const auto& [scale, side] : cases) {
        // The scale changes after the image was loaded, so GetSize(true) has to read it at each
        // call: 16 x 1.5 gives 24 and 16 x 0.75 gives 12. GetSize(false) stays at the file's 16.
        Metrics().scale = scale;
        EXPECT_EQ(image->GetSize(true).cx, side) << scale;
        EXPECT_EQ(image->GetSize(false).cx, 16);
    }
    EXPECT_EQ(CMCImage::FromFile(u"\\missing.png"), nullptr);
    // Eight bytes without a PNG signature: decoding fails and the caller gets null, as for a
    // missing file.
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(CMCImage::FromBuffer(junk, sizeof junk), nullptr);
    // An image wider than the window system's cap is refused.
    EXPECT_EQ(CMCImage::FromFile(SolidPng("wide.png", 5000, 1, 0)), nullptr);
}

class DialogTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        owner_ = new SplashOwner;
        Core().SetActiveView(owner_);
    }
    // The smallest view that can own a dialog. The overrides do nothing, but the constructor
    // creates the frame, so Handle() is ready to be passed to DoModal.
    struct SplashOwner : CBaseView {
        SplashOwner() { CreateFrame(); }
        void SetOnline(bool) override {}
        void OnShow(bool, bool) override {}
        void OnHide() override {}
        void OnRelayout() override {}
    };
    SplashOwner* owner_ = nullptr;
};

TEST_F(DialogTest, SplashCoversTheScreenAndStartsTheInitialisationOnce) {
    int initialisations = 0;
    // Counts the calls of the start-up callback. It is set before the splash exists, so even a
    // paint during creation would be counted.
    Core().splashPainted = [&] { ++initialisations; };
    auto* splash = new CSplashView(Core().MainWindow());
    splash->CreateFrame();
    Core().SetActiveView(splash);
    // RDW_UPDATENOW paints within the call and the pump then delivers anything that was posted.
    // Three rounds must still give one initialisation.
    for (int i = 0; i < 3; ++i) {
        wnd::RedrawWindow(splash->Handle(), nullptr, nullptr, wnd::RDW_INVALIDATE | wnd::RDW_UPDATENOW);
        wnd::PumpMessages();
    }
    EXPECT_EQ(initialisations, 1);
    wnd::RECT r;
    wnd::GetWindowRect(splash->Handle(), &r);
    // The splash fills the whole screen rectangle, not just the work area that other regions are
    // laid out in.
    EXPECT_EQ(r, Metrics().screenRect);
    wnd::PaintNow();
    wnd::SIZE picture = Skin().ImageSize(2);
    EXPECT_EQ(wnd::ScreenPixel(2, 2), 0xFFFFFFu);      // no top bar
    EXPECT_EQ(wnd::ScreenPixel(2, 318), 0xFFFFFFu);    // nor a soft-key bar
    EXPECT_NE(wnd::ScreenPixel(120, 160), 0xFFFFFFu);  // the picture in the middle
    // Two pixels left of the picture's edge is still white, so the picture is centred at its own
    // width and not stretched. The sample points fit a 240 x 320 screen, whose centre is (120,
    // 160).
    EXPECT_EQ(wnd::ScreenPixel(120 - picture.cx / 2 - 2, 160), 0xFFFFFFu);
}

// Runs the text-entry dialog and drives it with the keys given per modal loop start.
int RunEntry(CEditFieldPopupDialog& d, wnd::HWND owner, std::function<void()> keys) {
    bool first = true;
    // The hook has to be set before DoModal, which returns only when the dialog has closed; the
    // keys are therefore sent from inside the modal loop.
    wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND) {
        if (kind == wnd::ModalKind::Dialog && first) {
            // Cleared before keys() runs, so another dialog loop started by those keys cannot
            // replay them.
            first = false;
            keys();
        }
    });
    const int result = d.DoModal(owner);
    // The hook refers to locals of this function, so it must be removed before they go out of
    // scope.
    wnd::SetModalHook(nullptr);
    return result;
}

TEST_F(DialogTest, NumberEntryRefusesEmptyTextAndLimitsItsLength) {
    std::vector<WString> boxes;
    // Records each box's text and answers OK at once, so an error box never waits for input.
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& r) {
        boxes.push_back(r.text);
        return wnd::IDOK;
    });
    struct Case {
        const char* name;
        std::function<void()> keys;
        int result;
        WString text;
        size_t errors;
    };
    // One character more than the maxLength of 64 set below.
    const WString sixtyFive(65, u'7');
    const Case cases[] = {
        {"empty Ok, then typed and Ok",
         [] {
             // With the field empty, F1 brings up the error box and the dialog stays open. The
             // same key after "123" closes it with result 1.
             wnd::Key(wnd::VK_F1);
             wnd::Type(u"123");
             wnd::Key(wnd::VK_F1);
         },
         1, u"123", 1},
        {"Enter in the field",
         [] {
             wnd::Type(u"555");
             wnd::Key(wnd::VK_RETURN);
         },
         1, u"555", 0},
        {"65 characters",
         [&] {
             // The 65th character is dropped while typing, so Enter accepts 64 sevens without an
             // error box.
             wnd::Type(sixtyFive);
             wnd::Key(wnd::VK_RETURN);
         },
         1, WString(64, u'7'), 0},
        {"Cancel",
         [] {
             wnd::Type(u"9");
             wnd::Key(wnd::VK_F2);
         },
         0, u"", 0},
        // One press of Talk with an empty field: one error box, not two.
        {"Talk on empty",
         [] {
             wnd::Key(wnd::VK_TTALK);
             wnd::Type(u"1");
             wnd::Key(wnd::VK_TTALK);
         },
         1, u"1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One hook serves the whole table, so the record is emptied to count boxes per case.
        boxes.clear();
        CEditFieldPopupDialog d;
        d.templateId = kNumberTemplate;
        d.minLength = 1;
        d.maxLength = 64;
        d.errorId = 668;
        d.numericControlId = kEditFieldId;
        EXPECT_EQ(RunEntry(d, owner_->Handle(), c.keys), c.result);
        // After Cancel the result is 0 and the text is not compared.
        if (c.result == 1) {
            EXPECT_EQ(d.text, c.text);
        }
        EXPECT_EQ(boxes.size(), c.errors);
        if (!boxes.empty()) {
            EXPECT_EQ(boxes[0], WithFullStop(Skin().GetString(res::kTextPleaseEnterPhoneNumber, true)));
        }
    }
}

class SmartphoneDialogTest : public DialogTest {
protected:
    void SetUp() override {
        // Filled in before the inherited SetUp runs, so the set-up sees this small screen without
        // touch instead of the default profile.
        profile_ = {"SP 176x220", 176, 220, false, 0};
        DialogTest::SetUp();
    }
};

TEST_F(SmartphoneDialogTest, TalkAcceptsOnReleaseAndBackDeletes) {
    CEditFieldPopupDialog d;
    d.templateId = kNumberTemplate;
    const int result = RunEntry(d, owner_->Handle(), [] {
        wnd::Type(u"123");
        wnd::Key(wnd::VK_TBACK);  // deletes the 3
        wnd::KeyDown(wnd::VK_TTALK);
        wnd::Type(u"4");  // still open after the press
        wnd::KeyUp(wnd::VK_TTALK);
    });
    EXPECT_EQ(result, 1);
    // Trace: "123" loses its 3 and becomes "12", then the 4 typed while Talk is held down makes
    // "124". Had the press closed the dialog, the 4 would be missing.
    EXPECT_EQ(d.text, u"124");
}

TEST_F(DialogTest, AboutLinesAndTheKeysThatCloseIt) {
    for (wnd::UINT vk : {wnd::VK_RETURN, wnd::VK_THOME, wnd::VK_ESCAPE}) {
        SCOPED_TRACE(vk);
        std::vector<int> tops;
        WString line539;
        // The dialog's controls exist only while its modal loop runs, so the positions and the
        // text are collected here and compared after DoModal has returned.
        wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND dialog) {
            if (kind != wnd::ModalKind::Dialog) return;
            for (int id : {538, 539, 540, 541, 542, 546}) {
                wnd::RECT r;
                wnd::GetWindowRect(wnd::GetDlgItem(dialog, id), &r);
                // GetWindowRect gives screen coordinates. They are mapped into the dialog's client
                // area, where y0 is measured.
                wnd::MapWindowPoints(nullptr, dialog, &r);
                tops.push_back(r.top);
            }
            line539 = wnd::GetDlgItemText(dialog, 539);
            // Sent last, because this key closes the dialog.
            wnd::Key(vk);
        });
        CAboutDlg about;
        EXPECT_EQ(about.DoModal(owner_->Handle()), 0);
        wnd::SetModalHook(nullptr);
        const int h = Metrics().screenRect.Height() / 15;
        const int y0 = h + Metrics().belowLargeTitle.top - 5;
        // Guards the indexing below, and shows that the hook ran for exactly one dialog in this
        // round.
        ASSERT_EQ(tops.size(), 6u);
        // Lines one h apart from y0, more where a line needs two rows.
        EXPECT_EQ(tops[0], y0);
        for (size_t k = 1; k < 6; ++k) {
            // Both checks are needed: a gap of 0 is also a multiple of h. On a screen 320 high h
            // is 21, so gaps of 21 and 42 pass while 0 and 30 fail.
            EXPECT_GE(tops[k] - tops[k - 1], h) << k;
            EXPECT_EQ((tops[k] - tops[k - 1]) % h, 0) << k;
        }
        EXPECT_EQ(line539, Skin().GetString(res::kTextVoiceCallsAndChat, true));
    }
}

TEST(DescriptionStoreTest, KeepsTheNewestTextPerKey) {
    CDescriptionWorkaround& store = CDescriptionWorkaround::Instance();
    store.Store(7, u"a");
    // A second text under the same key replaces the first; key 8 below shows that other keys are
    // left alone.
    store.Store(7, u"b");
    store.Store(8, u"c");
    EXPECT_EQ(store.Lookup(7), u"b");
    EXPECT_EQ(store.Lookup(8), u"c");
    // A key that was never stored gives an empty string, not an error.
    EXPECT_EQ(store.Lookup(9), u"");
    EXPECT_EQ(&store, &CDescriptionWorkaround::Instance());
}

}  // namespace
}  // namespace ui
