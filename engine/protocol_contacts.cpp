// Presence and contacts of the protocol object: contact requests and search, gateway service
// accounts, phone-number validation and privacy.
#include "engine/messaging_protocol.h"

void CMessagingProtocol::OnRemoveContact(CRemoveContactCommand*) {}

void CMessagingProtocol::OnAddContact(CAddContactCommand*) {}

void CMessagingProtocol::OnSearchContact(CSearchContactCommand*) {}

void CMessagingProtocol::OnRejectContact(CRejectContactCommand*) {}

void CMessagingProtocol::OnAcceptContact(CAcceptContactCommand*) {}

void CMessagingProtocol::OnAuthorizationRequest(const WString& contactId, const WString&) {
    m_callback->OnAuthorizationRequest(contactId);
}

void CMessagingProtocol::OnServiceStateChange(CServiceStateChangeCommand*) {}

void CMessagingProtocol::OnServiceStateResult(uint8_t, uint8_t, bool) {}

void CMessagingProtocol::OnPhoneNumberValidated(CPhoneNumberValidatedCommand*) {}

void CMessagingProtocol::OnSetPrivacyValue(CSetPrivacyValueCommand*) {}
