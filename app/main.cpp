// velmo: the client program. Shown in a window when a display is there, else headless.
#include <cstdlib>
#include <cstring>

#include "app/module/program.h"

int main(int argc, char** argv) {
    wnd::ScreenOptions screen;
    const char* display = std::getenv("DISPLAY");
    screen.headless = !display || !*display;
    screen.zoom = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) screen.headless = true;
    }
    return RunVelmo(screen);
}
