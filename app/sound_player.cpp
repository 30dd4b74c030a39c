#include "app/sound_player.h"

CSoundPlayer::CSoundPlayer(WStringView installDirectory, std::shared_ptr<plat::media::AudioSink> sink)
    : player_(plat::media::MediaPlayer::Create(std::move(sink))) {
    if (player_) state_ = Idle;
    fallbackPath_ = WString(installDirectory);
    if (fallbackPath_.empty() || (fallbackPath_.back() != u'\\' && fallbackPath_.back() != u'/'))
        fallbackPath_ += u'\\';
    fallbackPath_ += u"fallback.WAV";
}

CSoundPlayer::~CSoundPlayer() {
    Stop();
    player_.reset();
}

int CSoundPlayer::GetState() {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}

uint64_t CSoundPlayer::GetPlayNumber() {
    std::lock_guard<std::mutex> guard(lock_);
    return play_;
}

int CSoundPlayer::Play(WStringView path, bool loop, int volume) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        loop_ = loop;
        if (state_ == NotAvailable) return -10;
    }
    Stop();
    uint64_t play;
    {
        std::lock_guard<std::mutex> guard(lock_);
        play = ++play_;
        state_ = Playing;
    }
    player_->SetMute(false);
    player_->SetVolume(volume);
    player_->SetLoop(loop);
    player_->SetErrorHandler([this, play] { PlayFallback(play); });
    // A file that cannot be opened is reported by the error event; a player whose thread cannot start
    // falls back the same way at once.
    if (!player_->PutUrl(path)) PlayFallback(play);
    return 0;
}

void CSoundPlayer::Stop() {
    int state;
    {
        std::lock_guard<std::mutex> guard(lock_);
        state = state_;
        if (state == NotAvailable) return;
        ++play_;
        state_ = Idle;
    }
    // Outside the lock: closing waits for the player's thread, whose error event takes the lock.
    if (state == Playing) player_->Close();
    if (state == Fallback) (void)plat::media::PlaySound(WString(), 0);  // nothing to stop is no error
}

void CSoundPlayer::PlayFallback(uint64_t play) {
    std::lock_guard<std::mutex> guard(lock_);
    if (play != play_ || state_ != Playing) return;
    uint32_t flags = plat::media::SND_FILENAME | plat::media::SND_ASYNC;
    if (loop_) flags |= plat::media::SND_LOOP;
    (void)plat::media::PlaySound(fallbackPath_, flags);  // unplayable, the sound stays silent
    state_ = Fallback;
}
