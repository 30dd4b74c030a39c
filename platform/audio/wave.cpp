/*
 * One hub connects at most one output and one input device to a shared card. The wave calls queue
 * caller-owned headers under the hub's lock; on the card's thread, OnPeriod moves the bytes, takes
 * finished headers off the queues, and runs the callbacks once the lock is released. A device's
 * inFlight count lets reset and close wait for those callbacks. A header must be prepared before
 * it is queued, input also needs WaveInStart, and a device with queued headers must be reset, or
 * left to run dry, before it closes.
 */
#include "platform/audio/wave.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/sound_card.h"

namespace plat::audio {

// The queue holds the caller's own headers, so header and data must stay alive while WHDR_INQUEUE
// is set. Queue, offset and inFlight change under the hub's lock; callback is fixed at opening and
// is called without it.
struct WaveOutDevice {
    WaveCallback callback;
    std::deque<WaveHeader*> queue;
    uint32_t offset = 0;  // bytes of the head buffer already played
    int inFlight = 0;     // callbacks running now
};

// No offset is needed as for output: an input header is filled from a single period and then
// handed back.
struct WaveInDevice {
    WaveCallback callback;
    std::deque<WaveHeader*> queue;
    bool started = false;
    int inFlight = 0;
};

namespace {

constexpr int kRate = 8000;
constexpr int kPeriod = 640;

// The card shared by the wave devices, and the period handler that moves their buffers.
class WaveHub : public IDuplexClient {
public:
    std::mutex lock;
    std::condition_variable idle;

    // The count is raised before the card is opened, so a failed open puts it back to 0 and the
    // next device tries again with a new card.
    bool Attach() {
        // Called with lock held; opens the card for the first device.
        if (users_++ > 0) return true;
        card_ = CreateSoundCard();
        if (card_ && card_->Open(StreamFormat{kRate, kPeriod}, this)) return true;
        users_ = 0;
        card_.reset();
        return false;
    }

    // Called without the lock; closes the card with the last device.
    void Detach() {
        std::unique_ptr<ISoundCard> card;
        {
            std::lock_guard<std::mutex> hold(lock);
            // The card is moved out under the lock but closed after it: closing can wait for the
            // card's thread, which may itself be waiting for this lock in OnPeriod.
            if (--users_ == 0) card = std::move(card_);
        }
        if (card) card->Close();
    }

    // The id is noted at each card callback. Before the first one it is the default id, which
    // matches no running thread.
    bool OnCardThread() const { return cardThread_ == std::this_thread::get_id(); }

    WaveOutDevice* output = nullptr;
    WaveInDevice* input = nullptr;

    void OnPeriod(const int16_t* captured, int16_t* playback, int frames) override {
        cardThread_ = std::this_thread::get_id();
        std::vector<WaveHeader*> played, recorded;
        WaveOutDevice* out = nullptr;
        WaveInDevice* in = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock);
            out = output;
            in = input;
            if (out) Play(*out, reinterpret_cast<uint8_t*>(playback), uint32_t(frames) * 2, played);
            // One header at most is filled per period, and without one the captured sound is
            // discarded. A period is 640 * 2 = 1280 bytes: a 2000-byte buffer comes back with
            // bytesRecorded 1280, and an 800-byte buffer receives only the first 800.
            if (in && in->started && !in->queue.empty()) {
                WaveHeader* header = in->queue.front();
                in->queue.pop_front();
                uint32_t n = std::min(header->bufferLength, uint32_t(frames) * 2);
                std::memcpy(header->data, captured, n);
                header->bytesRecorded = n;
                header->flags = (header->flags & ~WHDR_INQUEUE) | WHDR_DONE;
                recorded.push_back(header);
            }
            // Raised under the same lock that took the headers off the queue. Otherwise a close
            // could find an empty queue and a zero count, and delete the device before its
            // callback has run.
            if (!played.empty()) ++out->inFlight;
            if (!recorded.empty()) ++in->inFlight;
        }
        // The lock is free here, so a callback can queue its next buffer with WaveOutWrite or
        // WaveInAddBuffer, which take it again.
        for (WaveHeader* header : played) out->callback(MM_WOM_DONE, header);
        for (WaveHeader* header : recorded) in->callback(MM_WIM_DATA, header);
        std::lock_guard<std::mutex> hold(lock);
        if (!played.empty()) --out->inFlight;
        if (!recorded.empty()) --in->inFlight;
        idle.notify_all();
    }

    // Each open device hears of the loss once; the queued buffers stay queued until reset.
    void OnDeviceLost() override {
        cardThread_ = std::this_thread::get_id();
        WaveOutDevice* out = nullptr;
        WaveInDevice* in = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock);
            out = output;
            in = input;
            // Counted even with no buffer queued and input not started, because the loss is
            // reported to a device in any state.
            if (out) ++out->inFlight;
            if (in) ++in->inFlight;
        }
        if (out) out->callback(MM_WOM_DEVICE_LOST, nullptr);
        if (in) in->callback(MM_WIM_DEVICE_LOST, nullptr);
        std::lock_guard<std::mutex> hold(lock);
        if (out) --out->inFlight;
        if (in) --in->inFlight;
        idle.notify_all();
    }

private:
    // Fills dest across header boundaries. With room 1280 and two 1000-byte headers, the first is
    // finished and 280 bytes of the second are played; offset stays at 280 for the next period. An
    // empty queue leaves the rest of dest untouched, and a header of length 0 is finished at once.
    static void Play(WaveOutDevice& out, uint8_t* dest, uint32_t room, std::vector<WaveHeader*>& played) {
        while (room > 0 && !out.queue.empty()) {
            WaveHeader* header = out.queue.front();
            uint32_t n = std::min(room, header->bufferLength - out.offset);
            std::memcpy(dest, header->data + out.offset, n);
            dest += n;
            room -= n;
            out.offset += n;
            if (out.offset >= header->bufferLength) {
                out.queue.pop_front();
                out.offset = 0;
                // Marked done before the callback runs, so the callback may already unprepare the
                // header or write it again.
                header->flags = (header->flags & ~WHDR_INQUEUE) | WHDR_DONE;
                played.push_back(header);
            }
        }
    }

    int users_ = 0;
    std::unique_ptr<ISoundCard> card_;
    std::atomic<std::thread::id> cardThread_;
};

WaveHub& Hub() {
    static WaveHub* hub = new WaveHub;  // lives to the end of the process
    return *hub;
}

// avgBytesPerSec and extraSize are not checked. A blockAlign of 2 is one channel of 16 bits, which
// the frames * 2 byte counts rely on.
bool FormatOk(const WaveFormat& f) {
    return f.formatTag == 1 && f.channels == 1 && f.samplesPerSec == kRate && f.bitsPerSample == 16 &&
           f.blockAlign == 2;
}

// Waits until no callback of the device runs (unless we are inside one).
template <typename Device>
void WaitIdle(std::unique_lock<std::mutex>& hold, Device* device) {
    // On the card's thread the count includes the very callback that is making this call, so
    // waiting for 0 would never end.
    if (Hub().OnCardThread()) return;
    Hub().idle.wait(hold, [&] { return device->inFlight == 0; });
}

std::mutex& HookLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::shared_ptr<std::function<void(const char*)>>& HookSlot() {
    static auto* slot = new std::shared_ptr<std::function<void(const char*)>>;
    return *slot;
}

// Copies the pointer under the lock and calls the hook outside it, so a hook may itself call
// SetWaveHook. A hook replaced while it runs stays alive until it returns.
void RunHook(const char* call) {
    std::shared_ptr<std::function<void(const char*)>> hook;
    {
        std::lock_guard<std::mutex> hold(HookLock());
        hook = HookSlot();
    }
    if (hook) (*hook)(call);
}

}  // namespace

void SetWaveHook(std::function<void(const char* call)> hook) {
    std::lock_guard<std::mutex> hold(HookLock());
    HookSlot() = hook ? std::make_shared<std::function<void(const char*)>>(std::move(hook)) : nullptr;
}

int WaveOutOpen(WaveOutDevice** out, const WaveFormat& format, WaveCallback callback) {
    if (!out) return MMSYSERR_INVALPARAM;
    *out = nullptr;
    if (!FormatOk(format)) return WAVERR_BADFORMAT;
    // Held until output is set, so a period of the newly opened card waits in OnPeriod and then
    // finds the device registered.
    std::lock_guard<std::mutex> hold(Hub().lock);
    if (Hub().output) return MMSYSERR_BADDEVICEID;  // one output device on the phone
    if (!Hub().Attach()) return MMSYSERR_BADDEVICEID;
    Hub().output = new WaveOutDevice{std::move(callback), {}, 0, 0};
    *out = Hub().output;
    return MMSYSERR_NOERROR;
}

int WaveOutPrepareHeader(WaveOutDevice* device, WaveHeader* header) {
    if (!device || !header) return MMSYSERR_INVALHANDLE;
    header->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

int WaveOutUnprepareHeader(WaveOutDevice* device, WaveHeader* header) {
    if (!device || !header) return MMSYSERR_INVALHANDLE;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

int WaveOutWrite(WaveOutDevice* device, WaveHeader* header) {
    std::lock_guard<std::mutex> hold(Hub().lock);
    if (!device || device != Hub().output || !header) return MMSYSERR_INVALHANDLE;
    if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    // WHDR_PREPARED is kept, so a finished header can be written again without being prepared
    // anew.
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    device->queue.push_back(header);
    return MMSYSERR_NOERROR;
}

int WaveOutReset(WaveOutDevice* device) {
    std::unique_lock<std::mutex> hold(Hub().lock);
    if (!device || device != Hub().output) return MMSYSERR_INVALHANDLE;
    for (WaveHeader* header : device->queue) header->flags = (header->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    device->queue.clear();
    // Without this the next header written would start partway in, where the discarded one had
    // stopped.
    device->offset = 0;
    // Headers taken just before the reset may still be in their callbacks. The wait releases the
    // lock, so such a callback can queue a new header, and a close after that gives
    // WAVERR_STILLPLAYING.
    WaitIdle(hold, device);
    return MMSYSERR_NOERROR;
}

int WaveOutClose(WaveOutDevice* device) {
    RunHook("waveOutClose");
    {
        std::unique_lock<std::mutex> hold(Hub().lock);
        if (!device || device != Hub().output) return MMSYSERR_INVALHANDLE;
        // A refused close changes nothing: the device stays open and its handle valid.
        if (!device->queue.empty()) return WAVERR_STILLPLAYING;
        WaitIdle(hold, device);
        // Cleared under the lock, so that later periods no longer pick up the device about to be
        // deleted.
        Hub().output = nullptr;
    }
    delete device;
    // Detach takes the hub's lock itself, so it has to come after the block above.
    Hub().Detach();
    return MMSYSERR_NOERROR;
}

int WaveOutSetVolume(WaveOutDevice*, uint32_t volume) {
    SetOutputVolume(volume);
    return MMSYSERR_NOERROR;
}

int WaveOutGetVolume(WaveOutDevice*, uint32_t* volume) {
    if (!volume) return MMSYSERR_INVALPARAM;
    *volume = GetOutputVolume();
    return MMSYSERR_NOERROR;
}

int WaveInOpen(WaveInDevice** out, const WaveFormat& format, WaveCallback callback) {
    if (!out) return MMSYSERR_INVALPARAM;
    *out = nullptr;
    if (!FormatOk(format)) return WAVERR_BADFORMAT;
    std::lock_guard<std::mutex> hold(Hub().lock);
    if (Hub().input) return MMSYSERR_BADDEVICEID;
    if (!Hub().Attach()) return MMSYSERR_BADDEVICEID;
    Hub().input = new WaveInDevice{std::move(callback), {}, false, 0};
    *out = Hub().input;
    return MMSYSERR_NOERROR;
}

int WaveInPrepareHeader(WaveInDevice* device, WaveHeader* header) {
    RunHook("waveInPrepareHeader");
    if (!device || !header) return MMSYSERR_INVALHANDLE;
    header->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

int WaveInUnprepareHeader(WaveInDevice* device, WaveHeader* header) {
    if (!device || !header) return MMSYSERR_INVALHANDLE;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

int WaveInAddBuffer(WaveInDevice* device, WaveHeader* header) {
    RunHook("waveInAddBuffer");
    std::lock_guard<std::mutex> hold(Hub().lock);
    if (!device || device != Hub().input || !header) return MMSYSERR_INVALHANDLE;
    if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    // A buffer that a reset returns unfilled thus reports 0 bytes rather than the count of its
    // previous use.
    header->bytesRecorded = 0;
    device->queue.push_back(header);
    return MMSYSERR_NOERROR;
}

int WaveInStart(WaveInDevice* device) {
    RunHook("waveInStart");
    std::lock_guard<std::mutex> hold(Hub().lock);
    if (!device || device != Hub().input) return MMSYSERR_INVALHANDLE;
    device->started = true;
    return MMSYSERR_NOERROR;
}

int WaveInStop(WaveInDevice* device) {
    RunHook("waveInStop");
    std::lock_guard<std::mutex> hold(Hub().lock);
    if (!device || device != Hub().input) return MMSYSERR_INVALHANDLE;
    // Queued buffers keep their place and a later start goes on with them. Unlike a reset, this
    // does not wait for a callback already running.
    device->started = false;
    return MMSYSERR_NOERROR;
}

int WaveInReset(WaveInDevice* device) {
    RunHook("waveInReset");
    std::unique_lock<std::mutex> hold(Hub().lock);
    if (!device || device != Hub().input) return MMSYSERR_INVALHANDLE;
    // Buffers added after a reset stay unfilled until WaveInStart is called again.
    device->started = false;
    for (WaveHeader* header : device->queue) header->flags = (header->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    device->queue.clear();
    WaitIdle(hold, device);
    return MMSYSERR_NOERROR;
}

int WaveInClose(WaveInDevice* device) {
    RunHook("waveInClose");
    {
        std::unique_lock<std::mutex> hold(Hub().lock);
        if (!device || device != Hub().input) return MMSYSERR_INVALHANDLE;
        // Input that was stopped but not reset still holds its buffers and is refused here.
        if (!device->queue.empty()) return WAVERR_STILLPLAYING;
        WaitIdle(hold, device);
        Hub().input = nullptr;
    }
    delete device;
    Hub().Detach();
    return MMSYSERR_NOERROR;
}

}  // namespace plat::audio
