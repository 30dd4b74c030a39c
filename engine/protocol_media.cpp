// The voice side of the protocol object: the audio device and its two clients, made once with the
// engine, and the start of a call's audio.
#include "engine/messaging_protocol.h"
#include "engine/server_connection.h"

int CMessagingProtocol::CreateAudio(TDeviceQuirks quirks) {
    audioClient_ = CreatePlayoutClient(this);
    recorderClient_ = CreateCaptureClient(serverConnection_.get(), this);
    audioDevice_ = CreateAudioDevice(this, quirks);
    if (!audioDevice_) return ENGINE_OUT_OF_MEMORY;
    const int opened = audioDevice_->Open(recorderClient_.get(), audioClient_.get());
    // A missing maker's library is reported after everything else has opened: calls still work,
    // only the maker's speaker control is gone.
    if (opened != 0 && opened != AUDIO_VENDOR_LIBRARY_MISSING) {
        // A device that did not open is not handed on: the clients keep the failure and report it
        // at each call start, which ends the call.
        (void)audioClient_->Init(nullptr);
        (void)recorderClient_->Init(nullptr);
        return MapAudioError(opened);
    }
    // A client that cannot start keeps its error and reports it at each call start.
    if (audioClient_->Init(audioDevice_->GetPlayer()) == 0) (void)recorderClient_->Init(audioDevice_->GetRecorder());
    return opened == 0 ? ENGINE_OK : MapAudioError(opened);
}

void CMessagingProtocol::DeleteAudio() {
    delete audioDevice_;  // joins its thread before the clients go
    audioDevice_ = nullptr;
    recorderClient_.reset();
    audioClient_.reset();
}

void CMessagingProtocol::StartAudio() {
    if (audioClient_) audioClient_->StartCall();
    if (recorderClient_) recorderClient_->StartCall();
}

void CMessagingProtocol::StopAudio() {
    if (audioClient_) audioClient_->StopCall();
    if (recorderClient_) recorderClient_->StopCall();
}

void CMessagingProtocol::PrepareCallMedia(bool outgoing, uint32_t ip, uint16_t port, const WString& peer) {
    serverConnection_->PrepareMedia(audioClient_.get(), audioClient_ ? audioClient_->FrameTable() : nullptr, outgoing,
                                    ip, port, peer);
}

void CMessagingProtocol::OnOutputDeviceChanged(TOutputDevice current, TOutputDevice alternative) {
    callback_->OnAudioDeviceEvent(current, alternative);
}
