#pragma once
// Plays the client's sounds (ring, beep, call end) once or in a loop through the device's media
// player, with the device's system sound and one fixed wave file as the fallback when the player
// reports an error.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/base/types.h"
#include "platform/media/media_player.h"

class CSoundPlayer {
public:
    enum State { NotAvailable = 0, Idle = 1, Playing = 2, Fallback = 3 };

    // installDirectory ends with a separator or not; the fallback is its "fallback.WAV".
    explicit CSoundPlayer(WStringView installDirectory, std::shared_ptr<plat::media::AudioSink> sink = nullptr);
    ~CSoundPlayer();
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    // 0, or -10 when the player is not available. What plays is stopped first.
    [[nodiscard]] int Play(WStringView path, bool loop, int volume);
    void Stop();
    int GetState();
    const WString& GetFallbackPath() const { return fallbackPath_; }

    // The player's error event for the play of that number (on the player's thread): the fallback
    // sound starts, unless that play has been stopped or replaced meanwhile.
    void PlayFallback(uint64_t play);
    // The number of the latest play or stop request.
    uint64_t GetPlayNumber();

private:
    std::unique_ptr<plat::media::MediaPlayer> player_;
    int state_ = NotAvailable;
    bool loop_ = false;
    WString fallbackPath_;
    // Counts play and stop requests: an error event of an earlier play is ignored, so a late
    // error cannot restart a sound that was stopped.
    uint64_t play_ = 0;
    std::mutex lock_;  // the GUI thread and the player's thread
};
