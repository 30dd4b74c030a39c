// Chat of the protocol object: messages, their acknowledgement and typing notices.
#include "engine/messaging_protocol.h"

void CMessagingProtocol::OnSendChat(CSendChatCommand*) {}

bool CMessagingProtocol::SendChatAck(const uint8_t*, uint32_t) { return false; }

void CMessagingProtocol::OnTypingNotificationEvent(CTypingNotificationEvent*) {}
