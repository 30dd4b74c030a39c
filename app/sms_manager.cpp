#include "app/sms_manager.h"

#include "platform/device/sms.h"

CSmsManager::CSmsManager() = default;

CSmsManager::~CSmsManager() {
    m_handler.store(nullptr);
    if (m_connection != 0) plat::device::SmsUnadvise(m_connection);
}

bool CSmsManager::Initialize() {
    if (m_connection != 0) return true;
    if (!plat::device::SmsServiceAvailable()) return false;
    m_connection = plat::device::SmsAdvise([this](uint32_t id) { OnNewMessage(id); });
    return m_connection != 0;
}

bool CSmsManager::SendSms(WStringView number, WStringView text) {
    if (m_connection == 0) return false;
    return plat::device::SmsSend(number, text);
}

size_t CSmsManager::GetInboxCount() const { return m_connection == 0 ? 0 : plat::device::SmsInboxCount(); }

bool CSmsManager::ReadInbox(size_t index, WString& text, WString& sender) const {
    plat::device::SmsMessage message;
    if (m_connection == 0 || !plat::device::SmsReadInbox(index, message)) return false;
    text = std::move(message.text);
    sender = std::move(message.address);
    return true;
}

void CSmsManager::OnNewMessage(uint32_t messageId) {
    ISMSNotificationHandler* handler = m_handler.load();
    if (handler == nullptr || m_connection == 0) return;
    plat::device::SmsMessage message;
    if (!plat::device::SmsReadMessage(messageId, message) || message.fromMe) return;
    handler->OnSmsReceived(message.text, message.address);
}

void CSmsManager::Arm(ISMSNotificationHandler* handler) { m_handler.store(handler); }

bool CSmsManager::Disarm(ISMSNotificationHandler* handler) {
    return m_handler.compare_exchange_strong(handler, nullptr);
}
