/*
 * Declares the concrete engine that callers use through the abstract interface. It holds the
 * protocol object by value, so the two live and die together, and borrows a pointer to the audio
 * device from it. Initialize has to run before the audio operations can reach a device, because it
 * sets that pointer. The pointer has no lock of its own, so Initialize should have returned before
 * other threads use the engine.
 */
#pragma once
// The engine object behind IMessagingEngine: queued operations become commands for the worker; the
// direct operations run on the caller's thread.
#include "engine/messaging_engine.h"
#include "engine/messaging_protocol.h"

// Callers hold this object as an IMessagingEngine and can delete it through that interface, whose
// destructor is virtual.
class CMessagingEngine : public IMessagingEngine {
public:
    // Hands the callback to the protocol and keeps no pointer to it here; the callback must stay
    // valid for as long as the protocol may report to it.
    explicit CMessagingEngine(IMessagingEngineCallback* callback);
    // Does not call Shutdown itself; it only destroys the members.
    ~CMessagingEngine() override;

    // The reference is valid only while this engine exists.
    CMessagingProtocol& GetProtocol() { return protocol_; }

    [[nodiscard]] int Initialize(const MessagingEngineParams& params) override;
    void Shutdown() override;
    void Register(int kind, const WString& userId, const WString& nick, const WString& password,
                  const WString& email) override;
    void Connect(const WString& userId, const WString& nick, const WString& password) override;
    void Disconnect() override;
    void Answer() override;
    void Dial(int callType, const WString& number) override;
    void Hangup() override;
    // A snapshot: the call may begin or end right after the answer is given.
    bool HasActiveCall() override;
    std::unique_ptr<CallInfo> GetActiveCall() override;
    void AddContact(const WString& id) override;
    void RemoveContact(const WString& id) override;
    void AcceptContact(const WString& id) override;
    void RejectContact(const WString& id) override;
    void SearchContact(const WString& text) override;
    void ChangeStatus(int status) override;
    void SendChat(int kind, const WString& to, const WString& text) override;
    void CancelAll() override;
    void DownloadAudioFile(int id, const WString& path) override;
    void SetInactivity(bool inactive) override;
    void ChangeServiceState(int state, int service, const WString& name, const WString& password) override;
    void SetConnectionType(int type) override;
    void NotifyPhoneNumberValidated(const WString& number) override;
    void SubscribeMediaChannel(uint16_t channelId, uint8_t value, const WString& first, const WString& second) override;
    void RequestMediaChannelMessage(uint16_t channelId, int value) override;
    void SendMediaChannel(int channelId, std::vector<MediaChannelParameter*>& objects) override;
    void SendClientNotification(uint16_t value, int kind, std::vector<MediaChannelParameter*>& objects) override;
    TOutputDevice GetCurrentOutputDevice() override;
    bool IsOutputDeviceAvailable(TOutputDevice devices) override;
    bool IsBluetoothEnabled() override;
    // True means that the request was handed over; the switch comes later, when the command runs.
    [[nodiscard]] bool SetCurrentOutputDevice(TOutputDevice device) override;
    void EnableOutputDevice(uint16_t devices, bool enable) override;
    void SetSpeakerphone(bool on) override;
    // Works like SetCurrentOutputDevice: the work is queued and the result does not tell how it
    // ended.
    [[nodiscard]] bool EnsureBluetoothState() override;
    void SetVolume(int percent) override;
    int GetVolume() override;
    void SendTypingNotification(int kind, const WString& peer, int state) override;
    void SetPrivacyValue(int value) override;
    void SetGPSState(int state) override;
    void SendGPSPosition(int a, int b, int c, int d) override;
    void SendViewSize(std::pair<int, int> first, std::pair<int, int> second, int flag) override;
    void StartFileTransfer(const FileTransferInfo& transfer) override;
    void PauseFileTransfer(uint8_t transferId) override;
    void ResumeFileTransfer(uint8_t transferId) override;
    void CancelFileTransfer(uint8_t transferId) override;
    void AcceptFileTransfer(const FileTransferInfo& transfer, bool accept) override;

private:
    // Queues a command; one that could not be made is not queued.
    template <typename Command, typename... Args>
    void Queue(Args&&... args);

    CMessagingProtocol protocol_;
    // Borrowed, so the engine never deletes it. The direct audio operations test it for null
    // first.
    IAudioDevice* audioDevice_ = nullptr;  // cached after Initialize
};

// What CreateMessagingEngine does; the library's export calls it.
IMessagingEngine* NewMessagingEngine(IMessagingEngineCallback* callback);
