/*
 * Decides from the command line whether and when to start the client. The switches are searched
 * for anywhere in the text, and "/r" is tested before "/a", so it wins when both are present.
 * Settings are read before any delay begins.
 */
#include "starter/starter.h"

#include "platform/shell/instance.h"
#include "platform/shell/sleep.h"
#include "status_tile/client_launch.h"

namespace {
constexpr int kExitProbes = 25;
constexpr uint32_t kProbeIntervalMs = 500;
constexpr uint32_t kBootDelayMs = 30000;
constexpr uint32_t kFirstRunDelayMs = 5000;
}  // namespace

bool IsRegistryFlagSet(WStringView name) {
    uint32_t value = 0;
    return ReadSettingsDword(name, &value) && value != 0;
}

bool WaitForProgramExit() {
    for (int round = 0; round < kExitProbes; ++round) {
        uint32_t error = 0;
        // A failed probe counts as still running. After 25 rounds, about 12.5 s, the restart is
        // given up.
        if (ProbeClientMutex(&error) && error != plat::shell::kErrorAlreadyExists) return true;
        plat::shell::Sleep(kProbeIntervalMs);
    }
    return false;
}

int RunStarter(WStringView commandLine) {
    if (commandLine.find(u"/r") != WStringView::npos) {
        if (WaitForProgramExit()) StartProgramFromRegistry();
    } else if (commandLine.find(u"/a") != WStringView::npos) {
        if (IsRegistryFlagSet(u"Autostart")) {
            plat::shell::Sleep(kBootDelayMs);
            StartProgramFromRegistry();
        }
    } else {
        if (IsRegistryFlagSet(u"FirstRun")) plat::shell::Sleep(kFirstRunDelayMs);
        StartProgramFromRegistry();
    }
    return 0;
}
