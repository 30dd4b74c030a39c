/*
 * Plays a sound file on a worker thread. PutUrl ends the previous play, resolves the path and
 * starts Play, which pulls chunks from a decoder, scales them and pushes them into the sink until
 * the data ends, the sink refuses or stop_ is set. Close sets stop_ before it interrupts the sink
 * and joins, so a thread held in Write wakes and finds the flag. PlaySound drives one shared
 * player of the same kind under a lock of its own.
 */
#include "platform/media/media_player.h"

#include <vector>

#include "platform/base/event.h"
#include "platform/device/profile.h"
#include "platform/fs/device_path.h"
#include "platform/media/decoder.h"
#include "platform/text/utf.h"

namespace plat::media {
namespace {

constexpr size_t kChunkFrames = 1024;
constexpr size_t kPlayerStack = 256 * 1024;

// Keeps time without sound: Write waits on the interrupt event for as long as the frames would
// last, so Interrupt cuts the wait short and makes Write return false.
class SilentSink : public AudioSink {
public:
    bool Begin(const std::string&, int rate, int) override {
        rate_ = rate;
        interrupt_->Reset();
        return true;
    }
    bool Write(const int16_t*, size_t frames) override {
        // 1024 frames at 8000 Hz give 128 ms. A rate of 0 or less counts as 8000, which also
        // avoids dividing by zero.
        const uint32_t ms = static_cast<uint32_t>(frames * 1000 / static_cast<size_t>(rate_ > 0 ? rate_ : 8000));
        return !interrupt_->Wait(ms > 0 ? ms : 1);
    }
    void End() override {}
    void Interrupt() override { interrupt_->Set(); }

private:
    int rate_ = 0;
    EventRef interrupt_ = CreateEvent(true, false);
};

}  // namespace

std::shared_ptr<AudioSink> MakeSilentSink() { return std::make_shared<SilentSink>(); }

std::unique_ptr<MediaPlayer> MediaPlayer::Create(std::shared_ptr<AudioSink> sink) {
    if (plat::device::GetProfileValue("media_player").value_or("1") == "0") return nullptr;
    return std::unique_ptr<MediaPlayer>(new MediaPlayer(sink ? std::move(sink) : MakeCardSink()));
}

MediaPlayer::MediaPlayer(std::shared_ptr<AudioSink> sink) : sink_(std::move(sink)) {}

// Play reaches the members through this, so its thread has to be joined before they are destroyed.
MediaPlayer::~MediaPlayer() { Close(); }

void MediaPlayer::SetMute(bool mute) { mute_ = mute; }

void MediaPlayer::SetVolume(int volume) { volume_ = volume < 0 ? 0 : volume > 100 ? 100 : volume; }

void MediaPlayer::SetErrorHandler(std::function<void()> onError) {
    std::lock_guard<std::mutex> guard(lock_);
    onError_ = std::move(onError);
}

bool MediaPlayer::PutUrl(WStringView path) {
    Close();
    const std::string real = plat::fs::ToRealPath(path);
    // Copied for the whole play: a later SetLoop counts from the next PutUrl, while mute and
    // volume act on the running one.
    const bool loop = loop_;
    std::lock_guard<std::mutex> guard(threadLock_);
    // Cleared only after Close has joined the old thread, which must still see it set, and before
    // the new one starts, which would otherwise leave its loop at once.
    stop_ = false;
    return thread_.Start([this, real, loop] { Play(real, loop); }, kPlayerStack);
}

void MediaPlayer::Close() {
    std::lock_guard<std::mutex> guard(threadLock_);
    stop_ = true;
    sink_->Interrupt();
    // An error of this play is reported before the join returns, never after.
    if (thread_.IsStarted()) thread_.Join(kInfinite);
}

void MediaPlayer::Play(const std::string& path, bool loop) {
    std::unique_ptr<Decoder> decoder = OpenSoundFile(path);
    // Without a decoder the sink is never begun; a sink that refuses Begin also counts as a
    // failure and gets no End.
    bool failed = !decoder || !sink_->Begin(path, decoder->Rate(), decoder->Channels());
    if (!failed) {
        // A Close that came while the stream began may have interrupted the sink before Begin
        // reset it: interrupt again, so that nothing waits for the card.
        if (stop_) sink_->Interrupt();
        std::vector<int16_t> buffer(kChunkFrames * static_cast<size_t>(decoder->Channels()));
        bool passHadFrames = false;
        while (!stop_) {
            const size_t frames = decoder->Read(buffer.data(), kChunkFrames);
            if (frames == 0) {
                // A pass without a single frame is a file that cannot be played.
                if (decoder->Failed() || !passHadFrames) {
                    failed = true;
                    break;
                }
                if (!loop || !decoder->Rewind()) break;
                // Each pass must prove itself again, so a looped file that gives nothing after a
                // rewind ends with an error instead of spinning.
                passHadFrames = false;
                continue;
            }
            passHadFrames = true;
            // Read for each chunk, so a change is heard from the next one. At volume 50 a sample
            // of 3000 becomes 1500; as volume is at most 100, the result fits 16 bits.
            const int volume = mute_ ? 0 : volume_.load();
            for (size_t i = 0; i < frames * static_cast<size_t>(decoder->Channels()); ++i)
                buffer[i] = static_cast<int16_t>(buffer[i] * volume / 100);
            if (!sink_->Write(buffer.data(), frames)) break;
        }
        if (stop_) sink_->Interrupt();  // the tail is not waited for
        sink_->End();
    }
    // A play that is being closed reports nothing, even if it had failed by itself.
    if (failed && !stop_) {
        // The handler is copied and called without lock_, so it may call SetErrorHandler without
        // deadlock.
        std::function<void()> onError;
        {
            std::lock_guard<std::mutex> guard(lock_);
            onError = onError_;
        }
        if (onError) onError();
    }
}

namespace {

struct SystemSound {
    std::mutex lock;
    std::shared_ptr<AudioSink> sink;
    std::unique_ptr<MediaPlayer> player;

    static SystemSound& Instance() {
        static SystemSound sound;
        return sound;
    }
};

}  // namespace

void SetSystemSoundSink(std::shared_ptr<AudioSink> sink) {
    auto& sound = SystemSound::Instance();
    std::lock_guard<std::mutex> guard(sound.lock);
    // Destroying the player joins its thread, and the next PlaySound builds a new one around the
    // new sink.
    sound.player.reset();
    sound.sink = std::move(sink);
}

bool PlaySound(WStringView path, uint32_t flags) {
    auto& sound = SystemSound::Instance();
    std::lock_guard<std::mutex> guard(sound.lock);
    if (sound.player) sound.player->Close();
    if (path.empty()) return true;
    // The decoder opened here is only a check and is dropped at once; the player's thread opens
    // the file again. The sound that played before is already stopped, even when this refuses the
    // new one.
    if (!(flags & SND_FILENAME) || !OpenWav(plat::fs::ToRealPath(path))) return false;
    // Built directly rather than through Create, so the "media_player" profile value does not
    // switch off the system sound.
    if (!sound.player) sound.player.reset(new MediaPlayer(sound.sink ? sound.sink : MakeCardSink()));
    sound.player->SetLoop((flags & SND_LOOP) != 0);
    return sound.player->PutUrl(path);
}

}  // namespace plat::media
