#include "app/sound_player.h"

CSoundPlayer::CSoundPlayer(WStringView installDirectory, std::shared_ptr<plat::media::AudioSink> sink)
    : m_player(plat::media::MediaPlayer::Create(std::move(sink))) {
    if (m_player) m_state = Idle;
    m_fallbackPath = WString(installDirectory);
    if (m_fallbackPath.empty() || (m_fallbackPath.back() != u'\\' && m_fallbackPath.back() != u'/'))
        m_fallbackPath += u'\\';
    m_fallbackPath += u"fallback.WAV";
}

CSoundPlayer::~CSoundPlayer() {
    Stop();
    m_player.reset();
}

int CSoundPlayer::GetState() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}

uint64_t CSoundPlayer::GetPlayNumber() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_play;
}

int CSoundPlayer::Play(WStringView path, bool loop, int volume) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_loop = loop;
        if (m_state == NotAvailable) return -10;
    }
    Stop();
    uint64_t play;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        play = ++m_play;
        m_state = Playing;
    }
    m_player->SetMute(false);
    m_player->SetVolume(volume);
    m_player->SetLoop(loop);
    m_player->SetErrorHandler([this, play] { PlayFallback(play); });
    // A file that cannot be opened is reported by the error event; a player whose thread cannot start
    // falls back the same way at once.
    if (!m_player->PutUrl(path)) PlayFallback(play);
    return 0;
}

void CSoundPlayer::Stop() {
    int state;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        state = m_state;
        if (state == NotAvailable) return;
        ++m_play;
        m_state = Idle;
    }
    // Outside the lock: closing waits for the player's thread, whose error event takes the lock.
    if (state == Playing) m_player->Close();
    if (state == Fallback) plat::media::PlaySound(WString(), 0);
}

void CSoundPlayer::PlayFallback(uint64_t play) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (play != m_play || m_state != Playing) return;
    uint32_t flags = plat::media::SND_FILENAME | plat::media::SND_ASYNC;
    if (m_loop) flags |= plat::media::SND_LOOP;
    plat::media::PlaySound(m_fallbackPath, flags);
    m_state = Fallback;
}
