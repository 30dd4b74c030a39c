// The protected records and the stored account of CSettings.
#include <cstring>

#include "app/settings.h"
#include "engine/crypt_service.h"
#include "platform/base/log.h"

namespace {

// Stores the account as encrypted, checksummed registry records and reads it back at start.
// SaveUser joins the fields into UTF-16 text and passes it through EncryptRecord; the two parse
// methods undo this with DecryptRecord. LoadCredentials then decides between the "User" and
// "Registration" values, and an accepted SMS invitation can supply the ids instead. EncryptRecord
// and DecryptRecord also serve the number inside invitation links, so their format is shared with
// those.
constexpr uint8_t kUserMarker = 0xAA;
constexpr char16_t kByteOrderMark = 0xFEFF;

// Writes the low byte first whatever the machine's own order, and GetU32 reads it back the same
// way: 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::vector<uint8_t> ToUtf16Le(WStringView text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

WString FromUtf16Le(const std::vector<uint8_t>& bytes) {
    // An odd last byte is dropped: 5 bytes give 2 characters.
    WString text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

// The user id and the nick are split at commas when read back, so a comma in them (and the escape
// character itself) is written as %2C (%25). Texts without either are stored exactly as before.
WString EscapeField(WStringView text) {
    WString out;
    for (char16_t c : text) {
        if (c == u'%')
            out += u"%25";
        else if (c == u',')
            out += u"%2C";
        else
            out += c;
    }
    return out;
}

// Works in one pass from left to right, so an escaped percent sign is not read twice: "%252C"
// gives "%2C", not a comma. A percent sign that starts neither sequence is copied as it is.
WString UnescapeField(WStringView text) {
    WString out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 3) == u"%2C") {
            out += u',';
            i += 2;
        } else if (text.substr(i, 3) == u"%25") {
            out += u'%';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// The result is the payload, the zero padding, then the pad length and the checksum, all encrypted
// together. An empty result means failure.
std::vector<uint8_t> CSettings::EncryptRecord(const std::vector<uint8_t>& payload) const {
    if (!crypt_) return {};
    std::vector<uint8_t> record(payload);
    // The pad is 1 to 8 and never 0: 10 bytes get 6, and 16 bytes get 8. With the 8 trailing
    // bytes, a payload of 10 makes a record of 24.
    const uint32_t pad = 8 - static_cast<uint32_t>(payload.size() % 8);
    record.resize(payload.size() + pad, 0);
    // Taken before the trailer is added, so it covers only payload and padding; DecryptRecord has
    // to check the same range.
    const int checksum = crypt_->Checksum(record.data(), static_cast<uint32_t>(record.size()));
    PutU32(record, pad);
    PutU32(record, static_cast<uint32_t>(checksum));
    if (!crypt_->Encrypt(record.data(), static_cast<uint32_t>(record.size()))) return {};
    return record;
}

std::vector<uint8_t> CSettings::DecryptRecord(const std::vector<uint8_t>& record) const {
    const size_t length = record.size();
    // A nonzero multiple of 8 has at least 8 bytes, which keeps the trailer reads below within
    // bounds.
    if (!crypt_ || length == 0 || length % 8 != 0) return {};
    std::vector<uint8_t> plain(record);
    if (!crypt_->Decrypt(plain.data(), static_cast<uint32_t>(length))) return {};
    const uint32_t checksum = GetU32(plain.data() + length - 4);
    const uint32_t pad = GetU32(plain.data() + length - 8);
    // For a 24-byte record body is 16, and a pad of 6 leaves 10 bytes of payload. An 8-byte record
    // has body 0 and fails the pad check.
    const uint32_t body = static_cast<uint32_t>(length - 8);
    if (static_cast<uint32_t>(crypt_->Checksum(plain.data(), body)) != checksum) return {};
    // The pad is 1 to 8 zero bytes; anything else is a damaged or forged record.
    if (pad < 1 || pad > 8 || pad > body) return {};
    for (uint32_t i = body - pad; i < body; ++i) {
        if (plain[i] != 0) return {};
    }
    plain.resize(body - pad);
    return plain;
}

void CSettings::SaveUser() {
    // The password is not escaped: it is the last field and is cut out by position, so commas in
    // it survive. The final comma closes the text.
    const WString text = EscapeField(userId) + u"," + EscapeField(nick) + u"," + password + u",";
    std::vector<uint8_t> value = EncryptRecord(ToUtf16Le(text));
    if (value.empty() || !settingsKey_.IsOpen()) return;
    // The marker stays outside the encrypted part, so ParseUserRecord must remove it before the
    // length is a multiple of 8 again.
    value.push_back(kUserMarker);
    if (!settingsKey_.SetBinary(u"User", value.data(), static_cast<uint32_t>(value.size())) || !settingsKey_.Flush()) {
        plat::log::Write("settings", "the account could not be saved; it is asked for again at the next start");
    }
}

bool CSettings::ParseUserRecord(const std::vector<uint8_t>& value, WString& outUserId, WString& outNick,
                                WString& outPassword) const {
    if (value.empty() || value.back() != kUserMarker) return false;
    const std::vector<uint8_t> payload = DecryptRecord(std::vector<uint8_t>(value.begin(), value.end() - 1));
    const WString text = FromUtf16Le(payload);
    // A failed decryption gives an empty text, which ends here because it has no comma.
    const size_t c1 = text.find(u',');
    if (c1 == WString::npos) return false;
    const size_t c2 = text.find(u',', c1 + 1);
    if (c2 == WString::npos) return false;
    outUserId = UnescapeField(WStringView(text).substr(0, c1));
    outNick = UnescapeField(WStringView(text).substr(c1 + 1, c2 - c1 - 1));
    // Takes everything between the second comma and the closing one: "ann,Al,p,q," has 11
    // characters and c2 = 6, so 3 characters from position 7 give "p,q".
    outPassword = text.substr(c2 + 1, text.size() - 1 - (c2 + 1));
    return true;
}

bool CSettings::ParseRegistrationRecord(const std::vector<uint8_t>& value, WString& outUserId,
                                        WString& outInviterId) const {
    const WString text = FromUtf16Le(DecryptRecord(value));
    const size_t comma = text.find(u',');
    if (comma == WString::npos || text.empty() || text[0] != kByteOrderMark) return false;
    // Skips the byte order mark in front: with the comma at 4, the id is the 3 characters from 1
    // to 3. Neither field is unescaped here.
    outUserId = text.substr(1, comma - 1);
    outInviterId = text.substr(comma + 1);
    return true;
}

bool CSettings::LoadCredentials() {
    if (!settingsKey_.IsOpen()) return false;
    const auto read = [&](WStringView name) {
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        uint8_t* data = settingsKey_.QueryBinary(name, size);
        if (data) bytes.assign(data, data + size);
        CRegistryKey::FreeValueBuffer(data);
        return bytes;
    };
    WString uUser, uNick, uPassword, rUser, rInviter;
    if (settingsKey_.ValueExists(u"User")) {
        if (!ParseUserRecord(read(u"User"), uUser, uNick, uPassword)) uUser.clear();
    }
    if (settingsKey_.ValueExists(u"Registration")) {
        if (!ParseRegistrationRecord(read(u"Registration"), rUser, rInviter)) rUser.clear();
    }
    // The "User" record counts unless "Registration" names a different user. In that case the
    // registration wins below, and only userId and inviterId are set.
    if (!uUser.empty() && (rUser.empty() || rUser == uUser)) {
        userId = uUser;
        nick = uNick;
        password = uPassword;
        return true;
    }
    if (!rUser.empty()) {
        userId = rUser;
        inviterId = rInviter;
        return true;
    }
    return false;
}

bool CSettings::LoadCredentialsFromInvitation() {
    WString number, inviter;
    // Both ids are assigned only after the invitation was found and confirmed; otherwise the
    // members keep their values.
    if (!FindInvitationInInbox(number, inviter) || !AcceptInvitation(number, inviter)) return false;
    userId = number;
    inviterId = inviter;
    return true;
}
