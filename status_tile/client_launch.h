#pragma once
// The client as the status tile and the starter see it from outside: the values it keeps under
// HKLM "\SOFTWARE\Velmo" (read only), its single-instance mutex and its main window class (both
// "velmo™"), and its start from the "Path" value.
#include <cstdint>
#include <string>

#include "platform/base/types.h"

inline constexpr WStringView kClientInstanceName = u"velmo™";
inline constexpr WStringView kClientSettingsKey = u"\\SOFTWARE\\Velmo";

// Probes the client's mutex: creates it and closes it again at once. False when no handle came
// back (*error: the failure); otherwise *error is 0, or 183 (ERROR_ALREADY_EXISTS) while the
// client runs.
bool ProbeClientMutex(uint32_t* error);

// A DWORD of the settings key; false when the key or the value is missing or not a 4-byte value.
bool ReadSettingsDword(WStringView name, uint32_t* value);

// "Path", the client's program: false when it is missing or not a string.
bool ReadClientPath(std::string* path);

// Starts the program named by "Path" without arguments and without waiting for it. Nothing starts
// unless the path is absolute and names a trusted program file (platform/shell/process.h).
bool StartProgramFromRegistry();
