/*
 * Answers device-file, library and wave-message calls from one in-memory configuration and logs
 * what callers asked of the drivers. Device files go through a map of open handles; libraries are
 * matched by name, and their exports are ordinary functions of this program handed out as untyped
 * pointers. One non-recursive mutex guards configuration, log and handles. Code already holding it
 * appends to the log directly; the rest uses Snapshot and sim::Record, which take it themselves.
 */
#include "platform/audio/vendor.h"

#include "platform/device/profile.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace plat::audio {
namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}
sim::Config& Current() {
    static sim::Config config;
    return config;
}
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
std::map<DeviceHandle, std::string>& OpenDevices() {
    static std::map<DeviceHandle, std::string> devices;
    return devices;
}
// Guarded by Lock() and only ever counted up, so a closed handle's number does not come back for
// another device.
DeviceHandle nextHandle = 100;

// Returns a copy so that the caller can go on to sim::Record without the lock; holding it there
// would deadlock.
sim::Config Snapshot() {
    std::lock_guard<std::mutex> hold(Lock());
    return Current();
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Each unit outside ASCII becomes '?', so a name containing one matches no simulated device or
// library.
std::string Narrow(WStringView name) {
    std::string out;
    for (WChar c : name) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The simulated exports.
int BthGetMode(uint32_t* mode) {
    sim::Config config = Snapshot();
    // Failure is nonzero and leaves the caller's mode untouched.
    if (!config.bthModeOk) return 1;
    if (mode) *mode = config.bthMode;
    return 0;
}
int IpaqGetSpeakerOutput(uint32_t* value) {
    if (value) *value = 0;
    return 0;
}
// A null pointer is logged as 0, the same as a pointer to zero.
int IpaqSetSpeakerOutput(uint32_t* value) {
    sim::Record("iPAQAudioSetDefaultSpeakerOutput(" + std::to_string(value ? *value : 0) + ")");
    return 1;
}
// Only its address matters: it gives callers a non-null handle, and the other RIL functions ignore
// what they are passed.
int rilToken = 0;
// The callbacks are neither kept nor called; a caller learns the outcome from the return value and
// the handle alone.
int32_t RilInitialize(uint32_t index, RilCallback, RilCallback, uint32_t classes, uint32_t param, RilHandle* out) {
    sim::Record("RIL_Initialize(" + std::to_string(index) + "," + Hex(classes) + "," + std::to_string(param) + ")");
    if (out) *out = &rilToken;
    return 0;
}
int32_t RilSetAudioDevices(RilHandle, const RilAudioDeviceInfo* info) {
    sim::Record("RIL_SetAudioDevices(" + std::to_string(info->size) + "," + std::to_string(info->params) + "," +
                std::to_string(info->txDevice) + "," + std::to_string(info->rxDevice) + ")");
    return 0;
}
int32_t RilHangup(RilHandle, uint32_t param) {
    sim::Record("RIL_Hangup(" + std::to_string(param) + ")");
    return 0;
}
int32_t RilDeinitialize(RilHandle) {
    sim::Record("RIL_Deinitialize");
    return 0;
}

}  // namespace

struct VendorLibrary {
    std::string name;
};

DeviceHandle OpenDevice(WStringView name, uint32_t, uint32_t, uint32_t) {
    std::string device = Narrow(name);
    std::lock_guard<std::mutex> hold(Lock());
    // The configuration is consulted only at opening, so switching a device off later leaves its
    // open handles working.
    bool exists = (SameName(device, "BAG0:") && Current().bluetoothGateway) ||
                  (SameName(device, "WAV1:") && Current().waveControl);
    if (!exists) return kInvalidDevice;
    DeviceHandle handle = nextHandle++;
    OpenDevices()[handle] = device;
    return handle;
}

bool DeviceIoControl(DeviceHandle device, uint32_t code, const void* in, uint32_t inBytes, void* out,
                     uint32_t outBytes) {
    std::lock_guard<std::mutex> hold(Lock());
    auto found = OpenDevices().find(device);
    if (found == OpenDevices().end()) return false;
    std::string entry = found->second + (found->second == "BAG0:" ? std::to_string(code) : Hex(code));
    if (in && inBytes >= 4) {
        entry += "(";
        // Logs the input as whole 32-bit words and drops leftover bytes: 10 bytes give two words.
        // The memcpy allows for input that is not aligned.
        for (uint32_t at = 0; at + 4 <= inBytes; at += 4) {
            uint32_t word;
            std::memcpy(&word, static_cast<const uint8_t*>(in) + at, 4);
            entry += (at ? "," : "") + std::to_string(word);
        }
        entry += ")";
    }
    // Appended directly because sim::Record would lock again. The entry is written before the
    // result is known, so refused codes are logged too.
    Log().push_back(entry);
    if (out && outBytes) std::memset(out, 0, outBytes);
    return found->second == "BAG0:" ? Current().gatewayAccepts : true;
}

void CloseDevice(DeviceHandle device) {
    std::lock_guard<std::mutex> hold(Lock());
    // Erasing an unknown handle does nothing, so closing twice or closing kInvalidDevice is
    // harmless.
    OpenDevices().erase(device);
}

VendorLibrary* LoadVendorLibrary(WStringView name) {
    std::string library = Narrow(name);
    sim::Config config = Snapshot();
    // A library the device's profile lists as missing is missing for every process of the device.
    if (const auto missing = plat::device::GetProfileValue(plat::device::kMissingLibrariesKey)) {
        size_t start = 0;
        // Walks a comma-separated list; min turns "no more commas" into the end of the text. For
        // "a.dll,ril.dll" it compares [0,5), then [6,13), and stops as start becomes 14. Blanks
        // are not trimmed, so they would keep an entry from matching.
        while (start <= missing->size()) {
            const size_t comma = std::min(missing->find(',', start), missing->size());
            if (SameName(library, missing->substr(start, comma - start).c_str())) return nullptr;
            start = comma + 1;
        }
    }
    bool present = (SameName(library, "BTHUtil.dll") && config.bthUtil) ||
                   (SameName(library, "iPAQUtil.dll") && config.ipaqUtil) ||
                   (SameName(library, "ril.dll") && config.ril);
    // The caller owns the result and gives it back to FreeVendorLibrary.
    return present ? new VendorLibrary{library} : nullptr;
}

// Export names are case-sensitive, library names are not. The pointer must be cast back to the
// matching function type in vendor.h before it is called.
void* FindVendorFunction(VendorLibrary* library, const char* name) {
    if (!library || !name) return nullptr;
    static const std::map<std::string, void*> exports = {
        {"BthGetMode", reinterpret_cast<void*>(&BthGetMode)},
        {"iPAQAudioGetDefaultSpeakerOutput", reinterpret_cast<void*>(&IpaqGetSpeakerOutput)},
        {"iPAQAudioSetDefaultSpeakerOutput", reinterpret_cast<void*>(&IpaqSetSpeakerOutput)},
        {"RIL_Initialize", reinterpret_cast<void*>(&RilInitialize)},
        {"RIL_SetAudioDevices", reinterpret_cast<void*>(&RilSetAudioDevices)},
        {"RIL_Hangup", reinterpret_cast<void*>(&RilHangup)},
        {"RIL_Deinitialize", reinterpret_cast<void*>(&RilDeinitialize)},
    };
    // Needs an entry for every key of exports, in lower case: owner.at throws for a missing one,
    // and the library name is lowered before the comparison.
    static const std::map<std::string, std::string> owner = {
        {"BthGetMode", "bthutil.dll"},
        {"iPAQAudioGetDefaultSpeakerOutput", "ipaqutil.dll"},
        {"iPAQAudioSetDefaultSpeakerOutput", "ipaqutil.dll"},
        {"RIL_Initialize", "ril.dll"},
        {"RIL_SetAudioDevices", "ril.dll"},
        {"RIL_Hangup", "ril.dll"},
        {"RIL_Deinitialize", "ril.dll"},
    };
    auto found = exports.find(name);
    if (found == exports.end()) return nullptr;
    std::string lib = library->name;
    for (char& c : lib) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lib == owner.at(name) ? found->second : nullptr;
}

// Function pointers already obtained stay valid, since they point into this program and not into
// the freed object.
void FreeVendorLibrary(VendorLibrary* library) { delete library; }

bool IsFullyTrusted() { return Snapshot().fullyTrusted; }

bool WaveOutMessage(WaveOutDevice* handle, uint32_t message, uint32_t param1, uint32_t param2) {
    // The handle is only tested for null, never followed; "[0]" marks a message sent to device 0.
    // Refused messages are logged as well.
    sim::Record(std::string(handle ? "waveOutMessage" : "waveOutMessage[0]") + "(" + std::to_string(message) + "," +
                std::to_string(param1) + "," + std::to_string(param2) + ")");
    return Snapshot().waveMessagesAccepted;
}

namespace sim {

void Configure(const Config& config) {
    std::lock_guard<std::mutex> hold(Lock());
    Current() = config;
}

// Open device handles and the handle counter survive a reset.
void Reset() {
    std::lock_guard<std::mutex> hold(Lock());
    Current() = Config{};
    Log().clear();
}

std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(Lock());
    return Log();
}

void ClearCalls() {
    std::lock_guard<std::mutex> hold(Lock());
    Log().clear();
}

// Must not be called with Lock() held.
void Record(std::string call) {
    std::lock_guard<std::mutex> hold(Lock());
    Log().push_back(std::move(call));
}

}  // namespace sim
}  // namespace plat::audio
