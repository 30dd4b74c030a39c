/*
 * Moves call audio between two frame queues and the wave devices, using headers that circulate
 * between a free and a busy list for each direction. PlayNext copies one queue entry into an
 * output header, which the done message frees again; RequestData lends one header to the input,
 * and the data message puts its bytes into the record queue. Init supplies the queues and the
 * callback before Start opens the devices. Device messages can arrive during other calls, so locks
 * guard the lists and stopping_ marks a stop under way.
 */
#include "voice/wave_audio_driver.h"

#include <cstring>

using namespace plat::audio;

namespace {
constexpr uint32_t kOutputBufferBytes = 3200;
// The rates must agree: 8000 samples of 2 bytes make 16000 bytes a second, so an output buffer of
// 3200 bytes holds 200 ms.
constexpr WaveFormat kPcm8k = {1, 1, 8000, 16000, 2, 16, 0};
}  // namespace

CWaveAudioDriver::CWaveAudioDriver() : outputFormat_(kPcm8k), inputFormat_(kPcm8k) {}

CWaveAudioDriver::~CWaveAudioDriver() {
    // A driver destroyed during a call closes its devices first, so no callback reaches it later.
    Stop();
    CAudioFrameQueue::FreeBuffer(scratch_);
    // Input headers outlive each Stop and are freed only here.
    for (auto* list : {&outputFree_, &outputBusy_, &inputFree_, &inputBusy_})
        for (Header* header : *list) FreeHeader(header);
}

void CWaveAudioDriver::FreeHeader(Header* header) {
    delete[] header->data;
    delete header;
}

int CWaveAudioDriver::Init(CAudioFrameQueue* record, CAudioFrameQueue* play, IAudioDriverCallback* callback) {
    recordQueue_ = record;
    playQueue_ = play;
    callback_ = callback;
    // A repeated Init keeps the first scratch buffer. Without a play queue there is none, and
    // PlayNext then does nothing.
    if (!scratch_.data && play) scratch_ = play->AllocBuffer();
    return 0;
}

int CWaveAudioDriver::Start() {
    if (started_) return AUDIO_OK;
    int r = OpenOutput();
    if (r != AUDIO_OK) return r;
    r = OpenInput();
    if (r != AUDIO_OK) {
        // Stop would return at once because started_ is still false, so the open output is closed
        // here.
        StopOutput();
        stopping_ = false;
        return r;
    }
    started_ = true;
    return AUDIO_OK;
}

int CWaveAudioDriver::OpenOutput() {
    stopping_ = false;
    if (WaveOutOpen(&output_, outputFormat_, [this](uint32_t m, Header* h) { OnOutput(m, h); }) != MMSYSERR_NOERROR) {
        output_ = nullptr;
        lastError_ = AUDIO_WAVE_OPEN_FAILED;
        return AUDIO_WAVE_OPEN_FAILED;
    }
    return AUDIO_OK;
}

int CWaveAudioDriver::OpenInput() {
    CScopedLock request(requestLock_);
    if (WaveInOpen(&input_, inputFormat_, [this](uint32_t m, Header* h) { OnInput(m, h); }) != MMSYSERR_NOERROR) {
        input_ = nullptr;
        lastError_ = AUDIO_WAVE_OPEN_FAILED;
        return AUDIO_WAVE_OPEN_FAILED;
    }
    return AUDIO_OK;
}

void CWaveAudioDriver::Stop() {
    if (!started_) return;
    StopOutput();
    StopInput();
    // Cleared only after both devices have been stopped; from then on the null input_ turns
    // capture requests away.
    stopping_ = false;
    started_ = false;
}

void CWaveAudioDriver::StopOutput() {
    stopping_ = true;
    // The reset runs outside outputLock_, because the done messages it causes take that lock.
    if (output_) WaveOutReset(output_);
    {
        CScopedLock hold(outputLock_);
        // Headers still marked busy join the free ones, so one loop unprepares and frees them all.
        // The next call allocates new ones.
        outputFree_.splice(outputFree_.end(), outputBusy_);
        for (Header* header : outputFree_) {
            if (output_) WaveOutUnprepareHeader(output_, header);
            FreeHeader(header);
        }
        outputFree_.clear();
    }
    if (output_ && WaveOutClose(output_) == MMSYSERR_NOERROR) output_ = nullptr;
}

void CWaveAudioDriver::StopInput() {
    stopping_ = true;
    // A capture request in progress ends first: it may hold a header in none of the lists, and it
    // would add that header to a device being closed. The device calls run outside the input
    // lock: the data callback takes it, and the reset waits for a running callback.
    CScopedLock request(requestLock_);
    if (input_) {
        WaveInStop(input_);
        WaveInReset(input_);
    }
    {
        CScopedLock hold(inputLock_);
        inputFree_.splice(inputFree_.end(), inputBusy_);
        for (Header* header : inputFree_)
            if (input_) WaveInUnprepareHeader(input_, header);
    }
    if (input_) WaveInClose(input_);
    input_ = nullptr;
    // Makes the first request after the next Start start the input again.
    inputStarted_ = false;
}

// Sends at most one queue entry to the output. An empty queue, a stop or a closed output also
// gives 0; only a refused write gives 4.
int CWaveAudioDriver::PlayNext() {
    if (!playQueue_ || !scratch_.data) return 0;
    scratch_.length = int32_t(kOutputBufferBytes);
    if (playQueue_->GetFilled(scratch_) <= 0) return 0;
    if (stopping_ || !output_) return 0;
    Header* header = nullptr;
    {
        CScopedLock hold(outputLock_);
        // The pool grows only when no header is free, so it settles at the largest number in
        // flight at once.
        if (outputFree_.empty()) {
            header = new Header;
            header->data = new uint8_t[kOutputBufferBytes];
        } else {
            header = outputFree_.front();
            outputFree_.pop_front();
        }
    }
    if (header->flags & WHDR_PREPARED) WaveOutUnprepareHeader(output_, header);
    header->bufferLength = uint32_t(scratch_.length);
    header->bytesRecorded = 0;
    header->flags = 0;
    std::memcpy(header->data, scratch_.data, size_t(scratch_.length));
    WaveOutPrepareHeader(output_, header);
    {
        CScopedLock hold(outputLock_);
        // Listed as busy before the write, since the done message may arrive before WaveOutWrite
        // returns and takes its header from this list.
        outputBusy_.push_back(header);
    }
    if (WaveOutWrite(output_, header) != MMSYSERR_NOERROR) {
        CScopedLock hold(outputLock_);
        // A refused header gets no done message, so it is taken out by pointer; it need not be at
        // the front.
        outputBusy_.remove(header);
        outputFree_.push_back(header);
        return 4;
    }
    return 0;
}

void CWaveAudioDriver::OnOutput(uint32_t message, Header*) {
    if (message == MM_WOM_DEVICE_LOST) {
        lastError_ = AUDIO_DEVICE_LOST;
        if (callback_ && !stopping_) callback_->OnPlaybackFailed(AUDIO_DEVICE_LOST);
        return;
    }
    if (message != MM_WOM_DONE) return;
    {
        CScopedLock hold(outputLock_);
        if (outputBusy_.empty()) return;
        // Buffers finish in the order they were written, so the front of the busy list is the
        // finished one and the message's own header is not needed.
        outputFree_.push_back(outputBusy_.front());
        outputBusy_.pop_front();
    }
    lastError_ = 0;
    if (callback_) callback_->OnFramePlayed();
}

// Queues one capture buffer per call, whatever the count. Holding requestLock_ throughout keeps
// input_ valid until the buffer is added.
void CWaveAudioDriver::RequestData(int) {
    // A stop under way closes the input: nothing is added to it.
    CScopedLock request(requestLock_);
    if (stopping_ || !input_) return;
    Header* header = nullptr;
    {
        CScopedLock hold(inputLock_);
        if (inputFree_.empty()) {
            header = new Header;
            header->data = new uint8_t[size_t(inputBufferSize_)];
        } else {
            header = inputFree_.front();
            inputFree_.pop_front();
        }
    }
    if (header->flags & WHDR_PREPARED) WaveInUnprepareHeader(input_, header);
    header->bufferLength = uint32_t(inputBufferSize_);
    header->bytesRecorded = 0;
    header->flags = 0;
    WaveInPrepareHeader(input_, header);
    {
        CScopedLock hold(inputLock_);
        inputBusy_.push_back(header);
    }
    WaveInAddBuffer(input_, header);
    // The input starts only once it has a buffer to fill, so the first request of a call starts
    // it.
    if (!inputStarted_) {
        inputStarted_ = true;
        WaveInStart(input_);
    }
}

void CWaveAudioDriver::OnInput(uint32_t message, Header*) {
    if (message == MM_WIM_DEVICE_LOST) {
        lastError_ = AUDIO_DEVICE_LOST;
        if (callback_ && !stopping_) callback_->OnCaptureFailed(AUDIO_DEVICE_LOST);
        return;
    }
    if (message != MM_WIM_DATA || stopping_) return;
    {
        CScopedLock hold(inputLock_);
        // Checked again under the lock, as a stop may have begun while this thread waited for it.
        if (stopping_ || inputBusy_.empty()) return;
        Header* header = inputBusy_.front();
        inputBusy_.pop_front();
        if (recordQueue_) recordQueue_->Put(AudioBuffer{header->data, int32_t(header->bytesRecorded)});
        // The header can be reused as soon as the lock is released, so its bytes go to the record
        // queue first.
        inputFree_.push_back(header);
    }
    if (callback_) callback_->OnDataRecorded();
}

bool CWaveAudioDriver::DriverMessage(int value) {
    // Gives false while no output is open.
    return output_ && WaveOutMessage(output_, 1024, uint32_t(value), 100);
}

void CWaveAudioDriver::SetVolume(int percent) {
    uint32_t v = uint32_t(int64_t(percent) * 65535 / 100);  // truncating, as this driver always did
    if (v > 0xFFFF) v = 0xFFFF;
    // The low word is the left channel and the high word the right; both get the same level. For
    // 50 percent, v is 32767 (0x7FFF) and the device gets 0x7FFF7FFF.
    if (output_) WaveOutSetVolume(output_, v | (v << 16));
}

int CWaveAudioDriver::GetVolume() {
    uint32_t volume = 0;
    if (!output_ || WaveOutGetVolume(output_, &volume) != MMSYSERR_NOERROR) return 0;
    // Reads the left channel only and truncates again, so a level set as 50 reads back as 49:
    // 32767 * 100 / 65535.
    return int((volume & 0xFFFF) * 100 / 65535);
}
