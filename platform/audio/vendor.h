#pragma once
// The phone makers' audio controls, simulated: device files ("BAG0:" the Bluetooth audio gateway,
// "WAV1:" the wave driver's control file), the vendors' libraries bound by name ("BTHUtil.dll",
// "iPAQUtil.dll", "ril.dll"), the process trust level and wave-output messages. Every call that
// reaches a simulated driver is written to one log, so tests can read what the client told the
// device and in which order.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace plat::audio {

// Device files.
using DeviceHandle = intptr_t;
inline constexpr DeviceHandle kInvalidDevice = -1;
DeviceHandle OpenDevice(WStringView name, uint32_t access, uint32_t share, uint32_t flags);
// True when the driver accepted the control code.
bool DeviceIoControl(DeviceHandle device, uint32_t code, const void* in, uint32_t inBytes, void* out,
                     uint32_t outBytes);
void CloseDevice(DeviceHandle device);

// Libraries bound by name; null when the library is not on the device.
struct VendorLibrary;
VendorLibrary* LoadVendorLibrary(WStringView name);
// The named export, or null.
void* FindVendorFunction(VendorLibrary* library, const char* name);
void FreeVendorLibrary(VendorLibrary* library);

// Exports of the simulated libraries.
using BthGetModeFn = int (*)(uint32_t* mode);  // 0 = success
using IpaqSpeakerOutputFn = int (*)(uint32_t* value);
struct RilAudioDeviceInfo {
    uint32_t size;
    uint32_t params;
    uint32_t txDevice;
    uint32_t rxDevice;
};
using RilHandle = void*;
using RilCallback = void (*)(uint32_t, int32_t, const void*, uint32_t, uint32_t);
using RilInitializeFn = int32_t (*)(uint32_t index, RilCallback result, RilCallback notify, uint32_t classes,
                                    uint32_t param, RilHandle* out);
using RilSetAudioDevicesFn = int32_t (*)(RilHandle, const RilAudioDeviceInfo*);
using RilHangupFn = int32_t (*)(RilHandle, uint32_t);
using RilDeinitializeFn = int32_t (*)(RilHandle);

// Whether the process runs with full trust.
bool IsFullyTrusted();

// A message to the wave output of an open handle (see wave.h) or, with a null handle, to output
// device 0. True when the driver accepted it.
struct WaveOutDevice;
bool WaveOutMessage(WaveOutDevice* handle, uint32_t message, uint32_t param1, uint32_t param2);

namespace sim {

struct Config {
    bool bluetoothGateway = true;  // "BAG0:" exists
    bool gatewayAccepts = true;    // and accepts its control codes
    bool waveControl = true;       // "WAV1:" exists
    bool bthUtil = true;           // "BTHUtil.dll" with BthGetMode
    bool bthModeOk = true;         // BthGetMode succeeds
    uint32_t bthMode = 1;
    bool ipaqUtil = true;  // "iPAQUtil.dll" with both speaker-output functions
    bool ril = true;       // "ril.dll" with its four functions
    bool fullyTrusted = true;
    bool waveMessagesAccepted = true;
};

void Configure(const Config& config);
// Restores the default configuration and empties the log.
void Reset();
// Every recorded call, in order, e.g. "BAG0:1", "WAV1:0x8002201C(0)", "waveOutMessage(1002,220,2)".
std::vector<std::string> Calls();
void ClearCalls();
// Appends an entry to the log (used by the other simulated parts of the platform).
void Record(std::string call);

}  // namespace sim
}  // namespace plat::audio
