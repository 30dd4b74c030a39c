// Add-on messages of the protocol object: what the main program sends to an add-on, the view size,
// position reports, and the add-on messages from the server.
#include "engine/messaging_protocol.h"

void CMessagingProtocol::OnSendClientNotification(CSendClientNotificationCommand*) {}

void CMessagingProtocol::OnSendViewSize(CSendViewSizeCommand*) {}

void CMessagingProtocol::OnGPSState(CGPSStateCommand*) {}

void CMessagingProtocol::OnGPSPosition(CGPSPositionCommand*) {}

void CMessagingProtocol::OnSendMediaChannel(CSendMediaChannelCommand*) {}

void CMessagingProtocol::OnRequestMediaChannelMessage(CRequestMediaChannelMessageCommand*) {}

void CMessagingProtocol::OnMediaChannelSubscribe(CMediaChannelSubscribeCommand*) {}

void CMessagingProtocol::OnMediaChannelMessage(uint8_t*, uint32_t) {}
