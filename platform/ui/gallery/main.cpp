// The gallery: shows the sample screen in a real window, or writes its screenshots headless.
//   ui_gallery [--window] [--size WxH] [--rotate] [--zoom N] [--shots DIR]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/gallery/sample_frame.h"

int main(int argc, char** argv) {
    wnd::ScreenOptions o;
    std::string shots;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--window")
            o.headless = false;
        else if (a == "--rotate")
            o.rotated = true;
        else if (a == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &o.width, &o.height);
        else if (a == "--zoom" && i + 1 < argc)
            o.zoom = std::atoi(argv[++i]);
        else if (a == "--shots" && i + 1 < argc)
            shots = argv[++i];
        else {
            std::fprintf(stderr, "usage: ui_gallery [--window] [--size WxH] [--rotate] [--zoom N] [--shots DIR]\n");
            return 2;
        }
    }
    if (o.width >= 480) o.topBarHeight = o.menuBarHeight = 52;
    if (!wnd::StartScreen(o)) {
        std::fprintf(stderr, "cannot start the screen\n");
        return 1;
    }
    wnd::MemoryResources res;
    gallery::FillSampleResources(&res);
    gallery::CreateSampleFrame(&res);
    int code = 0;
    if (!shots.empty()) {
        std::string prefix = std::to_string(wnd::GetSystemMetrics(wnd::SM_CXSCREEN)) + "x" +
                             std::to_string(wnd::GetSystemMetrics(wnd::SM_CYSCREEN)) + (o.headless ? "" : "-window");
        for (const auto& p : gallery::TakeSampleShots(shots, prefix)) std::printf("%s\n", p.c_str());
    } else {
        code = wnd::RunInteractive();
    }
    wnd::StopScreen();
    return code;
}

// SDL's video start-up leaves a small allocation of the session bus library behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
