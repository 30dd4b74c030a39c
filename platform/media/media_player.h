#pragma once
// The media player and the system sound of the device: mp3 (libmpg123) and WAV files played once or
// in a loop on a thread of their own into an AudioSink, with volume and mute, and an error event
// when a file cannot be played.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/audio_sink.h"
#include "platform/base/thread.h"
#include "platform/base/types.h"

namespace plat::media {

[[nodiscard]] bool PlaySound(WStringView path, uint32_t flags);

class MediaPlayer {
public:
    // Null when the device has no media player (profile "media_player" is "0").
    static std::unique_ptr<MediaPlayer> Create(std::shared_ptr<AudioSink> sink = nullptr);
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    void SetMute(bool mute);
    bool GetMute() const { return mute_; }
    void SetVolume(int volume);  // 0 to 100
    int GetVolume() const { return volume_; }
    void SetLoop(bool loop) { loop_ = loop; }
    // Called on the player's thread when a file cannot be opened or decoded.
    void SetErrorHandler(std::function<void()> onError);

    // Opens the file (a device path) and starts playing it; a file that cannot be played is
    // reported through the error event. False only when the player thread cannot start.
    [[nodiscard]] bool PutUrl(WStringView path);
    // Stops and forgets what plays; the error event of that play never comes after this returns.
    void Close();

private:
    explicit MediaPlayer(std::shared_ptr<AudioSink> sink);
    friend bool PlaySound(WStringView path, uint32_t flags);
    void Play(const std::string& path, bool loop);

    std::shared_ptr<AudioSink> sink_;
    std::atomic<bool> mute_{false};
    std::atomic<int> volume_{100};
    std::atomic<bool> loop_{false};
    std::function<void()> onError_;
    std::mutex lock_;        // the error handler
    std::mutex threadLock_;  // starting and joining the thread
    plat::Thread thread_;
    std::atomic<bool> stop_{false};
};

// Flags of PlaySound.
inline constexpr uint32_t SND_ASYNC = 0x0001;
inline constexpr uint32_t SND_LOOP = 0x0008;
inline constexpr uint32_t SND_FILENAME = 0x20000;

// The system sound: plays a WAV file (device path), asynchronously and optionally looped; an empty
// path stops the sound that plays. False when the file cannot be played.
[[nodiscard]] bool PlaySound(WStringView path, uint32_t flags);
// The sink of the system sound (tests give a recording one); null: the silent card.
void SetSystemSoundSink(std::shared_ptr<AudioSink> sink);

}  // namespace plat::media
