/*
 * Chooses the sound card back end and keeps the mixer's two volume words. An installed factory
 * comes first, then the environment variable, then a virtual card. The factory has a lock of its
 * own, while the volumes are independent atomics.
 */
#include "platform/audio/sound_card.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/audio/virtual_card.h"

namespace plat::audio {
namespace {

std::mutex& FactoryLock() {
    static std::mutex lock;
    return lock;
}
SoundCardFactory& Factory() {
    static SoundCardFactory factory;
    return factory;
}
// Both 16-bit halves start at 0xFFFF, full volume left and right.
std::atomic<uint32_t> outputVolume{0xFFFFFFFFu};
std::atomic<uint32_t> inputVolume{0xFFFFFFFFu};

}  // namespace

void SetSoundCardFactory(SoundCardFactory factory) {
    std::lock_guard<std::mutex> hold(FactoryLock());
    Factory() = std::move(factory);
}

std::unique_ptr<ISoundCard> CreateSoundCard() {
    {
        std::lock_guard<std::mutex> hold(FactoryLock());
        // The factory runs with the lock held, so it must not call SetSoundCardFactory or
        // CreateSoundCard itself. A null card from it is returned as it is, with no fallback.
        if (Factory()) return Factory()();
    }
    const char* choice = std::getenv("VELMO_AUDIO");
    if (choice && std::strcmp(choice, "sdl") == 0) return CreateSdlSoundCard();
    auto card = std::make_shared<VirtualSoundCard>(VirtualCardConfig{});
    if (choice && std::strcmp(choice, "unavailable") == 0) card->SetFailOpen(true);
    return std::make_unique<SharedVirtualCard>(std::move(card));
}

void SetOutputVolume(uint32_t volume) { outputVolume = volume; }
uint32_t GetOutputVolume() { return outputVolume; }
void SetInputVolume(uint32_t volume) { inputVolume = volume; }
uint32_t GetInputVolume() { return inputVolume; }

}  // namespace plat::audio
