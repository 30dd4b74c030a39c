// The voice side of the protocol object: the audio device and its two clients, made once with the
// engine, and the start of a call's audio.
#include "engine/messaging_protocol.h"
#include "engine/server_connection.h"
#include "voice/audio_clients.h"
#include "voice/audio_device.h"

int CMessagingProtocol::CreateAudio(TDeviceQuirks quirks) {
    m_audioClient = std::make_unique<CAudioClient>(this);
    m_recorderClient = std::make_unique<CRecorderClient>(m_serverConnection.get(), this);
    m_audioDevice = CreateAudioDevice(this, quirks);
    if (!m_audioDevice) return ENGINE_OUT_OF_MEMORY;
    const int opened = m_audioDevice->Open(m_recorderClient.get(), m_audioClient.get());
    // A missing maker's library is reported after everything else has opened: calls still work,
    // only the maker's speaker control is gone.
    if (opened != 0 && opened != AUDIO_VENDOR_LIBRARY_MISSING) {
        // A device that did not open is not handed on: the clients keep the failure and report it
        // at each call start, which ends the call.
        (void)m_audioClient->Init(nullptr);
        (void)m_recorderClient->Init(nullptr);
        return MapAudioError(opened);
    }
    // A client that cannot start keeps its error and reports it at each call start.
    if (m_audioClient->Init(m_audioDevice->GetPlayer()) == 0)
        (void)m_recorderClient->Init(m_audioDevice->GetRecorder());
    return opened == 0 ? ENGINE_OK : MapAudioError(opened);
}

void CMessagingProtocol::DeleteAudio() {
    delete m_audioDevice;  // joins its thread before the clients go
    m_audioDevice = nullptr;
    m_recorderClient.reset();
    m_audioClient.reset();
}

void CMessagingProtocol::StartAudio() {
    if (m_audioClient) m_audioClient->StartCall();
    if (m_recorderClient) m_recorderClient->StartCall();
}

void CMessagingProtocol::StopAudio() {
    if (m_audioClient) m_audioClient->StopCall();
    if (m_recorderClient) m_recorderClient->StopCall();
}

void CMessagingProtocol::PrepareCallMedia(bool outgoing, uint32_t ip, uint16_t port, const WString& peer) {
    m_serverConnection->PrepareMedia(m_audioClient.get(), m_audioClient ? m_audioClient->FrameTable() : nullptr,
                                     outgoing, ip, port, peer);
}

void CMessagingProtocol::OnOutputDeviceChanged(TOutputDevice current, TOutputDevice alternative) {
    m_callback->OnAudioDeviceEvent(current, alternative);
}
