// Presence and contacts of the protocol object: contact requests and search, gateway service
// accounts, phone-number validation and privacy.
#include "engine/message_encoder.h"
#include "engine/messaging_protocol.h"
#include "engine/stat.h"

namespace {

constexpr uint8_t kContactAdd = 1;
constexpr uint8_t kContactRemove = 2;
constexpr uint8_t kContactAccept = 3;
constexpr uint8_t kContactReject = 4;

}  // namespace

void CMessagingProtocol::OnAddContact(CAddContactCommand* command) {
    SendMessage(encoder_->BuildContactAction(kContactAdd, command->text));
}

void CMessagingProtocol::OnRemoveContact(CRemoveContactCommand* command) {
    SendMessage(encoder_->BuildContactAction(kContactRemove, command->text));
}

// Answers the first pending request of that contact (exact comparison) and forgets it; a contact
// without a pending request gets nothing.
void CMessagingProtocol::AnswerAuthorization(const WString& contactId, bool accept) {
    for (auto it = authorizations_.begin(); it != authorizations_.end(); ++it) {
        if (it->contactId != contactId) continue;
        const WString requestId = it->requestId;
        authorizations_.erase(it);
        SendMessage(encoder_->BuildContactAction(accept ? kContactAccept : kContactReject, requestId));
        return;
    }
}

void CMessagingProtocol::OnAcceptContact(CAcceptContactCommand* command) { AnswerAuthorization(command->text, true); }

void CMessagingProtocol::OnRejectContact(CRejectContactCommand* command) { AnswerAuthorization(command->text, false); }

void CMessagingProtocol::OnAuthorizationRequest(const WString& contactId, const WString& requestId) {
    authorizations_.push_back({contactId, requestId});
    callback_->OnAuthorizationRequest(contactId);
}

void CMessagingProtocol::OnSearchContact(CSearchContactCommand* command) {
    // One search at a time: a second one while the first runs is dropped.
    if (searchPending_) {
        EngineTrace("search refused: another search is running");
        return;
    }
    const std::string message = encoder_->BuildContactSearch(command->text);
    if (message.empty()) {
        // A text too long for its length byte is never sent cut, and then no answer would end it.
        EngineTrace("search refused: text longer than 255 bytes");
        return;
    }
    searchPending_ = true;
    SendMessage(message);
}

void CMessagingProtocol::OnServiceStateChange(CServiceStateChangeCommand* command) {
    serviceAccountName_ = command->name;
    if (command->state == 0) serviceRegistrationSent_ = true;
    const std::string message = encoder_->BuildServiceAccount(command->state, static_cast<uint8_t>(command->service),
                                                              command->name, command->password);
    if (message.empty()) {
        EngineTrace("service account change refused: state out of range, fields too long or no secure session");
        return;
    }
    SendMessage(message);
}

void CMessagingProtocol::OnServiceStateResult(uint8_t serviceType, uint8_t resultKind, bool success) {
    int reported;
    switch (resultKind) {
    case 1:
        reported = 0;
        if (success && serviceType == 2 && serviceRegistrationSent_)
            stat_->ReportEvent(CStat::EVENT_GATEWAY_REGISTERED, serviceAccountName_);
        break;
    case 2: reported = 2; break;
    case 3: reported = 1; break;
    case 4: reported = 3; break;
    case 5:
        if (serviceType != 1) return;
        reported = 4;
        break;
    default: return;
    }
    callback_->OnServiceStateResult(reported, serviceType, success);
}

void CMessagingProtocol::OnPhoneNumberValidated(CPhoneNumberValidatedCommand* command) {
    SendIgnored(encoder_->BuildServiceAccount(4, 1, userId_, command->text));
}

void CMessagingProtocol::OnSetPrivacyValue(CSetPrivacyValueCommand* command) {
    SendIgnored(encoder_->BuildPrivacyValues(static_cast<uint32_t>(command->value) & 7));
}
