// A second client in a process of its own, for tests that need two engines at one service: like
// two devices, the two engines then share no named event. It signs in with the account of its
// arguments (base URL, user id, nick, password), writes every callback it gets to its standard
// output, one per line, and signs out when its standard input ends.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "engine/messaging_engine_impl.h"
#include "engine/tests/recording_callback.h"
#include "platform/text/utf.h"
#include "testing/support/temp_root.h"

namespace {

// Waits up to ms for the standard input to end.
bool InputEnded(int ms) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, ms) <= 0) return false;
    char c;
    return ::read(STDIN_FILENO, &c, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s base-url user-id nick password\n", argv[0]);
        return 2;
    }
    engine_test::RecordingCallback callback;
    std::unique_ptr<IMessagingEngine> engine(NewMessagingEngine(&callback));
    MessagingEngineParams params;
    params.firstDatabaseUrl = argv[1];
    params.secondDatabaseUrl = argv[1];
    params.statisticsUrl = std::string(argv[1]) + "/stat";
    params.imei = "350000000000002";
    params.languageCode = "EN";
    if (engine->Initialize(params) != 0) return 1;
    engine->Connect(plat::Utf8ToUtf16(argv[2]), plat::Utf8ToUtf16(argv[3]), plat::Utf8ToUtf16(argv[4]));

    size_t written = 0;
    // Passes the calls on as they come, looking every few milliseconds.
    for (;;) {
        const auto calls = callback.Calls();
        for (; written < calls.size(); ++written) std::printf("%s\n", calls[written].c_str());
        std::fflush(stdout);
        if (InputEnded(5)) break;
    }
    engine->Shutdown();
    engine.reset();
    return 0;
}
