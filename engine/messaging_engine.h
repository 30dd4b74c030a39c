#pragma once
// The engine library's one object and the interface through which it reports back. Queued operations
// return at once and their outcome arrives through the callback; Initialize, Shutdown, HasActiveCall,
// GetActiveCall and the audio-route and volume operations (but SetCurrentOutputDevice and
// EnsureBluetoothState) run on the caller's thread.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "addon_model/channel_records.h"
#include "engine/audio_device.h"
#include "engine/engine_types.h"
#include "engine/file_transfer_info.h"

#ifndef VELMO_EXPORT
#define VELMO_EXPORT __attribute__((visibility("default")))
#endif

// Implemented by the main program. Called on the engine's worker thread, except OnAudioDeviceEvent,
// which comes on whichever thread changed the audio route. Records passed by pointer are lent for the
// duration of the call unless said otherwise.
class IMessagingEngineCallback {
public:
    virtual void OnRegistrationSucceeded(const WString& nickname) = 0;
    virtual void OnRegistrationFailed(const WString& serverText) = 0;
    virtual void OnLoggedIn() = 0;
    virtual void OnAuthenticationFailed() = 0;
    virtual void OnConnectionLost() = 0;
    virtual void OnServiceStatus(ServiceStatusInfo* status) = 0;
    virtual void OnContactStatus(ContactStatusInfo* status) = 0;
    virtual void OnSearchResult(SearchResultInfo* result) = 0;
    virtual void OnSearchFinished() = 0;
    virtual void OnChatMessage(uint8_t kind, const WString& sender, const WString& text) = 0;
    virtual void OnTypingNotification(uint8_t kind, const WString& peer, uint8_t state) = 0;
    virtual void OnEngineError(int code) = 0;
    virtual void OnAuthorizationRequest(const WString& contactId) = 0;
    virtual void OnAuthorizationResult(int denied, const WString& contactId) = 0;
    virtual void OnTextNotice(const WString& first, const WString& second) = 0;
    virtual void OnServiceStateResult(int resultKind, int service, bool success) = 0;
    virtual void OnCallStateChanged(CallInfo* call) = 0;
    virtual void OnCancelAllCompleted() = 0;
    virtual void OnAudioFilesDownloadStarted() = 0;
    virtual void OnAudioFilesDownloaded() = 0;
    virtual void OnUpdateDownloadStarted() = 0;
    virtual void OnUpdateDownloaded(int result, const WString& path) = 0;
    virtual void OnMediaChannelSubscribeResult(uint16_t channelId, int result, const WString& text) = 0;
    // The records of the next four pass to the receiver, which deletes them.
    virtual void OnMediaChannelAdded(MediaChannelInfo* channel) = 0;
    virtual void OnMediaChannelData(MediaChannelDataInfo* data) = 0;
    virtual void OnMediaChannelMessage(MediaChannelMessageInfo* message) = 0;
    virtual void OnMediaChannelNoMessage(uint16_t channelId) = 0;
    virtual void OnMediaChannelCommand(MediaChannelClientCommandExecution* command) = 0;
    virtual void OnPrivacyValue(int index, bool set) = 0;
    virtual void OnAudioDeviceEvent(TOutputDevice current, TOutputDevice alternative) = 0;
    virtual void OnKeepAliveInterval(uint32_t ms) = 0;
    virtual void OnGPSTrackingStart(int periodSeconds) = 0;
    virtual void OnGPSTrackingStop() = 0;
    virtual void OnFileTransferStarted(const FileTransferInfo& transfer) = 0;
    virtual void OnFileTransferProgress(uint8_t transferId, uint8_t percent) = 0;
    virtual void OnFileTransferOffered(FileTransferInfo& transfer) = 0;
    virtual void OnFileTransferCompleted(uint8_t transferId) = 0;
    // reason: 0 cancelled here or by the peer, 1 failed, 2 refused by the peer
    virtual void OnFileTransferCancelled(uint8_t transferId, int reason) = 0;
    virtual void OnFileTransferPaused(uint8_t transferId) = 0;
    virtual void OnFileTransferResumed(uint8_t transferId) = 0;

protected:
    ~IMessagingEngineCallback() = default;
};

class IMessagingEngine {
public:
    // Creates the engine with its protocol object; nothing is started. Null when memory is short.
    VELMO_EXPORT static IMessagingEngine* CreateMessagingEngine(IMessagingEngineCallback* callback, uint8_t unused);

    // Shutdown must have run before.
    virtual ~IMessagingEngine() = default;
    // 0, or an EngineErrorCode; a failure leaves an engine that the caller only deletes.
    [[nodiscard]] virtual int Initialize(const MessagingEngineParams& params) = 0;
    virtual void Shutdown() = 0;
    virtual void Register(int kind, const WString& userId, const WString& nick, const WString& password,
                          const WString& email) = 0;
    virtual void Connect(const WString& userId, const WString& nick, const WString& password) = 0;
    virtual void Disconnect() = 0;
    virtual void Answer() = 0;
    virtual void Dial(int callType, const WString& number) = 0;
    virtual void Hangup() = 0;
    virtual bool HasActiveCall() = 0;
    // A copy of the current call record taken under the engine's call lock, or null when there is no
    // call. The copy belongs to the caller, so no thread can free it under the caller's feet.
    virtual std::unique_ptr<CallInfo> GetActiveCall() = 0;
    virtual void AddContact(const WString& id) = 0;
    virtual void RemoveContact(const WString& id) = 0;
    virtual void AcceptContact(const WString& id) = 0;
    virtual void RejectContact(const WString& id) = 0;
    virtual void SearchContact(const WString& text) = 0;
    virtual void ChangeStatus(int status) = 0;
    virtual void SendChat(int kind, const WString& to, const WString& text) = 0;
    virtual void CancelAll() = 0;
    virtual void DownloadAudioFile(int id, const WString& path) = 0;
    virtual void SetInactivity(bool inactive) = 0;
    virtual void ChangeServiceState(int state, int service, const WString& name, const WString& password) = 0;
    virtual void SetConnectionType(int type) = 0;
    virtual void NotifyPhoneNumberValidated(const WString& number) = 0;
    virtual void SubscribeMediaChannel(uint16_t channelId, uint8_t value, const WString& first,
                                       const WString& second) = 0;
    virtual void RequestMediaChannelMessage(uint16_t channelId, int value) = 0;
    // The engine takes the objects and leaves the caller's vector empty.
    virtual void SendMediaChannel(int channelId, std::vector<MediaChannelParameter*>& objects) = 0;
    virtual void SendClientNotification(uint16_t value, int kind, std::vector<MediaChannelParameter*>& objects) = 0;
    virtual TOutputDevice GetCurrentOutputDevice() = 0;
    virtual bool IsOutputDeviceAvailable(TOutputDevice devices) = 0;
    virtual bool IsBluetoothEnabled() = 0;
    [[nodiscard]] virtual bool SetCurrentOutputDevice(TOutputDevice device) = 0;
    virtual void EnableOutputDevice(uint16_t devices, bool enable) = 0;
    virtual void SetSpeakerphone(bool on) = 0;
    [[nodiscard]] virtual bool EnsureBluetoothState() = 0;
    virtual void SetVolume(int percent) = 0;
    virtual int GetVolume() = 0;
    virtual void SendTypingNotification(int kind, const WString& peer, int state) = 0;
    virtual void SetPrivacyValue(int value) = 0;
    virtual void SetGPSState(int state) = 0;
    virtual void SendGPSPosition(int a, int b, int c, int d) = 0;
    virtual void SendViewSize(std::pair<int, int> first, std::pair<int, int> second, int flag) = 0;
    virtual void StartFileTransfer(const FileTransferInfo& transfer) = 0;
    virtual void PauseFileTransfer(uint8_t transferId) = 0;
    virtual void ResumeFileTransfer(uint8_t transferId) = 0;
    virtual void CancelFileTransfer(uint8_t transferId) = 0;
    virtual void AcceptFileTransfer(const FileTransferInfo& transfer, bool accept) = 0;
};
