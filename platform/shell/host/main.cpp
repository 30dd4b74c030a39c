// The simulated phone's home screen program. With --boot it first starts the programs registered
// to start at boot, as the device does when it is switched on. Headless, it paints the home screen
// once, writes the screenshot and ends; with --window it shows it until the window is closed.
// With --install-plugin it installs a plug-in library first (InstallPluginLibrary; --clsid places
// its class on the Smartphone home screen).
//   homescreen [--install-plugin LIBRARY [--clsid {GUID}]] [--boot] [--window] [--zoom N]
//              [--screenshot PATH]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shell/home_screen.h"
#include "platform/shell/startup.h"
#include "platform/text/utf.h"
#include "platform/ui/screen.h"

int main(int argc, char** argv) {
    wnd::ScreenOptions options;
    options.title = "home screen";
    bool boot = false;
    std::string screenshot, plugin;
    plat::com::GUID homeClass{};
    bool hasClass = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--boot")
            boot = true;
        else if (a == "--window")
            options.headless = false;
        else if (a == "--zoom" && i + 1 < argc)
            options.zoom = std::atoi(argv[++i]);
        else if (a == "--screenshot" && i + 1 < argc)
            screenshot = argv[++i];
        else if (a == "--install-plugin" && i + 1 < argc)
            plugin = argv[++i];
        else if (a == "--clsid" && i + 1 < argc &&
                 plat::com::GuidFromString(plat::Utf8ToUtf16(argv[i + 1]), &homeClass)) {
            hasClass = true;
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: homescreen [--install-plugin LIBRARY [--clsid {GUID}]] [--boot] [--window] [--zoom N]"
                         " [--screenshot PATH]\n");
            return 2;
        }
    }
    if (!wnd::StartScreen(options)) {
        std::fprintf(stderr, "cannot start the screen\n");
        return 1;
    }
    if (!plugin.empty() && !plat::shell::InstallPluginLibrary(plugin, hasClass ? &homeClass : nullptr)) {
        std::fprintf(stderr, "cannot install %s\n", plugin.c_str());
        wnd::StopScreen();
        return 1;
    }
    if (boot) plat::shell::RunStartupPrograms();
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
