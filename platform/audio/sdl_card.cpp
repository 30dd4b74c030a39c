// The SDL2 back end: a capture and a playback device in queue mode, moved one period at a time by
// a thread of the card's own.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "platform/audio/sound_card.h"
#include "platform/base/event.h"
#include "platform/base/thread.h"

namespace plat::audio {
namespace {

class SdlSoundCard : public ISoundCard {
public:
    ~SdlSoundCard() override { Close(); }

    int NativeRate() const override { return 48000; }

    bool Open(const StreamFormat& format, IDuplexClient* client) override {
        if (open_ || !client) return false;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = format.rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        SDL_AudioSpec have{};
        output_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        input_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (!output_ || !input_) {
            CloseDevices();
            return false;
        }
        format_ = format;
        client_ = client;
        stop_ = CreateEvent(true, false);
        SDL_PauseAudioDevice(output_, 0);
        SDL_PauseAudioDevice(input_, 0);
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
        if (output_) SDL_CloseAudioDevice(output_);
        if (input_) SDL_CloseAudioDevice(input_);
        output_ = input_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void Run() {
        const uint32_t bytes = uint32_t(format_.periodFrames) * 2;
        std::vector<int16_t> mic(size_t(format_.periodFrames)), speaker(size_t(format_.periodFrames));
        // Two periods of silence ahead of the first block keep the output from running dry.
        std::vector<int16_t> lead(size_t(format_.periodFrames) * 2, 0);
        SDL_QueueAudio(output_, lead.data(), uint32_t(lead.size() * 2));
        while (!stop_->Wait(0)) {
            if (SDL_GetQueuedAudioSize(input_) < bytes) {
                stop_->Wait(2);
                continue;
            }
            SDL_DequeueAudio(input_, mic.data(), bytes);
            std::fill(speaker.begin(), speaker.end(), int16_t(0));
            client_->OnPeriod(mic.data(), speaker.data(), format_.periodFrames);
            SDL_QueueAudio(output_, speaker.data(), bytes);
        }
    }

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
