// Invitations by SMS: the invitation text with its protected link, and recognising it in the inbox
// or in an arriving message.
#include "app/settings.h"
#include "foundation/strings.h"

namespace {

constexpr uint8_t kNumberMarker = 0xAA;
constexpr size_t kShortestInvitation = 121;

// The digits of a phone number without a leading international or trunk prefix.
WString Digits(WStringView number) {
    WString digits;
    for (char16_t c : number) {
        if (c >= u'0' && c <= u'9') digits += c;
    }
    const size_t first = digits.find_first_not_of(u'0');
    return first == WString::npos ? WString() : digits.substr(first);
}

}  // namespace

bool CSettings::SendInvitationSms(std::string_view number) {
    std::string digits;
    for (char c : number) {
        if (c != '+') digits += c;
    }
    std::vector<uint8_t> protectedNumber = EncryptRecord(std::vector<uint8_t>(digits.begin(), digits.end()));
    if (protectedNumber.empty()) return false;
    protectedNumber.insert(protectedNumber.begin(), kNumberMarker);
    const std::string text = WideToAnsi(Text(685, 0)) + WideToAnsi(invitationUrl) +
                             "/velmo.cab?n=" + BytesToHex(protectedNumber) + "&i=" + WideToAnsi(userId);
    if (!sms_->SendSms(AnsiToWide(number), AnsiToWide(text))) return false;
    --FAFCount;
    SaveFAFCount();
    return true;
}

bool CSettings::ParseInvitation(WStringView text, WString& number, WString& inviter) const {
    if (text.size() < kShortestInvitation) return false;
    const size_t p = text.find(u"?n=");
    if (p == WStringView::npos) return false;
    size_t q = text.find(u"&i=");
    const bool hasInviter = q != WStringView::npos;
    if (!hasInviter) {
        q = text.find(u'&', p);
        if (q == WStringView::npos) return false;
    }
    const WStringView hex = q < p + 3 ? text.substr(p + 3) : text.substr(p + 3, q - (p + 3));
    std::vector<uint8_t> bytes = HexToBytes(WideToAnsi(hex));
    if (bytes.empty()) return false;
    bytes.erase(bytes.begin());
    const std::vector<uint8_t> payload = DecryptRecord(bytes);
    const WString found = AnsiToWide(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    if (found.empty()) return false;
    number = found;
    inviter = hasInviter ? WString(text.substr(q + 3)) : WString();
    return true;
}

bool CSettings::IsSameNumber(WStringView first, WStringView second) {
    const WString a = Digits(first);
    const WString b = Digits(second);
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    // A national form ("0170...") against the international one ("49170..."): the shorter must
    // be the end of the longer and still name a whole subscriber number.
    const WString& shorter = a.size() < b.size() ? a : b;
    const WString& longer = a.size() < b.size() ? b : a;
    return shorter.size() >= 7 && longer.ends_with(shorter);
}

bool CSettings::IsFromInviter(WStringView sender, WStringView inviter) {
    // The link carries the invited phone's own number and the inviter's user id. An inviter who
    // signed up by phone has the phone number as user id: then the SMS must come from that phone.
    // Other user ids cannot be matched to a sender; the user's yes decides for those.
    size_t digits = 0;
    for (char16_t c : inviter) {
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c != u'+' && c != u' ' && c != u'-')
            return true;
    }
    if (digits < 7) return true;
    return IsSameNumber(sender, inviter);
}

bool CSettings::FindInvitationInInbox(WString& number, WString& inviter) {
    if (!sms_->IsInboxOpen()) return false;
    const size_t count = sms_->GetInboxCount();
    for (size_t i = 0; i < count; ++i) {
        WString text, sender, foundNumber, foundInviter;
        if (!sms_->ReadInbox(i, text, sender)) return false;
        if (ParseInvitation(text, foundNumber, foundInviter) && IsFromInviter(sender, foundInviter)) {
            number = foundNumber;
            inviter = foundInviter;
            return true;
        }
    }
    return false;
}

bool CSettings::AcceptInvitation(const WString& number, const WString& inviter) {
    return approval_ != nullptr && approval_->ConfirmInvitation(number, inviter);
}

void CSettings::CheckPendingInvitation() {
    WString number, inviter;
    if (FindInvitationInInbox(number, inviter) && AcceptInvitation(number, inviter)) {
        if (callback_) callback_->OnInvitationReceived(number, inviter);
        return;
    }
    sms_->Arm(this);
}

void CSettings::OnSmsReceived(const WString& text, const WString& sender) {
    WString number, inviter;
    if (!ParseInvitation(text, number, inviter) || !IsFromInviter(sender, inviter)) return;
    if (!AcceptInvitation(number, inviter)) return;  // the listener stays armed for the real one
    if (!sms_->Disarm(this)) return;                 // another message was reported first
    if (callback_) callback_->OnInvitationReceived(number, inviter);
}
