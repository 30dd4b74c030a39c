#include "voice/wave_audio_driver.h"

#include <cstring>

using namespace plat::audio;

namespace {
constexpr uint32_t kOutputBufferBytes = 3200;
constexpr WaveFormat kPcm8k = {1, 1, 8000, 16000, 2, 16, 0};
}  // namespace

CWaveAudioDriver::CWaveAudioDriver() : m_outputFormat(kPcm8k), m_inputFormat(kPcm8k) {}

CWaveAudioDriver::~CWaveAudioDriver() {
    // A driver destroyed during a call closes its devices first, so no callback reaches it later.
    Stop();
    CAudioFrameQueue::FreeBuffer(m_scratch);
    for (auto* list : {&m_outputFree, &m_outputBusy, &m_inputFree, &m_inputBusy})
        for (Header* header : *list) FreeHeader(header);
}

void CWaveAudioDriver::FreeHeader(Header* header) {
    delete[] header->data;
    delete header;
}

int CWaveAudioDriver::Init(CAudioFrameQueue* record, CAudioFrameQueue* play, IAudioDriverCallback* callback) {
    m_recordQueue = record;
    m_playQueue = play;
    m_callback = callback;
    if (!m_scratch.data && play) m_scratch = play->AllocBuffer();
    return 0;
}

int CWaveAudioDriver::Start() {
    if (m_started) return AUDIO_OK;
    int r = OpenOutput();
    if (r != AUDIO_OK) return r;
    r = OpenInput();
    if (r != AUDIO_OK) {
        StopOutput();
        m_stopping = false;
        return r;
    }
    m_started = true;
    return AUDIO_OK;
}

int CWaveAudioDriver::OpenOutput() {
    m_stopping = false;
    if (WaveOutOpen(&m_output, m_outputFormat, [this](uint32_t m, Header* h) { OnOutput(m, h); }) != MMSYSERR_NOERROR) {
        m_output = nullptr;
        m_lastError = AUDIO_WAVE_OPEN_FAILED;
        return AUDIO_WAVE_OPEN_FAILED;
    }
    return AUDIO_OK;
}

int CWaveAudioDriver::OpenInput() {
    CScopedLock request(m_requestLock);
    if (WaveInOpen(&m_input, m_inputFormat, [this](uint32_t m, Header* h) { OnInput(m, h); }) != MMSYSERR_NOERROR) {
        m_input = nullptr;
        m_lastError = AUDIO_WAVE_OPEN_FAILED;
        return AUDIO_WAVE_OPEN_FAILED;
    }
    return AUDIO_OK;
}

void CWaveAudioDriver::Stop() {
    if (!m_started) return;
    StopOutput();
    StopInput();
    m_stopping = false;
    m_started = false;
}

void CWaveAudioDriver::StopOutput() {
    m_stopping = true;
    if (m_output) WaveOutReset(m_output);
    {
        CScopedLock hold(m_outputLock);
        m_outputFree.splice(m_outputFree.end(), m_outputBusy);
        for (Header* header : m_outputFree) {
            if (m_output) WaveOutUnprepareHeader(m_output, header);
            FreeHeader(header);
        }
        m_outputFree.clear();
    }
    if (m_output && WaveOutClose(m_output) == MMSYSERR_NOERROR) m_output = nullptr;
}

void CWaveAudioDriver::StopInput() {
    m_stopping = true;
    // A capture request in progress ends first: it may hold a header in none of the lists, and it
    // would add that header to a device being closed. The device calls run outside the input
    // lock: the data callback takes it, and the reset waits for a running callback.
    CScopedLock request(m_requestLock);
    if (m_input) {
        WaveInStop(m_input);
        WaveInReset(m_input);
    }
    {
        CScopedLock hold(m_inputLock);
        m_inputFree.splice(m_inputFree.end(), m_inputBusy);
        for (Header* header : m_inputFree)
            if (m_input) WaveInUnprepareHeader(m_input, header);
    }
    if (m_input) WaveInClose(m_input);
    m_input = nullptr;
    m_inputStarted = false;
}

int CWaveAudioDriver::PlayNext() {
    if (!m_playQueue || !m_scratch.data) return 0;
    m_scratch.length = int32_t(kOutputBufferBytes);
    if (m_playQueue->GetFilled(m_scratch) <= 0) return 0;
    if (m_stopping || !m_output) return 0;
    Header* header = nullptr;
    {
        CScopedLock hold(m_outputLock);
        if (m_outputFree.empty()) {
            header = new Header;
            header->data = new uint8_t[kOutputBufferBytes];
        } else {
            header = m_outputFree.front();
            m_outputFree.pop_front();
        }
    }
    if (header->flags & WHDR_PREPARED) WaveOutUnprepareHeader(m_output, header);
    header->bufferLength = uint32_t(m_scratch.length);
    header->bytesRecorded = 0;
    header->flags = 0;
    std::memcpy(header->data, m_scratch.data, size_t(m_scratch.length));
    WaveOutPrepareHeader(m_output, header);
    {
        CScopedLock hold(m_outputLock);
        m_outputBusy.push_back(header);
    }
    if (WaveOutWrite(m_output, header) != MMSYSERR_NOERROR) {
        CScopedLock hold(m_outputLock);
        m_outputBusy.remove(header);
        m_outputFree.push_back(header);
        return 4;
    }
    return 0;
}

void CWaveAudioDriver::OnOutput(uint32_t message, Header*) {
    if (message == MM_WOM_DEVICE_LOST) {
        m_lastError = AUDIO_DEVICE_LOST;
        if (m_callback && !m_stopping) m_callback->OnPlaybackFailed(AUDIO_DEVICE_LOST);
        return;
    }
    if (message != MM_WOM_DONE) return;
    {
        CScopedLock hold(m_outputLock);
        if (m_outputBusy.empty()) return;
        m_outputFree.push_back(m_outputBusy.front());
        m_outputBusy.pop_front();
    }
    m_lastError = 0;
    if (m_callback) m_callback->OnFramePlayed();
}

void CWaveAudioDriver::RequestData(int) {
    // A stop under way closes the input: nothing is added to it.
    CScopedLock request(m_requestLock);
    if (m_stopping || !m_input) return;
    Header* header = nullptr;
    {
        CScopedLock hold(m_inputLock);
        if (m_inputFree.empty()) {
            header = new Header;
            header->data = new uint8_t[size_t(m_inputBufferSize)];
        } else {
            header = m_inputFree.front();
            m_inputFree.pop_front();
        }
    }
    if (header->flags & WHDR_PREPARED) WaveInUnprepareHeader(m_input, header);
    header->bufferLength = uint32_t(m_inputBufferSize);
    header->bytesRecorded = 0;
    header->flags = 0;
    WaveInPrepareHeader(m_input, header);
    {
        CScopedLock hold(m_inputLock);
        m_inputBusy.push_back(header);
    }
    WaveInAddBuffer(m_input, header);
    if (!m_inputStarted) {
        m_inputStarted = true;
        WaveInStart(m_input);
    }
}

void CWaveAudioDriver::OnInput(uint32_t message, Header*) {
    if (message == MM_WIM_DEVICE_LOST) {
        m_lastError = AUDIO_DEVICE_LOST;
        if (m_callback && !m_stopping) m_callback->OnCaptureFailed(AUDIO_DEVICE_LOST);
        return;
    }
    if (message != MM_WIM_DATA || m_stopping) return;
    {
        CScopedLock hold(m_inputLock);
        if (m_stopping || m_inputBusy.empty()) return;
        Header* header = m_inputBusy.front();
        m_inputBusy.pop_front();
        if (m_recordQueue) m_recordQueue->Put(AudioBuffer{header->data, int32_t(header->bytesRecorded)});
        m_inputFree.push_back(header);
    }
    if (m_callback) m_callback->OnDataRecorded();
}

bool CWaveAudioDriver::DriverMessage(int value) {
    return m_output && WaveOutMessage(m_output, 1024, uint32_t(value), 100);
}

void CWaveAudioDriver::SetVolume(int percent) {
    uint32_t v = uint32_t(int64_t(percent) * 65535 / 100);  // truncating, as this driver always did
    if (v > 0xFFFF) v = 0xFFFF;
    if (m_output) WaveOutSetVolume(m_output, v | (v << 16));
}

int CWaveAudioDriver::GetVolume() {
    uint32_t volume = 0;
    if (!m_output || WaveOutGetVolume(m_output, &volume) != MMSYSERR_NOERROR) return 0;
    return int((volume & 0xFFFF) * 100 / 65535);
}
