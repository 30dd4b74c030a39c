#pragma once
// What the server message parser hands to the protocol object. The protocol implements it; the
// parser runs on the worker thread only, and so do these calls.
#include <cstdint>

#include "engine/messaging_engine.h"
#include "engine/wispr_info.h"

class IMessageParserHost {
public:
    virtual IMessagingEngineCallback* GetCallback() = 0;
    virtual IWISPrInfo* GetHotspotProviders() = 0;
    // The TCP session is in state 2 (secure session established).
    virtual bool IsSessionEstablished() = 0;

    // Opens a secure envelope in place: true with the plain contents and their length; false leaves
    // the bytes as received.
    [[nodiscard]] virtual bool OpenEnvelope(uint8_t* data, uint32_t& length) = 0;

    // Session life cycle.
    virtual void OnSessionReady() = 0;
    virtual void OnKeepAliveReply() = 0;
    virtual void OnPingReply() = 0;

    // Chat: sends the acknowledgement 'X' with these bytes; a failed send schedules a reconnect.
    [[nodiscard]] virtual bool SendChatAck(const uint8_t* data, uint32_t length) = 0;

    // Calls.
    virtual void OnIncomingCall(int callType, const WString& caller) = 0;
    virtual void OnCallStatus(uint8_t session, uint8_t status, uint8_t mediaKind, uint8_t callType, const WString& peer,
                              uint32_t ip, uint16_t port) = 0;

    // Contacts and services.
    virtual void OnAuthorizationRequest(const WString& contactId, const WString& requestId) = 0;
    virtual bool IsSearchPending() = 0;
    virtual void OnSearchEnded() = 0;
    virtual void OnServiceStateResult(uint8_t serviceType, uint8_t resultKind, bool success) = 0;

    // Downloads. MarkAudioDownloadStarted sets the flag and tells whether it was clear.
    virtual bool MarkAudioDownloadStarted() = 0;
    virtual void OnAudioFile(int fileId, const uint8_t* data, uint32_t length) = 0;
    virtual void OnUpdatePackage(const uint8_t* data, uint32_t length) = 0;

    // Hotspot providers: the logos of a new or changed provider, and a withdrawn provider.
    virtual void StoreHotspotProviderLogo(const TWISPrProvider& provider, const uint8_t* logo, uint32_t logoLength,
                                          const uint8_t* connectedLogo, uint32_t connectedLogoLength) = 0;
    virtual void RemoveHotspotProvider(uint16_t id) = 0;

    // File transfer. The size queries fail for a stream or transfer the manager does not know.
    virtual void OnChunkHeader(const uint8_t* header) = 0;  // 12 bytes
    virtual void OnFirstChunk(uint8_t transferId, const uint8_t* data, uint32_t length) = 0;
    virtual void OnMiddleChunk(uint8_t stream, const uint8_t* data, uint32_t length) = 0;
    virtual bool GetLastChunkSize(uint8_t stream, uint32_t& size) = 0;
    virtual void OnLastChunk(uint8_t stream, const uint8_t* data, uint32_t length) = 0;
    virtual void OnFileOffer(const uint8_t* body, uint32_t length) = 0;
    virtual void OnFileControl(uint8_t transferId, uint8_t code) = 0;
    virtual bool GetFileDataSize(uint8_t transferId, uint32_t& size) = 0;
    virtual void OnFileData(uint8_t transferId, const uint8_t* data, uint32_t length) = 0;

    // Add-on messages ('m' bodies).
    virtual void OnMediaChannelMessage(uint8_t* body, uint32_t length) = 0;

protected:
    ~IMessageParserHost() = default;
};
