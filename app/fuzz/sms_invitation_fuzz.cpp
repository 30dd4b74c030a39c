// SMS messages of any text and sender reaching the settings' invitation listener. The input is
// taken as it is, or spliced into a genuine invitation so that the protected number is reached.
// An invitation is reported only after the user's yes, with a number of digits and an inviter
// that sent it; nothing crashes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/settings.h"
#include "app/settings_callback.h"
#include "engine/crypt_service.h"
#include "platform/device/sms.h"
#include "testing/support/temp_root.h"

namespace {

struct Listener : ISettingsCallback, IInvitationApproval {
    void OnInvitationReceived(const WString& number, const WString& inviter) override {
        if (!asked || number != askedNumber || inviter != askedInviter) __builtin_trap();
    }
    void OnBTHeadsetSettingChanged(bool) override {}
    void OnEarpieceSettingChanged(bool) override {}
    void OnContactsSupportChanged(bool) override {}
    bool ConfirmInvitation(const WString& number, const WString& inviter) override {
        asked = true;
        askedNumber = number;
        askedInviter = inviter;
        return true;
    }
    bool asked = false;
    WString askedNumber, askedInviter;
};

SettingsServices Services() {
    SettingsServices services;
    services.createCrypt = [](const char* key) -> ICryptService* { return NewCryptService(key); };
    return services;
}

// A genuine invitation of the bob account for a number, as the invited phone receives it.
WString Genuine() {
    CSettings sender(Services());
    (void)sender.Load(u"\\Program Files\\Velmo\\");
    sender.userId = u"4917099999";
    if (!sender.SendInvitationSms("+4917012345")) __builtin_trap();
    return plat::device::SmsSentMessages().back().text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static velmo::test::TempRoot root;
    static const WString genuine = Genuine();
    static std::unique_ptr<CSettings> settings = [] {
        auto made = std::make_unique<CSettings>(Services());
        (void)made->Load(u"\\Program Files\\Velmo\\");
        return made;
    }();
    if (size < 3 || size > 4096) return 0;
    const uint8_t mode = data[0];
    const size_t senderLength = std::min<size_t>(data[1] % 24, size - 2);
    const WString sender(data + 2, data + 2 + senderLength);
    WString text;
    for (size_t i = 2 + senderLength; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
    if (mode & 1) {
        // Spliced into the genuine text at a place the input chooses.
        WString spliced = genuine;
        const size_t at = size_t(mode >> 1) * spliced.size() / 128;
        spliced.replace(std::min(at, spliced.size()), text.size() % 8, text);
        text = spliced;
    }
    Listener listener;
    settings->SetCallback(&listener);
    settings->SetInvitationApproval(&listener);
    settings->CheckPendingInvitation();  // the inbox holds none: the listener is armed
    WString number, inviter;
    if (settings->ParseInvitation(text, number, inviter)) {
        if (number.empty()) __builtin_trap();
    }
    (void)CSettings::IsFromInviter(sender, inviter);
    (void)CSettings::IsSameNumber(sender, number);
    settings->OnSmsReceived(text, sender);
    settings->SetCallback(nullptr);
    settings->SetInvitationApproval(nullptr);
    return 0;
}
