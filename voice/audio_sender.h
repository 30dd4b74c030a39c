#pragma once
// Where the voice engine sends coded audio packets; called on the audio device's thread. The
// engine's server connection implements it and carries each packet on the path of the call.
class IAudioSender {
public:
    virtual ~IAudioSender() = default;
    [[nodiscard]] virtual bool Send(const void* data, int length) = 0;
};
