/*
 * Stands in for the main program wherever engine code needs somewhere to report. No handler stores
 * anything or calls back into the engine, so reports may come in any order and number, and nothing
 * carries over from one fuzz input to the next. Media channel records arrive as pointers the
 * handler owns and die inside the call. The parser target hands an instance out through its host,
 * while the file transfer target gives one to the manager directly.
 */
#pragma once
// An engine callback that drops every report, freeing the records it is handed, for the fuzz
// targets of the engine's parts.
#include "engine/messaging_engine.h"

class NullCallback : public IMessagingEngineCallback {
public:
    void OnRegistrationSucceeded(const WString&) override {}
    void OnRegistrationFailed(const WString&) override {}
    void OnLoggedIn() override {}
    void OnAuthenticationFailed() override {}
    void OnConnectionLost() override {}
    void OnServiceStatus(ServiceStatusInfo*) override {}
    void OnContactStatus(ContactStatusInfo*) override {}
    void OnSearchResult(SearchResultInfo*) override {}
    void OnSearchFinished() override {}
    void OnChatMessage(uint8_t, const WString&, const WString&) override {}
    void OnTypingNotification(uint8_t, const WString&, uint8_t) override {}
    void OnEngineError(int) override {}
    void OnAuthorizationRequest(const WString&) override {}
    void OnAuthorizationResult(int, const WString&) override {}
    void OnTextNotice(const WString&, const WString&) override {}
    void OnServiceStateResult(int, int, bool) override {}
    void OnCallStateChanged(CallInfo*) override {}
    void OnCancelAllCompleted() override {}
    void OnAudioFilesDownloadStarted() override {}
    void OnAudioFilesDownloaded() override {}
    void OnUpdateDownloadStarted() override {}
    void OnUpdateDownloaded(int, const WString&) override {}
    void OnMediaChannelSubscribeResult(uint16_t, int, const WString&) override {}
    // Ownership comes with the pointer, here and in the data, message and command handlers below:
    // without the delete each parsed record would leak, and the caller must not touch the record
    // after the call.
    void OnMediaChannelAdded(MediaChannelInfo* c) override { delete c; }
    void OnMediaChannelData(MediaChannelDataInfo* d) override { delete d; }
    void OnMediaChannelMessage(MediaChannelMessageInfo* m) override { delete m; }
    void OnMediaChannelNoMessage(uint16_t) override {}
    void OnMediaChannelCommand(MediaChannelClientCommandExecution* x) override { delete x; }
    void OnPrivacyValue(int, bool) override {}
    void OnAudioDeviceEvent(TOutputDevice, TOutputDevice) override {}
    void OnKeepAliveInterval(uint32_t) override {}
    void OnGPSTrackingStart(int) override {}
    void OnGPSTrackingStop() override {}
    void OnFileTransferStarted(const FileTransferInfo&) override {}
    void OnFileTransferProgress(uint8_t, uint8_t) override {}
    // The reference is not const, yet the record is left as it came, so the caller reads back its
    // own values. A reference brings no ownership, hence no delete.
    void OnFileTransferOffered(FileTransferInfo&) override {}
    void OnFileTransferCompleted(uint8_t) override {}
    void OnFileTransferCancelled(uint8_t, int) override {}
    void OnFileTransferPaused(uint8_t) override {}
    void OnFileTransferResumed(uint8_t) override {}
};
