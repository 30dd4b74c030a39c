// Add-on messages of the protocol object: what the main program sends to an add-on, the view size,
// position reports, and the add-on messages from the server.
#include <cstring>

#include "engine/addon_encoder.h"
#include "engine/addon_reader.h"
#include "engine/message_encoder.h"
#include "engine/messaging_protocol.h"

namespace {

constexpr uint8_t kPositionReportingOn = 3;

// Two 32-bit words, low first, as the bits of a double.
double DoubleFromWords(int32_t low, int32_t high) {
    const uint64_t bits = static_cast<uint32_t>(low) | (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

// Hands what an add-on message holds to the main program, and answers where the server expects it.
class CMessagingProtocol::AddonSink final : public IAddonMessageSink {
public:
    explicit AddonSink(CMessagingProtocol& protocol) : protocol_(protocol) {}

    void OnSubscribeResult(uint16_t channelId, int result, const WString& text) override {
        Callback()->OnMediaChannelSubscribeResult(channelId, result, text);
    }
    void OnMessage(MediaChannelMessageInfo* message) override {
        // Taken before the record passes to the main program.
        const uint16_t channelId = message->channelId;
        const uint16_t messageId = message->messageId;
        Callback()->OnMediaChannelMessage(message);
        protocol_.SendIgnored(protocol_.encoder_->BuildAddonMessage(addon_wire::MessageReceipt(channelId, messageId)));
    }
    void OnChannelAdded(MediaChannelInfo* channel) override { Callback()->OnMediaChannelAdded(channel); }
    void OnChannelData(MediaChannelDataInfo* data) override { Callback()->OnMediaChannelData(data); }
    void OnNoMessage(uint16_t channelId) override { Callback()->OnMediaChannelNoMessage(channelId); }
    void OnTrackingStart(uint8_t periodSeconds) override {
        // Only reported: whether and how often a position is sent is the main program's decision
        // (a period of 0 included); the engine runs no reporting loop of its own.
        const std::string state =
            protocol_.encoder_->BuildAddonMessage(addon_wire::PositionState(kPositionReportingOn));
        Callback()->OnGPSTrackingStart(periodSeconds);
        protocol_.SendIgnored(state);
    }
    void OnTrackingStop() override { Callback()->OnGPSTrackingStop(); }
    void OnCommand(MediaChannelClientCommandExecution* command) override { Callback()->OnMediaChannelCommand(command); }

private:
    IMessagingEngineCallback* Callback() { return protocol_.callback_; }
    CMessagingProtocol& protocol_;
};

void CMessagingProtocol::OnMediaChannelMessage(uint8_t* body, uint32_t length) {
    uint32_t plainLength = length;
    if (!OpenEnvelope(body, plainLength)) {
        EngineTrace("add-on message dropped: the envelope does not open");
        return;
    }
    AddonSink sink(*this);
    if (!addon_wire::ReadServerMessage(body, plainLength, sink))
        EngineTrace("add-on message dropped: unknown code or cut short");
}

void CMessagingProtocol::SendAddonMessage(const std::string& body, const char* what) {
    if (body.empty()) {
        EngineTrace("%s refused: a field does not fit the message", what);
        return;
    }
    SendIgnored(encoder_->BuildAddonMessage(body));
}

void CMessagingProtocol::OnMediaChannelSubscribe(CMediaChannelSubscribeCommand* command) {
    SendAddonMessage(addon_wire::Subscribe(command->Value(), command->ChannelId(), command->first, command->second),
                     "add-on subscription");
}

void CMessagingProtocol::OnRequestMediaChannelMessage(CRequestMediaChannelMessageCommand* command) {
    SendAddonMessage(
        addon_wire::MessageRequest(static_cast<uint16_t>(command->channelId), static_cast<uint8_t>(command->value)),
        "add-on message request");
}

void CMessagingProtocol::OnSendMediaChannel(CSendMediaChannelCommand* command) {
    // The objects are freed with the command, once written.
    SendAddonMessage(addon_wire::SendObjects(static_cast<uint16_t>(command->value), command->holder.objects),
                     "add-on objects");
}

void CMessagingProtocol::OnSendClientNotification(CSendClientNotificationCommand* command) {
    SendAddonMessage(
        addon_wire::ClientNotification(command->first, static_cast<uint8_t>(command->kind), command->holder.objects),
        "client notification");
}

void CMessagingProtocol::SendViewSizeMessage() {
    SendIgnored(encoder_->BuildAddonMessage(
        addon_wire::ViewSize(params_.languageCode, params_.firstSize, params_.sizeFlag, params_.secondSize)));
}

void CMessagingProtocol::OnSendViewSize(CSendViewSizeCommand* command) {
    params_.firstSize[0] = command->first[0];
    params_.firstSize[1] = command->first[1];
    params_.secondSize[0] = command->second[0];
    params_.secondSize[1] = command->second[1];
    params_.sizeFlag = static_cast<uint32_t>(command->flag);
    if (IsTcpEstablished()) SendViewSizeMessage();
}

void CMessagingProtocol::OnGPSState(CGPSStateCommand* command) {
    SendIgnored(encoder_->BuildAddonMessage(addon_wire::PositionState(static_cast<uint8_t>(command->value))));
}

void CMessagingProtocol::OnGPSPosition(CGPSPositionCommand* command) {
    // The four values are the words of the latitude and then of the longitude.
    const int32_t* v = command->values;
    SendAddonMessage(addon_wire::Position(DoubleFromWords(v[0], v[1]), DoubleFromWords(v[2], v[3])), "position report");
}
