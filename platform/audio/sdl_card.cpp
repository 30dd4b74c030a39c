// The SDL2 back end: a capture and a playback device in queue mode, moved one period at a time by
// a thread of the card's own.
//
// SDL2 is loaded when the card is first opened, not with the program: a process on the virtual
// card never maps it, nor the display and sound-server libraries it brings along.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "platform/audio/sound_card.h"
#include "platform/base/event.h"
#include "platform/base/thread.h"

namespace plat::audio {
namespace {

// The SDL2 audio calls the card makes.
struct SdlAudio {
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_QueueAudio) QueueAudio = nullptr;
    decltype(&SDL_DequeueAudio) DequeueAudio = nullptr;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize = nullptr;
};

template <typename F>
bool Find(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once and kept (SDL's own threads may outlive a card); null when SDL2 is not there.
const SdlAudio* Sdl() {
    static const SdlAudio* const sdl = []() -> const SdlAudio* {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static SdlAudio api;
        const bool found = Find(library, "SDL_InitSubSystem", api.InitSubSystem) &&
                           Find(library, "SDL_QuitSubSystem", api.QuitSubSystem) &&
                           Find(library, "SDL_OpenAudioDevice", api.OpenAudioDevice) &&
                           Find(library, "SDL_CloseAudioDevice", api.CloseAudioDevice) &&
                           Find(library, "SDL_PauseAudioDevice", api.PauseAudioDevice) &&
                           Find(library, "SDL_QueueAudio", api.QueueAudio) &&
                           Find(library, "SDL_DequeueAudio", api.DequeueAudio) &&
                           Find(library, "SDL_GetQueuedAudioSize", api.GetQueuedAudioSize);
        return found ? &api : nullptr;
    }();
    return sdl;
}

class SdlSoundCard : public ISoundCard {
public:
    ~SdlSoundCard() override { Close(); }

    int NativeRate() const override { return 48000; }

    bool Open(const StreamFormat& format, IDuplexClient* client) override {
        if (open_ || !client) return false;
        sdl_ = Sdl();
        if (!sdl_ || sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = format.rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        SDL_AudioSpec have{};
        output_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
        input_ = sdl_->OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (!output_ || !input_) {
            CloseDevices();
            return false;
        }
        format_ = format;
        client_ = client;
        stop_ = CreateEvent(true, false);
        sdl_->PauseAudioDevice(output_, 0);
        sdl_->PauseAudioDevice(input_, 0);
        if (!thread_.Start([this] { Run(); }, 256 * 1024)) {
            // Without its thread the card would never play or record: not open.
            CloseDevices();
            return false;
        }
        open_ = true;
        return true;
    }

    void Close() override {
        if (!open_) return;
        stop_->Set();
        thread_.Join(kInfinite);
        CloseDevices();
        open_ = false;
    }

private:
    void CloseDevices() {
        if (output_) sdl_->CloseAudioDevice(output_);
        if (input_) sdl_->CloseAudioDevice(input_);
        output_ = input_ = 0;
        sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    }

    void Run() {
        const uint32_t bytes = uint32_t(format_.periodFrames) * 2;
        std::vector<int16_t> mic(size_t(format_.periodFrames)), speaker(size_t(format_.periodFrames));
        // Two periods of silence ahead of the first block keep the output from running dry.
        std::vector<int16_t> lead(size_t(format_.periodFrames) * 2, 0);
        sdl_->QueueAudio(output_, lead.data(), uint32_t(lead.size() * 2));
        while (!stop_->Wait(0)) {
            const uint32_t queued = sdl_->GetQueuedAudioSize(input_);
            if (queued < bytes) {
                // Sleeps until the rest of the period should have been captured, not in short
                // polls: one or two wake-ups a period.
                stop_->Wait((bytes - queued) / 2 * 1000 / uint32_t(format_.rate) + 1);
                continue;
            }
            sdl_->DequeueAudio(input_, mic.data(), bytes);
            std::fill(speaker.begin(), speaker.end(), int16_t(0));
            client_->OnPeriod(mic.data(), speaker.data(), format_.periodFrames);
            sdl_->QueueAudio(output_, speaker.data(), bytes);
        }
    }

    const SdlAudio* sdl_ = nullptr;
    StreamFormat format_;
    IDuplexClient* client_ = nullptr;
    SDL_AudioDeviceID output_ = 0;
    SDL_AudioDeviceID input_ = 0;
    plat::Thread thread_;
    EventRef stop_;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<ISoundCard> CreateSdlSoundCard() { return std::make_unique<SdlSoundCard>(); }

}  // namespace plat::audio
