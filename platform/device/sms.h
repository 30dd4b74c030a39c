#pragma once
// The device's SMS store, simulated within the process (one store per device root). The client
// lists the received messages, sends messages and is told of every message created in the store;
// tests deliver messages to it and read back what was sent.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/types.h"

namespace plat::device {

struct SmsMessage {
    uint32_t id = 0;
    WString address;  // the sender of a received message, the recipient of a sent one
    WString text;
    bool fromMe = false;  // sent from this device
};

// Whether the messaging system can be reached (profile "sms_service" is not "0").
[[nodiscard]] bool SmsServiceAvailable();

// Calls onCreated(message id) for every message created in the store, on the thread that created
// it (a delivery, or a send). Returns the connection number, 0 when the service is missing.
[[nodiscard]] uint32_t SmsAdvise(std::function<void(uint32_t)> onCreated);
// Waits for calls of that connection that are running on other threads, then ends it.
void SmsUnadvise(uint32_t connection);

// Received messages, oldest first.
size_t SmsInboxCount();
[[nodiscard]] bool SmsReadInbox(size_t index, SmsMessage& message);
// Any message of the store by id.
[[nodiscard]] bool SmsReadMessage(uint32_t id, SmsMessage& message);
// Sends a message; false when the service is missing or the device refuses to send.
[[nodiscard]] bool SmsSend(WStringView number, WStringView text);

// For tests.
// A message arrives from sender; the listeners are told on the calling thread. Returns its id.
uint32_t SmsDeliver(WStringView sender, WStringView text);
// Every message sent so far, oldest first.
std::vector<SmsMessage> SmsSentMessages();
// Makes every later send fail (true) or succeed again.
void SmsSetSendFails(bool fails);

}  // namespace plat::device
