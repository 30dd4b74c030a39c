/*
 * Puts the device's SMS store behind one object with a single armed handler. A nonzero connection_
 * gates sending, inbox reads and notifications, so Initialize must succeed first. Arm and Disarm
 * swap handler_ atomically, because messages are announced on the store's thread.
 */
#include "app/sms_manager.h"

#include "platform/device/sms.h"

CSmsManager::CSmsManager() = default;

CSmsManager::~CSmsManager() {
    handler_.store(nullptr);
    if (connection_ != 0) plat::device::SmsUnadvise(connection_);
}

bool CSmsManager::Initialize() {
    // A second call keeps the subscription; advising again would overwrite the id that the
    // destructor needs to end it.
    if (connection_ != 0) return true;
    if (!plat::device::SmsServiceAvailable()) return false;
    connection_ = plat::device::SmsAdvise([this](uint32_t id) { OnNewMessage(id); });
    return connection_ != 0;
}

bool CSmsManager::SendSms(WStringView number, WStringView text) {
    if (connection_ == 0) return false;
    return plat::device::SmsSend(number, text);
}

size_t CSmsManager::GetInboxCount() const { return connection_ == 0 ? 0 : plat::device::SmsInboxCount(); }

bool CSmsManager::ReadInbox(size_t index, WString& text, WString& sender) const {
    plat::device::SmsMessage message;
    if (connection_ == 0 || !plat::device::SmsReadInbox(index, message)) return false;
    text = std::move(message.text);
    sender = std::move(message.address);
    return true;
}

void CSmsManager::OnNewMessage(uint32_t messageId) {
    ISMSNotificationHandler* handler = handler_.load();
    if (handler == nullptr || connection_ == 0) return;
    plat::device::SmsMessage message;
    if (!plat::device::SmsReadMessage(messageId, message) || message.fromMe) return;
    handler->OnSmsReceived(message.text, message.address);
}

void CSmsManager::Arm(ISMSNotificationHandler* handler) { handler_.store(handler); }

bool CSmsManager::Disarm(ISMSNotificationHandler* handler) {
    // The exchange succeeds only while this handler is still armed. On failure it overwrites just
    // the local parameter.
    return handler_.compare_exchange_strong(handler, nullptr);
}
