#pragma once
// The device's SMS store as the settings use it: send an SMS, read the inbox, and hear of new
// messages while a handler is armed.
#include <atomic>
#include <cstdint>

#include "platform/base/types.h"

class ISMSNotificationHandler {
public:
    virtual ~ISMSNotificationHandler() = default;
    // A message arrived: its text and the sender's number. Runs on the SMS store's thread.
    virtual void OnSmsReceived(const WString& text, const WString& sender) = 0;
};

class CSmsManager {
public:
    CSmsManager();
    virtual ~CSmsManager();
    CSmsManager(const CSmsManager&) = delete;
    CSmsManager& operator=(const CSmsManager&) = delete;

    // Reaches the messaging system and starts watching the store; false when it is missing.
    [[nodiscard]] bool Initialize();
    bool IsInboxOpen() const { return connection_ != 0; }
    [[nodiscard]] bool SendSms(WStringView number, WStringView text);

    // The received messages, oldest first.
    size_t GetInboxCount() const;
    [[nodiscard]] bool ReadInbox(size_t index, WString& text, WString& sender) const;

    // A new message created in the store: handed to the armed handler unless this device sent it.
    virtual void OnNewMessage(uint32_t messageId);

    // The listener: armed with a handler, disarmed with null. Disarm is true only for the caller
    // that actually took the handler away, so one arming reports at most one message.
    void Arm(ISMSNotificationHandler* handler);
    [[nodiscard]] bool Disarm(ISMSNotificationHandler* handler);

private:
    std::atomic<ISMSNotificationHandler*> handler_{nullptr};
    uint32_t connection_ = 0;
};
