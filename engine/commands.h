/*
 * Defines the messages that other threads hand to the engine's worker and the interface that
 * receives them. A command is built with its arguments, queued through its base type, and
 * dispatched by a virtual Execute that a shared template binds to one handler operation at compile
 * time. Macros generate the repeated shapes: no argument, one number, one text or one transfer id.
 * Two audio delegates at the end bypass the handler and call a device directly. Most arguments are
 * owned copies, but connection and device pointers are borrowed and must stay valid until the
 * command has run.
 */
#pragma once
// Commands and events for the engine's worker. Each carries its arguments by value and, when the
// worker runs it, calls exactly one operation of the command handler with itself. A command is made
// with new by the thread that queues it and deleted by the worker after it ran (or when it is
// dropped unrun).
#include <cstdint>
#include <string>
#include <vector>

#include "addon_model/parameters.h"
#include "engine/audio_device.h"
#include "engine/file_transfer_info.h"
#include "platform/base/types.h"

class ICommandHandler;
class CBaseSocketConnection;

class CCommand {
public:
    // Virtual because the queue deletes commands through this base type; the strings and add-on
    // objects in a derived command are freed only through it.
    virtual ~CCommand() = default;
    virtual void Execute(ICommandHandler* handler) = 0;
};

// The handler's signatures need these names before the structs can be defined, since each struct
// in turn names a handler operation in its base class.
struct CSendClientNotificationCommand;
struct CSendViewSizeCommand;
struct CFileTransferResumeCommand;
struct CFileTransferPauseCommand;
struct CFileTransferCancelCommand;
struct CFileTransferAcceptCommand;
struct CFileTransferStartCommand;
struct CSendChunkEvent;
struct CTypingNotificationEvent;
struct CGPSStateCommand;
struct CGPSPositionCommand;
struct CScheduledAction;
struct CEventFatalError;
struct CLoginFailedEvent;
struct CLoginSucceededEvent;
struct CRegistrationFailureEvent;
struct CRegistrationSuccessEvent;
struct CEventDataReceivingError;
struct CEventDataReceived;
struct CSetPrivacyValueCommand;
struct CSendMediaChannelCommand;
struct CRequestMediaChannelMessageCommand;
struct CMediaChannelSubscribeCommand;
struct CPhoneNumberValidatedCommand;
struct CSendChatCommand;
struct CServiceStateChangeCommand;
struct CRemoveContactCommand;
struct CAddContactCommand;
struct CSearchContactCommand;
struct CDownloadAudioFileCommand;
struct CSetConnectionTypeCommand;
struct CCancelAllCommand;
struct CRejectContactCommand;
struct CAcceptContactCommand;
struct CStatusChangeCommand;
struct CHangupCommand;
struct CAnswerCommand;
struct CDialCommand;
struct CInactivityCommand;
struct CDisconnectCommand;
struct CConnectCommand;
struct CRegisterCommand;

// The worker's side of every command; implemented by the protocol object.
class ICommandHandler {
public:
    // The pointer passed to any of these operations is valid only during the call, because the
    // queue deletes the command as soon as Execute returns. An implementation must copy or move
    // out what it wants to keep and must not delete the command.
    virtual void OnSendClientNotification(CSendClientNotificationCommand* command) = 0;
    virtual void OnSendViewSize(CSendViewSizeCommand* command) = 0;
    virtual void OnFileTransferResume(CFileTransferResumeCommand* command) = 0;
    virtual void OnFileTransferPause(CFileTransferPauseCommand* command) = 0;
    virtual void OnFileTransferCancel(CFileTransferCancelCommand* command) = 0;
    virtual void OnFileTransferAccept(CFileTransferAcceptCommand* command) = 0;
    virtual void OnFileTransferStart(CFileTransferStartCommand* command) = 0;
    virtual void OnSendChunk(CSendChunkEvent* event) = 0;
    virtual void OnTypingNotificationEvent(CTypingNotificationEvent* event) = 0;
    virtual void OnGPSState(CGPSStateCommand* command) = 0;
    virtual void OnGPSPosition(CGPSPositionCommand* command) = 0;
    virtual void OnScheduledAction(CScheduledAction* event) = 0;
    virtual void OnFatalError(CEventFatalError* event) = 0;
    virtual void OnLoginFailed(CLoginFailedEvent* event) = 0;
    virtual void OnLoginSucceeded(CLoginSucceededEvent* event) = 0;
    virtual void OnRegistrationFailure(CRegistrationFailureEvent* event) = 0;
    virtual void OnRegistrationSuccess(CRegistrationSuccessEvent* event) = 0;
    virtual void OnDataReceivingError(CEventDataReceivingError* event) = 0;
    virtual void OnDataReceived(CEventDataReceived* event) = 0;
    virtual void OnSetPrivacyValue(CSetPrivacyValueCommand* command) = 0;
    virtual void OnSendMediaChannel(CSendMediaChannelCommand* command) = 0;
    virtual void OnRequestMediaChannelMessage(CRequestMediaChannelMessageCommand* command) = 0;
    virtual void OnMediaChannelSubscribe(CMediaChannelSubscribeCommand* command) = 0;
    virtual void OnPhoneNumberValidated(CPhoneNumberValidatedCommand* command) = 0;
    virtual void OnSendChat(CSendChatCommand* command) = 0;
    virtual void OnServiceStateChange(CServiceStateChangeCommand* command) = 0;
    virtual void OnRemoveContact(CRemoveContactCommand* command) = 0;
    virtual void OnAddContact(CAddContactCommand* command) = 0;
    virtual void OnSearchContact(CSearchContactCommand* command) = 0;
    virtual void OnDownloadAudioFile(CDownloadAudioFileCommand* command) = 0;
    virtual void OnSetConnectionType(CSetConnectionTypeCommand* command) = 0;
    virtual void OnCancelAll(CCancelAllCommand* command) = 0;
    virtual void OnRejectContact(CRejectContactCommand* command) = 0;
    virtual void OnAcceptContact(CAcceptContactCommand* command) = 0;
    virtual void OnStatusChange(CStatusChangeCommand* command) = 0;
    virtual void OnHangup(CHangupCommand* command) = 0;
    virtual void OnAnswer(CAnswerCommand* command) = 0;
    virtual void OnDial(CDialCommand* command) = 0;
    virtual void OnInactivity(CInactivityCommand* command) = 0;
    virtual void OnDisconnect(CDisconnectCommand* command) = 0;
    virtual void OnConnect(CConnectCommand* command) = 0;
    virtual void OnRegister(CRegisterCommand* command) = 0;

protected:
    // Protected and not virtual, so a handler cannot be deleted through this interface; commands
    // and the queue merely borrow it.
    ~ICommandHandler() = default;
};

// A command whose Execute calls one handler operation with the command itself.
template <typename Self, auto Handler>
struct THandlerCommand : CCommand {
    // The cast is valid only when Self is the struct that derives from this template, which the
    // macro below ensures by using one name for both. An operation that takes a different command
    // type does not compile.
    void Execute(ICommandHandler* handler) override { (handler->*Handler)(static_cast<Self*>(this)); }
};

// Leaves the body to the user of the macro. For example, CHangupCommand with OnHangup becomes a
// struct deriving from THandlerCommand<CHangupCommand, &ICommandHandler::OnHangup>, followed by
// whatever braces come next.
#define VELMO_COMMAND(Name, Handler) struct Name : THandlerCommand<Name, &ICommandHandler::Handler>

// Commands without arguments.
VELMO_COMMAND(CDisconnectCommand, OnDisconnect){};
VELMO_COMMAND(CAnswerCommand, OnAnswer){};
VELMO_COMMAND(CHangupCommand, OnHangup){};
// Being queued like the others, this one runs only after the commands pushed before it; it does
// not by itself empty the queue.
VELMO_COMMAND(CCancelAllCommand, OnCancelAll){};
VELMO_COMMAND(CScheduledAction, OnScheduledAction) {
    // There is no constructor for it, so the code that creates the event assigns it before the
    // push; otherwise it stays 0.
    uint32_t generation = 0;  // the start of the protocol timer that fired; an older one is stale
};

// Commands with one signed 32-bit value.
#define VELMO_VALUE_COMMAND(Name, Handler)     \
    VELMO_COMMAND(Name, Handler) {             \
        explicit Name(int32_t v) : value(v) {} \
        int32_t value;                         \
    }
// The value macros end without a semicolon, so each use supplies it. The constructor is explicit
// and the value has no default, so a command cannot be made without one.
VELMO_VALUE_COMMAND(CStatusChangeCommand, OnStatusChange);
VELMO_VALUE_COMMAND(CSetConnectionTypeCommand, OnSetConnectionType);
VELMO_VALUE_COMMAND(CSetPrivacyValueCommand, OnSetPrivacyValue);
VELMO_VALUE_COMMAND(CGPSStateCommand, OnGPSState);

// Commands with one wide string.
#define VELMO_TEXT_COMMAND(Name, Handler)                \
    VELMO_COMMAND(Name, Handler) {                       \
        explicit Name(WString t) : text(std::move(t)) {} \
        WString text;                                    \
    }
// The text is taken by value and moved in, so the command owns it and the pushing thread may
// change or free its own string right after.
VELMO_TEXT_COMMAND(CAddContactCommand, OnAddContact);
VELMO_TEXT_COMMAND(CRemoveContactCommand, OnRemoveContact);
VELMO_TEXT_COMMAND(CAcceptContactCommand, OnAcceptContact);
VELMO_TEXT_COMMAND(CRejectContactCommand, OnRejectContact);
VELMO_TEXT_COMMAND(CSearchContactCommand, OnSearchContact);
VELMO_TEXT_COMMAND(CPhoneNumberValidatedCommand, OnPhoneNumberValidated);

// Transfer commands and events with one transfer id.
#define VELMO_TRANSFER_COMMAND(Name, Handler)         \
    VELMO_COMMAND(Name, Handler) {                    \
        explicit Name(uint8_t id) : transferId(id) {} \
        uint8_t transferId;                           \
    }
// The id is 8 bits wide, so a wider number passed here keeps only its low byte: 257 would address
// transfer 1.
VELMO_TRANSFER_COMMAND(CFileTransferCancelCommand, OnFileTransferCancel);
VELMO_TRANSFER_COMMAND(CFileTransferPauseCommand, OnFileTransferPause);
VELMO_TRANSFER_COMMAND(CFileTransferResumeCommand, OnFileTransferResume);
// Names the transfer but carries no file data, so the handler has to find the transfer's state by
// its id when the event runs.
VELMO_TRANSFER_COMMAND(CSendChunkEvent, OnSendChunk);

VELMO_COMMAND(CRegisterCommand, OnRegister) {
    // Four of the five arguments are wide strings, so swapping two of them still compiles; the
    // order is user id, nick, password, kind, email.
    CRegisterCommand(WString u, WString n, WString p, int32_t k, WString e)
        : userId(std::move(u)), nick(std::move(n)), password(std::move(p)), kind(k), email(std::move(e)) {}
    WString userId;
    WString nick;
    WString password;
    int32_t kind;
    WString email;
};

VELMO_COMMAND(CConnectCommand, OnConnect) {
    // Same leading order as the registration command, without the kind and the email.
    CConnectCommand(WString u, WString n, WString p)
        : userId(std::move(u)), nick(std::move(n)), password(std::move(p)) {}
    WString userId;
    WString nick;
    WString password;
};

VELMO_COMMAND(CInactivityCommand, OnInactivity) {
    explicit CInactivityCommand(uint8_t on) : inactive(on) {}
    // Kept as the byte that was passed, not reduced to 0 or 1.
    uint8_t inactive;
};

VELMO_COMMAND(CDialCommand, OnDial) {
    // The type comes before the number here, and both are stored unchecked; the handler has to
    // deal with an unexpected type or an empty number.
    CDialCommand(int32_t type, WString n) : callType(type), number(std::move(n)) {}
    int32_t callType;
    WString number;
};

VELMO_COMMAND(CDownloadAudioFileCommand, OnDownloadAudioFile) {
    // The path is an owned copy, so it is still valid if the download is handled long after the
    // request was queued.
    CDownloadAudioFileCommand(int32_t id, WString p) : fileId(id), path(std::move(p)) {}
    int32_t fileId;
    WString path;
};

// Note the order: the service first, then the state (the engine operation takes the state first).
VELMO_COMMAND(CServiceStateChangeCommand, OnServiceStateChange) {
    // Both leading arguments are plain 32-bit numbers, so the compiler does not notice when they
    // are passed the wrong way round.
    CServiceStateChangeCommand(int32_t svc, int32_t st, WString n, WString p)
        : service(svc), state(st), name(std::move(n)), password(std::move(p)) {}
    int32_t service;
    int32_t state;
    WString name;
    WString password;
};

VELMO_COMMAND(CSendChatCommand, OnSendChat) {
    // The recipient comes before the text; both are wide strings, so a swap would compile.
    CSendChatCommand(int32_t k, WString to, WString t) : kind(k), recipient(std::move(to)), text(std::move(t)) {}
    int32_t kind;
    WString recipient;
    WString text;
};

VELMO_COMMAND(CTypingNotificationEvent, OnTypingNotificationEvent) {
    // The two numbers stand on either side of the peer, kind first and state last.
    CTypingNotificationEvent(int32_t k, WString p, int32_t s) : kind(k), peer(std::move(p)), state(s) {}
    int32_t kind;
    WString peer;
    int32_t state;
};

VELMO_COMMAND(CMediaChannelSubscribeCommand, OnMediaChannelSubscribe) {
    // Channel 0x1234 with value 5 is packed as 0x00051234. The value is only 8 bits wide, so the
    // top byte of the packed word is always zero.
    CMediaChannelSubscribeCommand(uint16_t channelId, uint8_t value, WString f, WString s)
        : packed(channelId | (static_cast<uint32_t>(value) << 16)), first(std::move(f)), second(std::move(s)) {}
    // The mask drops the value: 0x00051234 gives back 0x1234.
    uint16_t ChannelId() const { return static_cast<uint16_t>(packed & 0xFFFF); }
    // The shift drops the channel: 0x00051234 gives back 5. No mask is needed, as the cast keeps
    // the low byte.
    uint8_t Value() const { return static_cast<uint8_t>(packed >> 16); }
    // Code that writes this field directly must keep the same layout, because both accessors
    // depend on it.
    uint32_t packed;  // channel id in the low 16 bits, the value above
    WString first;
    WString second;
};

VELMO_COMMAND(CRequestMediaChannelMessageCommand, OnRequestMediaChannelMessage) {
    CRequestMediaChannelMessageCommand(uint16_t channel, int32_t v) : channelId(channel), value(v) {}
    // Stored in 32 bits but filled from a 16-bit argument, so after construction it lies between 0
    // and 65535.
    uint32_t channelId;
    int32_t value;
};

// Owns the add-on objects until the handler takes them; objects still held are freed with the command.
struct CAddonObjectsHolder {
    // The swap leaves the caller's vector empty, so each object has one owner from here on and the
    // caller must not free them. It needs no allocation and copies no object.
    explicit CAddonObjectsHolder(std::vector<MediaChannelParameter*>& from) { objects.swap(from); }
    // A copy would hold the same pointers and delete them a second time. This also makes every
    // command with such a holder impossible to copy.
    CAddonObjectsHolder(const CAddonObjectsHolder&) = delete;
    CAddonObjectsHolder& operator=(const CAddonObjectsHolder&) = delete;
    ~CAddonObjectsHolder();
    // To take the objects, the handler must also remove them from this vector, for example by
    // swapping it out; a pointer merely copied from it dangles once the command is deleted.
    std::vector<MediaChannelParameter*> objects;
};

VELMO_COMMAND(CSendMediaChannelCommand, OnSendMediaChannel) {
    // Empties the caller's vector even if the command is later dropped unrun, in which case the
    // objects are freed with it.
    CSendMediaChannelCommand(int32_t v, std::vector<MediaChannelParameter*> & from) : value(v), holder(from) {}
    int32_t value;
    CAddonObjectsHolder holder;
};

VELMO_COMMAND(CSendClientNotificationCommand, OnSendClientNotification) {
    // Takes over the add-on objects in the same way as the media channel command above.
    CSendClientNotificationCommand(uint16_t f, int32_t k, std::vector<MediaChannelParameter*> & from)
        : first(f), kind(k), holder(from) {}
    uint16_t first;
    int32_t kind;
    CAddonObjectsHolder holder;
};

VELMO_COMMAND(CGPSPositionCommand, OnGPSPosition) {
    CGPSPositionCommand(int32_t a, int32_t b, int32_t c, int32_t d) : values{a, b, c, d} {}
    // Kept in argument order, so values[0] is the first argument and values[3] the last.
    int32_t values[4];
};

VELMO_COMMAND(CSendViewSizeCommand, OnSendViewSize) {
    // The first four arguments form two pairs: 1, 2, 3, 4, 5 gives first {1, 2}, second {3, 4} and
    // flag 5.
    CSendViewSizeCommand(int32_t a, int32_t b, int32_t c, int32_t d, int32_t f) : first{a, b}, second{c, d}, flag(f) {}
    int32_t first[2];
    int32_t second[2];
    int32_t flag;
};

VELMO_COMMAND(CFileTransferStartCommand, OnFileTransferStart) {
    // Copies the whole description, so later changes to the caller's struct do not reach the
    // worker.
    explicit CFileTransferStartCommand(const FileTransferInfo& t) : transfer(t) {}
    FileTransferInfo transfer;
};

VELMO_COMMAND(CFileTransferAcceptCommand, OnFileTransferAccept) {
    CFileTransferAcceptCommand(const FileTransferInfo& t, int32_t a) : transfer(t), accept(a) {}
    FileTransferInfo transfer;
    // A number rather than a bool; a caller that passes true stores 1.
    int32_t accept;
};

VELMO_COMMAND(CEventDataReceived, OnDataReceived) {
    // The connection is borrowed: the event does not free it, so it has to stay alive until the
    // worker has handled or dropped the event.
    explicit CEventDataReceived(CBaseSocketConnection * c) : connection(c) {}
    CBaseSocketConnection* connection;
};

VELMO_COMMAND(CEventDataReceivingError, OnDataReceivingError) {
    // The same lifetime rule applies as for received data. The event carries no error code, only
    // the connection on which receiving failed.
    explicit CEventDataReceivingError(CBaseSocketConnection * c) : connection(c) {}
    CBaseSocketConnection* connection;
};

VELMO_COMMAND(CEventFatalError, OnFatalError) {
    explicit CEventFatalError(int32_t c) : code(c) {}
    int32_t code;
};

VELMO_COMMAND(CRegistrationSuccessEvent, OnRegistrationSuccess) {
    explicit CRegistrationSuccessEvent(WString n) : nickname(std::move(n)) {}
    WString nickname;
};

VELMO_COMMAND(CRegistrationFailureEvent, OnRegistrationFailure) {
    CRegistrationFailureEvent(int32_t c, WString t) : code(c), text(std::move(t)) {}
    int32_t code;
    WString text;
};

VELMO_COMMAND(CLoginSucceededEvent, OnLoginSucceeded) {
    // The host is a narrow string, unlike the wide text in the other commands, so it cannot be
    // passed on as a WString without conversion.
    CLoginSucceededEvent(std::string h, int32_t p) : host(std::move(h)), port(p) {}
    std::string host;
    int32_t port;
};

VELMO_COMMAND(CLoginFailedEvent, OnLoginFailed) {
    explicit CLoginFailedEvent(int32_t c) : code(c) {}
    int32_t code;
};

#undef VELMO_TRANSFER_COMMAND
#undef VELMO_TEXT_COMMAND
#undef VELMO_VALUE_COMMAND
#undef VELMO_COMMAND

// Audio-route requests run on the worker but go straight to the audio device.
class CSetCurrentOutputDeviceDelegate : public CCommand {
public:
    // The device is borrowed and must outlive the queued request. It may be null, which turns the
    // request into a no-op.
    CSetCurrentOutputDeviceDelegate(IAudioDevice* device, TOutputDevice route) : device_(device), route_(route) {}
    // Ignores the handler, yet still goes through the queue, so the route changes in order with
    // the commands around it and on the worker thread.
    void Execute(ICommandHandler*) override {
        if (device_) (void)device_->SetCurrentOutputDevice(route_);  // a route the device refuses leaves the one in use
    }

private:
    IAudioDevice* device_;
    TOutputDevice route_;
};

class CEnsureBluetoothStateDelegate : public CCommand {
public:
    explicit CEnsureBluetoothStateDelegate(IAudioDevice* device) : device_(device) {}
    // A null device makes this do nothing, and the result is dropped, so whoever queued the
    // request is not told how it ended.
    void Execute(ICommandHandler*) override {
        if (device_) (void)device_->EnsureBluetoothState();  // without the headset the call stays on the device
    }

private:
    IAudioDevice* device_;
};
