/*
 * Turns engine callbacks into lines of text: each override formats its arguments and passes the
 * line to Add, which appends it under the lock. Text is converted to UTF-8 and numbers and flags
 * are written in decimal, so tests can compare whole lines exactly, and any change of wording or
 * separator here breaks those comparisons. The media channel handlers that receive a pointer also
 * delete it.
 */
#pragma once
// An engine callback that writes every call it gets as one line of text, for comparing call sequences.
#include <mutex>
#include <string>
#include <vector>

#include "engine/messaging_engine.h"

namespace engine_test {

// Converts the engine's UTF-16 text to UTF-8 for the recorded lines.
std::string Narrow(const WString& text);

// Can be extended: a subclass that overrides a handler must call the base version if the line is
// still to be recorded.
class RecordingCallback : public IMessagingEngineCallback {
public:
    // The list only grows between calls of Clear, so a caller may keep an index and handle just
    // the lines added since, as the session peer does.
    std::vector<std::string> Calls();
    // Any index a caller kept into an earlier list is void after this.
    void Clear();
    // Counts all recorded lines, whatever their text.
    size_t Count();
    // Adds a line of the test's own (for calls that other fakes see).
    void Add(std::string call);

    void OnRegistrationSucceeded(const WString& nickname) override { Add("RegistrationSucceeded " + Narrow(nickname)); }
    void OnRegistrationFailed(const WString& text) override { Add("RegistrationFailed " + Narrow(text)); }
    void OnLoggedIn() override { Add("LoggedIn"); }
    void OnAuthenticationFailed() override { Add("AuthenticationFailed"); }
    void OnConnectionLost() override { Add("ConnectionLost"); }
    // The enabled value is written as a number, so a service "chat" with id 3 and enabled 1 gives
    // "ServiceStatus chat 3 1".
    void OnServiceStatus(ServiceStatusInfo* s) override {
        Add("ServiceStatus " + Narrow(s->name) + " " + std::to_string(s->serviceId) + " " + std::to_string(s->enabled));
    }
    void OnContactStatus(ContactStatusInfo* s) override {
        // Fields are split by "|" rather than spaces, because a display name may itself contain
        // spaces.
        Add("ContactStatus " + Narrow(s->displayName) + "|" + Narrow(s->id) + "|" + std::to_string(s->kind) + "|" +
            std::to_string(s->network) + "|" + std::to_string(s->status) + "|" + std::to_string(s->reserved));
    }
    void OnSearchResult(SearchResultInfo* r) override {
        // The id comes before the name here, the reverse of ContactStatus.
        Add("SearchResult " + std::to_string(r->kind) + " " + Narrow(r->id) + "|" + Narrow(r->name));
    }
    void OnSearchFinished() override { Add("SearchFinished"); }
    // std::to_string widens the uint8_t to int, so kind 1 is written as the digit 1 and not as a
    // raw character: kind 1 from "bob" with text "hi" gives "Chat 1 bob|hi".
    void OnChatMessage(uint8_t kind, const WString& sender, const WString& text) override {
        Add("Chat " + std::to_string(kind) + " " + Narrow(sender) + "|" + Narrow(text));
    }
    void OnTypingNotification(uint8_t kind, const WString& peer, uint8_t state) override {
        Add("Typing " + std::to_string(kind) + " " + Narrow(peer) + " " + std::to_string(state));
    }
    void OnEngineError(int code) override { Add("EngineError " + std::to_string(code)); }
    void OnAuthorizationRequest(const WString& id) override { Add("AuthorizationRequest " + Narrow(id)); }
    // The result comes before the id: 0 for id "42" gives "AuthorizationResult 0 42".
    void OnAuthorizationResult(int denied, const WString& id) override {
        Add("AuthorizationResult " + std::to_string(denied) + " " + Narrow(id));
    }
    void OnTextNotice(const WString& a, const WString& b) override { Add("TextNotice " + Narrow(a) + "|" + Narrow(b)); }
    // The bool is written as 1 or 0, not as a word.
    void OnServiceStateResult(int kind, int service, bool ok) override {
        Add("ServiceStateResult " + std::to_string(kind) + " " + std::to_string(service) + " " + std::to_string(ok));
    }
    // Reads the call record without freeing it, as the service, contact and search handlers do
    // with theirs.
    void OnCallStateChanged(CallInfo* c) override {
        Add("CallState " + std::to_string(c->callType) + " " + Narrow(c->peer) + " " + std::to_string(c->state));
    }
    void OnCancelAllCompleted() override { Add("CancelAllCompleted"); }
    void OnAudioFilesDownloadStarted() override { Add("AudioFilesDownloadStarted"); }
    void OnAudioFilesDownloaded() override { Add("AudioFilesDownloaded"); }
    void OnUpdateDownloadStarted() override { Add("UpdateDownloadStarted"); }
    void OnUpdateDownloaded(int result, const WString& path) override {
        Add("UpdateDownloaded " + std::to_string(result) + " " + Narrow(path));
    }
    // The text goes last, so spaces in it cannot be confused with the fields before it.
    void OnMediaChannelSubscribeResult(uint16_t id, int result, const WString& text) override {
        Add("SubscribeResult " + std::to_string(id) + " " + std::to_string(result) + " " + Narrow(text));
    }
    // This handler owns the object it is given: the line is built first, as it reads the channel
    // id, and then the object is freed. Callers must pass one made with new and not use it
    // afterwards.
    void OnMediaChannelAdded(MediaChannelInfo* c) override {
        Add("ChannelAdded " + std::to_string(c->channelId));
        delete c;
    }
    // Records just the channel id, not the data, and frees the object.
    void OnMediaChannelData(MediaChannelDataInfo* d) override {
        Add("ChannelData " + std::to_string(d->channelId));
        delete d;
    }
    // Frees the message after its channel id has been recorded.
    void OnMediaChannelMessage(MediaChannelMessageInfo* m) override {
        Add("ChannelMessage " + std::to_string(m->channelId));
        delete m;
    }
    void OnMediaChannelNoMessage(uint16_t id) override { Add("ChannelNoMessage " + std::to_string(id)); }
    // Frees the command after its channel id has been recorded.
    void OnMediaChannelCommand(MediaChannelClientCommandExecution* x) override {
        Add("ChannelCommand " + std::to_string(x->channelId));
        delete x;
    }
    void OnPrivacyValue(int index, bool set) override {
        Add("Privacy " + std::to_string(index) + " " + std::to_string(set));
    }
    void OnAudioDeviceEvent(TOutputDevice a, TOutputDevice b) override {
        Add("AudioDevice " + std::to_string(a) + " " + std::to_string(b));
    }
    void OnKeepAliveInterval(uint32_t ms) override { Add("KeepAlive " + std::to_string(ms)); }
    void OnGPSTrackingStart(int period) override { Add("GPSStart " + std::to_string(period)); }
    void OnGPSTrackingStop() override { Add("GPSStop"); }
    // Only the id is recorded, so tests cannot see the path, name or peer of the transfer in this
    // line.
    void OnFileTransferStarted(const FileTransferInfo& t) override {
        Add("TransferStarted " + std::to_string(t.transferId));
    }
    void OnFileTransferProgress(uint8_t id, uint8_t percent) override {
        Add("TransferProgress " + std::to_string(id) + " " + std::to_string(percent));
    }
    // PeerCallback stores the offer before it calls this, so whoever sees the line can already
    // take the offer.
    void OnFileTransferOffered(FileTransferInfo& t) override { Add("TransferOffered " + std::to_string(t.transferId)); }
    void OnFileTransferCompleted(uint8_t id) override { Add("TransferCompleted " + std::to_string(id)); }
    void OnFileTransferCancelled(uint8_t id, int reason) override {
        Add("TransferCancelled " + std::to_string(id) + " " + std::to_string(reason));
    }
    void OnFileTransferPaused(uint8_t id) override { Add("TransferPaused " + std::to_string(id)); }
    void OnFileTransferResumed(uint8_t id) override { Add("TransferResumed " + std::to_string(id)); }

private:
    // Guards calls_; it is not held while a line is being formatted, only while the list is
    // touched.
    std::mutex lock_;
    std::vector<std::string> calls_;
};

}  // namespace engine_test
