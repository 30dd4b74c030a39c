#pragma once
// Builds the bytes of every client message: the hello header that opens a TCP session, the session
// protocol's messages, the UDP probes of the media paths and the enciphered "ZS" envelope.
//
// Each builder returns the finished message; an empty result means nothing is to be sent. A message
// is empty when it must travel enciphered and the secure session is not established, or when one of
// its fields does not fit its length prefix: such a field is refused whole, never sent with a cut
// length that the server would read as the start of further messages.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/secure_session.h"
#include "engine/wispr_info.h"
#include "platform/base/types.h"

// The two version values of one hotspot provider, for the provider report.
struct ProviderVersions {
    uint16_t id;
    uint16_t firstVersion;
    uint16_t secondVersion;
};

class CMessageEncoder {
public:
    static constexpr uint8_t kInitialConnectionType = 7;
    static constexpr uint32_t kProtocolVersion = 0x02050001;
    static constexpr char kClientVersionText[] = "03350348";

    explicit CMessageEncoder(std::string imei);

    CSecureSession& GetSecureSession() { return session_; }
    uint8_t GetConnectionType() const { return connectionType_; }
    void SetConnectionType(uint8_t type) { connectionType_ = type; }

    // Session opening and handshake.
    std::string BuildHello() const;
    // Starts the handshake: "ZH" with the first record, or empty (the session stays idle) when the
    // user id or password is empty or too long in the ANSI code page.
    std::string BuildHandshakeStart(WStringView userId, WStringView password);
    // One handshake step for a record from the server (answered in place): "ZH" with the answer, or
    // empty. established tells whether the secure session is now established.
    std::string HandshakeStep(uint8_t* record, uint32_t length, bool& established);
    // The "ZS" envelope of a message; empty before establishment or when it would not fit.
    std::string BuildEnvelope(std::string_view message);

    // Messages in the clear on the TCP session.
    std::string BuildSessionStart() const;                         // 'S'
    std::string BuildSessionOption(WStringView optionText) const;  // "cW"; empty for an empty text
    std::string BuildConnectionType() const;                       // 'Q'
    std::string BuildActivity(bool active) const;                  // 'F'
    // "cD": the OEM text ("Undefined" when empty), then "##" and the suffix when it is not empty.
    std::string BuildClientDescription(WStringView oemInfo, WStringView suffix) const;
    std::string BuildKeepAlive() const;                          // 'W'
    std::string BuildPing(uint32_t tick) const;                  // 'J'
    std::string BuildCallState(uint8_t state) const;             // 'K'
    std::string BuildAnswer(uint8_t mode) const;                 // 'O'
    std::string BuildHangup() const;                             // 'H'
    std::string BuildAudioFileRequest(uint8_t fileIndex) const;  // 'R'
    // 'U': action 1 add, 2 remove, 3 accept, 4 reject.
    std::string BuildContactAction(uint8_t action, WStringView contactId) const;
    // 'X': the received chat body from its start up to, not including, the ':' after the sender.
    std::string BuildChatAck(std::string_view bodyUpToSender) const;
    std::string BuildChatMessage(uint8_t kind, WStringView recipient, WStringView text) const;  // 'I'
    std::string BuildContactSearch(WStringView text) const;                                     // 'G'
    std::string BuildProviderReport(std::span<const ProviderVersions> providers) const;         // 'w' kind 1
    std::string BuildMediaPath(bool relay) const;           // 'M' 'U' (relay) or 'T' (TCP)
    std::string BuildDirectPathResult(uint8_t type) const;  // 'V' 'D'
    // "ia": the peer in the ANSI code page; empty when it is too long for the length byte.
    std::string BuildTypingNotice(uint8_t kind, WStringView peer, uint8_t state) const;

    // Enciphered messages ("ZS").
    // 'D': ownIp and ownPort as they stand in a socket address (network order), zeros without one.
    std::string BuildDial(uint8_t codecType, uint8_t callType, WStringView number, uint32_t ownIp, uint16_t ownPort);
    // 'C': a gateway service account action 0 to 4 (any other action gives nothing).
    std::string BuildServiceAccount(int action, uint8_t service, WStringView account, WStringView secondText);
    std::string BuildPrivacyQuery();                 // 's' query
    std::string BuildPrivacyValues(uint32_t flags);  // 's' with bits 0 to 2
    // 'w' kind 2: the provider's login record with its credentials; 'w' kind 3: its usage report.
    std::string BuildProviderLoginReport(const TWISPrProvider& provider);
    std::string BuildProviderUsageReport(const TWISPrProvider& provider);
    // An add-on message: its plain body sealed like "ZS" and sent as "mT"; empty before the secure
    // session or for an empty body.
    std::string BuildAddonMessage(std::string_view body);

    // UDP datagrams of the media paths.
    std::string BuildRelayHello() const;                   // 'P'
    std::string BuildDirectStart() const;                  // "PT"
    std::string BuildPeerProbe(WStringView peerId) const;  // "PL"
    std::string BuildPublicProbe() const;                  // "PP"
    // "EL", with the own user id when the probe's text matched it.
    std::string BuildPeerProbeAnswer(std::string_view probeText, WStringView ownUserId) const;
    std::string BuildPublicProbeAnswer() const;  // "EP"

private:
    std::string imei_;
    CSecureSession session_;
    uint8_t connectionType_ = kInitialConnectionType;
};
