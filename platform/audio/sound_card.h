#pragma once
// The sound card behind the wave devices and the echo-cancelling kit: one full-duplex stream of
// 16-bit mono samples, handed to its client one period at a time on the card's own thread.
//
// Two back ends: the SDL2 card (a real sound device) and the virtual card of virtual_card.h
// (tests). The process picks one with SetSoundCardFactory; without a choice, $VELMO_AUDIO=sdl
// selects the SDL2 card, $VELMO_AUDIO=unavailable a virtual card that never opens (a device that
// is missing or taken, reached the same way from every library of the process), and anything else
// a silent virtual card.
#include <cstdint>
#include <functional>
#include <memory>

namespace plat::audio {

struct StreamFormat {
    int rate = 8000;         // samples per second
    int periodFrames = 640;  // samples handed over per period
};

class IDuplexClient {
public:
    // Once per period on the card's thread: the captured samples, and the playback buffer to fill
    // (it holds zeros on entry).
    virtual void OnPeriod(const int16_t* captured, int16_t* playback, int frames) = 0;
    // Once, on the card's thread, when the device has gone while open: no period follows until
    // the card is closed and opened again. A client with no use for it just hears nothing more.
    virtual void OnDeviceLost() {}

protected:
    ~IDuplexClient() = default;
};

class ISoundCard {
public:
    virtual ~ISoundCard() = default;
    // The rate the hardware runs at natively; a client converting rates opens at this one.
    virtual int NativeRate() const = 0;
    // Starts the stream and the card's thread. False when the device cannot be opened.
    [[nodiscard]] virtual bool Open(const StreamFormat& format, IDuplexClient* client) = 0;
    // Stops the card's thread before it returns; no OnPeriod runs afterwards. Idempotent.
    virtual void Close() = 0;
};

using SoundCardFactory = std::function<std::unique_ptr<ISoundCard>()>;
// Chooses the back end for every later CreateSoundCard; an empty factory restores the default.
void SetSoundCardFactory(SoundCardFactory factory);
std::unique_ptr<ISoundCard> CreateSoundCard();
// The SDL2 back end (real sound device).
std::unique_ptr<ISoundCard> CreateSdlSoundCard();

// The mixer: wave-output volume of device 0 and the kit's input and master volumes, each as two
// 16-bit halves (left low, right high). The values are kept for the callers; the cards play at
// unity gain so that what they play can be compared with what was decoded.
void SetOutputVolume(uint32_t volume);
uint32_t GetOutputVolume();
void SetInputVolume(uint32_t volume);
uint32_t GetInputVolume();

}  // namespace plat::audio
