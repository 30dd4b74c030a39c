// A stand-in for the client in tests: it takes the client's single-instance mutex and makes its
// window class findable, and notes in "$VELMO_ROOT/stand_in.log" what happened: "started",
// "activated" for each request to come forward, and "second" when it found itself running already
// (it then asks the running one to come forward, as the client does, and ends). Its process id goes
// to "$VELMO_ROOT/stand_in.pid". It ends on SIGTERM,
// or by itself after a minute.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/event.h"
#include "platform/shell/instance.h"

namespace {

void Note(const char* line) {
    const char* root = std::getenv("VELMO_ROOT");
    if (!root) return;
    const std::string path = std::string(root) + "/stand_in.log";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = std::string(line) + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

}  // namespace

int main() {
    uint32_t error = 0;
    auto mutex = plat::shell::NamedMutex::Create(u"velmo™", &error);
    if (!mutex) return 1;
    if (error == plat::shell::kErrorAlreadyExists) {
        Note("second");
        plat::shell::BringProgramWindowForward(u"velmo™");
        return 0;
    }
    auto beacon = plat::shell::WindowBeacon::Start(u"velmo™", [] { Note("activated"); });
    if (const char* root = std::getenv("VELMO_ROOT")) {
        std::ofstream(std::string(root) + "/stand_in.pid") << getpid();
    }
    Note("started");
    plat::Event never(false, false);
    never.Wait(60000);
    return 0;
}
