/*
 * Turns calls on the engine into work for the protocol object, by one of two routes. Most
 * operations pack their arguments into a command on the heap and push it to protocol_, so they
 * return before the work is done. Questions about the current call go straight to protocol_, and
 * most audio operations go straight to the device pointer that Initialize stores. While that
 * pointer is null, the direct audio operations give a fixed answer or do nothing.
 */
#include "engine/messaging_engine_impl.h"

#include <new>

// The arguments are passed on as references, so a Command class has to copy whatever it needs
// later: the caller's strings may be gone by the time the worker runs it.
template <typename Command, typename... Args>
void CMessagingEngine::Queue(Args&&... args) {
    // When memory is short this form of new yields null instead of throwing, and the Command
    // constructor does not run.
    protocol_.Push(new (std::nothrow) Command(std::forward<Args>(args)...));
}

CMessagingEngine::CMessagingEngine(IMessagingEngineCallback* callback) : protocol_(callback) {}

CMessagingEngine::~CMessagingEngine() = default;

int CMessagingEngine::Initialize(const MessagingEngineParams& params) {
    int result = protocol_.Initialize(params);
    // The device is asked for only after the protocol's own initialization, and after a failed one
    // too; result carries the protocol's code through unchanged.
    audioDevice_ = protocol_.GetAudioDevice();
    return result;
}

void CMessagingEngine::Shutdown() { protocol_.Shutdown(); }

void CMessagingEngine::Register(int kind, const WString& userId, const WString& nick, const WString& password,
                                const WString& email) {
    // The command takes kind fourth, after the password, while this method takes it first.
    Queue<CRegisterCommand>(userId, nick, password, kind, email);
}

void CMessagingEngine::Connect(const WString& userId, const WString& nick, const WString& password) {
    Queue<CConnectCommand>(userId, nick, password);
}

void CMessagingEngine::Disconnect() { Queue<CDisconnectCommand>(); }
void CMessagingEngine::Answer() { Queue<CAnswerCommand>(); }
void CMessagingEngine::Dial(int callType, const WString& number) { Queue<CDialCommand>(callType, number); }
void CMessagingEngine::Hangup() { Queue<CHangupCommand>(); }
bool CMessagingEngine::HasActiveCall() { return protocol_.HasActiveCall(); }
std::unique_ptr<CallInfo> CMessagingEngine::GetActiveCall() { return protocol_.CopyActiveCall(); }
void CMessagingEngine::AddContact(const WString& id) { Queue<CAddContactCommand>(id); }
void CMessagingEngine::RemoveContact(const WString& id) { Queue<CRemoveContactCommand>(id); }
void CMessagingEngine::AcceptContact(const WString& id) { Queue<CAcceptContactCommand>(id); }
void CMessagingEngine::RejectContact(const WString& id) { Queue<CRejectContactCommand>(id); }
void CMessagingEngine::SearchContact(const WString& text) { Queue<CSearchContactCommand>(text); }
void CMessagingEngine::ChangeStatus(int status) { Queue<CStatusChangeCommand>(status); }
void CMessagingEngine::SendChat(int kind, const WString& to, const WString& text) {
    Queue<CSendChatCommand>(kind, to, text);
}
void CMessagingEngine::CancelAll() { Queue<CCancelAllCommand>(); }
void CMessagingEngine::DownloadAudioFile(int id, const WString& path) { Queue<CDownloadAudioFileCommand>(id, path); }
// The flag travels as a byte: true becomes 1 and false becomes 0.
void CMessagingEngine::SetInactivity(bool inactive) { Queue<CInactivityCommand>(static_cast<uint8_t>(inactive)); }

void CMessagingEngine::ChangeServiceState(int state, int service, const WString& name, const WString& password) {
    // Service and state change places here: state 1 for service 3 builds the command with 3, 1.
    // Both are ints, so the compiler would not notice a mix-up.
    Queue<CServiceStateChangeCommand>(service, state, name, password);
}

void CMessagingEngine::SetConnectionType(int type) { Queue<CSetConnectionTypeCommand>(type); }
void CMessagingEngine::NotifyPhoneNumberValidated(const WString& number) {
    Queue<CPhoneNumberValidatedCommand>(number);
}

void CMessagingEngine::SubscribeMediaChannel(uint16_t channelId, uint8_t value, const WString& first,
                                             const WString& second) {
    Queue<CMediaChannelSubscribeCommand>(channelId, value, first, second);
}

void CMessagingEngine::RequestMediaChannelMessage(uint16_t channelId, int value) {
    Queue<CRequestMediaChannelMessageCommand>(channelId, value);
}

void CMessagingEngine::SendMediaChannel(int channelId, std::vector<MediaChannelParameter*>& objects) {
    // The vector goes in by non-const reference, so that the command can take the pointers out of
    // the caller's own vector.
    auto* command = new (std::nothrow) CSendMediaChannelCommand(channelId, objects);
    protocol_.Push(command);
}

void CMessagingEngine::SendClientNotification(uint16_t value, int kind, std::vector<MediaChannelParameter*>& objects) {
    auto* command = new (std::nothrow) CSendClientNotificationCommand(value, kind, objects);
    protocol_.Push(command);
}

TOutputDevice CMessagingEngine::GetCurrentOutputDevice() {
    return audioDevice_ ? audioDevice_->GetCurrentOutputDevice() : OUTPUT_LOUDSPEAKER;
}

bool CMessagingEngine::IsOutputDeviceAvailable(TOutputDevice devices) {
    // The argument is a bit mask and one shared bit is enough: available 0110 and asked 0011 share
    // 0010, so the answer is true. An empty mask gives false.
    return audioDevice_ && (audioDevice_->GetAvailableOutputDevices() & devices) != 0;
}

bool CMessagingEngine::IsBluetoothEnabled() {
    // Looks at the enabled set, not the available one, so the answer can differ from
    // IsOutputDeviceAvailable for the same device.
    return audioDevice_ && (audioDevice_->GetEnabledOutputDevices() & OUTPUT_BLUETOOTH) != 0;
}

bool CMessagingEngine::SetCurrentOutputDevice(TOutputDevice device) {
    // The device pointer is read now, on the caller's thread, and travels inside the command. The
    // result says nothing about whether the route has changed.
    Queue<CSetCurrentOutputDeviceDelegate>(audioDevice_, device);
    return true;
}

void CMessagingEngine::EnableOutputDevice(uint16_t devices, bool enable) {
    if (audioDevice_) audioDevice_->EnableOutputDevice(devices, enable);
}

void CMessagingEngine::SetSpeakerphone(bool on) {
    if (audioDevice_) audioDevice_->SetSpeakerphone(on);
}

bool CMessagingEngine::EnsureBluetoothState() {
    Queue<CEnsureBluetoothStateDelegate>(audioDevice_);
    return true;
}

void CMessagingEngine::SetVolume(int percent) {
    if (audioDevice_) audioDevice_->SetVolume(percent);
}

// Without a device the volume reads as 0, the same value as a device reporting 0.
int CMessagingEngine::GetVolume() { return audioDevice_ ? audioDevice_->GetVolume() : 0; }

void CMessagingEngine::SendTypingNotification(int kind, const WString& peer, int state) {
    Queue<CTypingNotificationEvent>(kind, peer, state);
}

void CMessagingEngine::SetPrivacyValue(int value) { Queue<CSetPrivacyValueCommand>(value); }
void CMessagingEngine::SetGPSState(int state) { Queue<CGPSStateCommand>(state); }
void CMessagingEngine::SendGPSPosition(int a, int b, int c, int d) { Queue<CGPSPositionCommand>(a, b, c, d); }

void CMessagingEngine::SendViewSize(std::pair<int, int> first, std::pair<int, int> second, int flag) {
    // The pairs are flattened in order: (320, 480), (640, 960) and flag 1 become 320, 480, 640,
    // 960, 1.
    Queue<CSendViewSizeCommand>(first.first, first.second, second.first, second.second, flag);
}

void CMessagingEngine::StartFileTransfer(const FileTransferInfo& transfer) {
    Queue<CFileTransferStartCommand>(transfer);
}
void CMessagingEngine::PauseFileTransfer(uint8_t transferId) { Queue<CFileTransferPauseCommand>(transferId); }
void CMessagingEngine::ResumeFileTransfer(uint8_t transferId) { Queue<CFileTransferResumeCommand>(transferId); }
void CMessagingEngine::CancelFileTransfer(uint8_t transferId) { Queue<CFileTransferCancelCommand>(transferId); }
void CMessagingEngine::AcceptFileTransfer(const FileTransferInfo& transfer, bool accept) {
    // One command serves both answers: 1 accepts the offer and 0 declines it.
    Queue<CFileTransferAcceptCommand>(transfer, static_cast<int32_t>(accept));
}

IMessagingEngine* NewMessagingEngine(IMessagingEngineCallback* callback) {
    // Null when memory is short; otherwise the caller owns the engine and must still initialize
    // it.
    return new (std::nothrow) CMessagingEngine(callback);
}
