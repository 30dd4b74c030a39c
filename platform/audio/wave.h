#pragma once
// Wave output and wave input: headers of caller-owned buffers queued to the sound card, with a
// callback when an output buffer has been played (MM_WOM_DONE) or an input buffer filled
// (MM_WIM_DATA), and once when the device has gone (MM_WOM_DEVICE_LOST, MM_WIM_DEVICE_LOST, with a
// null header; nothing more completes until the devices are closed). Callbacks run on the sound
// card's thread. Both devices share one card, opened
// with the first device and closed with the last, at 8000 Hz in 80 ms periods.
#include <cstdint>
#include <functional>

#include "platform/audio/vendor.h"

namespace plat::audio {

inline constexpr uint32_t MM_WOM_DONE = 957;
inline constexpr uint32_t MM_WIM_DATA = 960;
inline constexpr uint32_t MM_WOM_DEVICE_LOST = 0x7F01;
inline constexpr uint32_t MM_WIM_DEVICE_LOST = 0x7F02;

inline constexpr uint32_t WHDR_DONE = 0x1;
inline constexpr uint32_t WHDR_PREPARED = 0x2;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

inline constexpr int MMSYSERR_NOERROR = 0;
inline constexpr int MMSYSERR_ERROR = 1;
inline constexpr int MMSYSERR_BADDEVICEID = 2;
inline constexpr int MMSYSERR_INVALHANDLE = 5;
inline constexpr int MMSYSERR_INVALPARAM = 11;
inline constexpr int WAVERR_BADFORMAT = 32;
inline constexpr int WAVERR_STILLPLAYING = 33;
inline constexpr int WAVERR_UNPREPARED = 34;

struct WaveFormat {
    uint16_t formatTag;  // 1 = PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uint32_t flags = 0;
};

// (message, header) on the card's thread.
using WaveCallback = std::function<void(uint32_t, WaveHeader*)>;

struct WaveInDevice;

// Only 8000 Hz, mono, 16-bit PCM is offered; other formats give WAVERR_BADFORMAT.
int WaveOutOpen(WaveOutDevice** out, const WaveFormat& format, WaveCallback callback);
int WaveOutPrepareHeader(WaveOutDevice* device, WaveHeader* header);
int WaveOutUnprepareHeader(WaveOutDevice* device, WaveHeader* header);
int WaveOutWrite(WaveOutDevice* device, WaveHeader* header);
// Ends playback: queued headers are marked done without a callback.
int WaveOutReset(WaveOutDevice* device);
// After it returns no callback of this device runs (unless called from one).
int WaveOutClose(WaveOutDevice* device);
// A null device means output device 0.
int WaveOutSetVolume(WaveOutDevice* device, uint32_t volume);
int WaveOutGetVolume(WaveOutDevice* device, uint32_t* volume);

int WaveInOpen(WaveInDevice** out, const WaveFormat& format, WaveCallback callback);
int WaveInPrepareHeader(WaveInDevice* device, WaveHeader* header);
int WaveInUnprepareHeader(WaveInDevice* device, WaveHeader* header);
int WaveInAddBuffer(WaveInDevice* device, WaveHeader* header);
int WaveInStart(WaveInDevice* device);
int WaveInStop(WaveInDevice* device);
// Returns every queued buffer as done, without a callback.
int WaveInReset(WaveInDevice* device);
int WaveInClose(WaveInDevice* device);

// Test control: hook runs on the calling thread as each wave-input call, and the output's close,
// begins, with the call's name ("waveInPrepareHeader", "waveInAddBuffer", "waveInStart",
// "waveInStop", "waveInReset", "waveInClose", "waveOutClose"). An empty hook removes it.
void SetWaveHook(std::function<void(const char* call)> hook);

}  // namespace plat::audio
