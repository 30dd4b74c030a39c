// Chat of the protocol object: messages, their acknowledgement and typing notices.
#include "engine/message_encoder.h"
#include "engine/message_parser.h"
#include "engine/messaging_protocol.h"
#include "engine/wire_format.h"

void CMessagingProtocol::OnSendChat(CSendChatCommand* command) {
    if (command->text.empty()) {
        EngineTrace("chat refused: empty message");
        return;
    }
    // The server hands the message on as [8-byte id][kind][sender]':'[text]; the largest message is
    // the one whose such body the receiving parser still takes.
    const uint64_t forwarded = 8 + 1 + wire::Utf8(userId_).size() + 1 + wire::Utf8(command->text).size();
    if (forwarded > MessageParserLimits{}.chat) {
        EngineTrace("chat refused: message longer than the wire allows");
        return;
    }
    SendMessage(encoder_->BuildChatMessage(static_cast<uint8_t>(command->kind), command->recipient, command->text));
}

bool CMessagingProtocol::SendChatAck(const uint8_t* data, uint32_t length) {
    return SendMessage(encoder_->BuildChatAck(std::string_view(reinterpret_cast<const char*>(data), length)));
}

void CMessagingProtocol::OnTypingNotificationEvent(CTypingNotificationEvent* event) {
    SendIgnored(encoder_->BuildTypingNotice(static_cast<uint8_t>(event->kind), event->peer,
                                            static_cast<uint8_t>(event->state)));
}
