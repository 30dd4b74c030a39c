// The sample screen at both screen sizes: screenshots of the frame, the open menu and a message
// box, every character of every script covered by the font chain.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/base/clock.h"
#include "platform/ui/gallery/sample_frame.h"
#include "testing/support/temp_root.h"

using namespace wnd;

namespace {

struct Size {
    int w, h, bars;
};

class GalleryTest : public ::testing::TestWithParam<Size> {};

TEST_P(GalleryTest, WritesScreenshotsOfEveryPart) {
    plat::UseManualClock();
    ScreenOptions o;
    o.width = GetParam().w;
    o.height = GetParam().h;
    o.topBarHeight = o.menuBarHeight = GetParam().bars;
    ASSERT_TRUE(StartScreen(o));
    MemoryResources res;
    gallery::FillSampleResources(&res);
    ASSERT_TRUE(gallery::CreateSampleFrame(&res));
    velmo::test::TempRoot root;
    // VELMO_UI_SHOTS keeps the pictures in a folder of one's choice.
    const char* keep = std::getenv("VELMO_UI_SHOTS");
    auto files = gallery::TakeSampleShots(keep ? keep : root.Path(), "shot" + std::to_string(o.width));
    ASSERT_EQ(files.size(), 3u);
    for (const auto& f : files) EXPECT_GT(std::filesystem::file_size(f), 1000u) << f;
    // The frame is still up after the menu and the box: the selected row keeps its colour and the
    // soft-key bar its own.
    int s = o.width / 240;
    EXPECT_EQ(ScreenPixel(o.width - 5 * s, o.topBarHeight + 24 * s + 22 * s + 10 * s), COLORREF(0xDEB292));
    EXPECT_EQ(ScreenPixel(2, o.height - 2), RGB(0x1F, 0x3A, 0x60));
    StopScreen();
    plat::UseRealClock();
}

INSTANTIATE_TEST_SUITE_P(Sizes, GalleryTest, ::testing::Values(Size{240, 320, 26}, Size{480, 640, 52}),
                         [](const auto& size) {
                             return std::to_string(size.param.w) + "x" + std::to_string(size.param.h);
                         });

TEST(GalleryTexts, EveryCharacterHasAGlyph) {
    std::vector<WString> texts = gallery::SampleTexts();
    texts.push_back(u"Добавить контакт Γλώσσα / 语言 Buddies · Контакты · 联系人 Привет, κόσμε, 你好");
    for (const WString& t : texts)
        for (WChar c : t) {
            if (c == u' ') continue;
            EXPECT_GE(FontForCharacter(c), 0) << "U+" << std::hex << unsigned(c);
        }
}

// The real presentation: SDL's keys and mouse reach the same windows (runs only with a display).
TEST(RealWindow, SdlKeysAndTapsReachTheWindows) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScreenOptions o;
    o.headless = false;
    if (!StartScreen(o)) GTEST_SKIP() << "no video device";
    MemoryResources res;
    gallery::FillSampleResources(&res);
    HWND frame = gallery::CreateSampleFrame(&res);
    ASSERT_TRUE(frame);
    bool menuOpened = false;
    SetModalHook([&](ModalKind kind, HWND) {
        menuOpened = kind == ModalKind::Menu;
        EndMenu();
    });
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F2;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
    PumpMessages();
    EXPECT_TRUE(menuOpened);
    SetModalHook(nullptr);
    // Typing goes to the focused edit box.
    HWND edit = GetFocus();
    ASSERT_TRUE(edit);
    SetWindowText(edit, u"");
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    std::strcpy(t.text.text, "\xD0\xAF\xCE\xA9");  // "ЯΩ"
    SDL_PushEvent(&t);
    PumpMessages();
    EXPECT_EQ(GetWindowText(edit), u"ЯΩ");
    StopScreen();
}

}  // namespace

// SDL's video start-up leaves a small allocation of the session bus library behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
