// The simulated phone's home screen program. With --boot it first starts the programs registered
// to start at boot, as the device does when it is switched on. Headless, it paints the home screen
// once, writes the screenshot and ends; with --window it shows it until the window is closed.
//   homescreen [--boot] [--window] [--zoom N] [--screenshot PATH]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shell/home_screen.h"
#include "platform/shell/startup.h"
#include "platform/ui/screen.h"

int main(int argc, char** argv) {
    wnd::ScreenOptions options;
    options.title = "home screen";
    bool boot = false;
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--boot") boot = true;
        else if (a == "--window") options.headless = false;
        else if (a == "--zoom" && i + 1 < argc) options.zoom = std::atoi(argv[++i]);
        else if (a == "--screenshot" && i + 1 < argc) screenshot = argv[++i];
        else {
            std::fprintf(stderr, "usage: homescreen [--boot] [--window] [--zoom N] [--screenshot PATH]\n");
            return 2;
        }
    }
    if (boot) plat::shell::RunStartupPrograms();
    if (!wnd::StartScreen(options)) {
        std::fprintf(stderr, "cannot start the screen\n");
        return 1;
    }
    int code = 0;
    {
        plat::shell::HomeScreen home;
        if (!home.Start()) {
            code = 1;
        } else if (options.headless) {
            wnd::PaintNow();
            if (!screenshot.empty() && !wnd::Screenshot(screenshot)) code = 1;
        } else {
            code = wnd::RunInteractive();
        }
        home.Stop();
    }
    wnd::StopScreen();
    return code;
}
