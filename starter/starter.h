#pragma once
// VelmoWD: starts the client. "/r" (after a language change): waits until the running client has
// ended, then starts it. "/a" (at boot): starts it after 30 s when autostart is set. Plain: starts
// it, 5 s later on the first run. No windows, no messages; the exit code is always 0.
#include "platform/base/types.h"

// True only when the settings key opens and the value reads as a non-zero DWORD.
bool IsRegistryFlagSet(WStringView name);

// Probes the client's mutex up to 25 times, 500 ms apart; true as soon as it is gone.
bool WaitForProgramExit();

// One run of the starter for its command line. Returns the exit code (0).
int RunStarter(WStringView commandLine);
