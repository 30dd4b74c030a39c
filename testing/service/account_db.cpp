/*
 * Answers a client's account requests with small XML texts: one names the session server, the
 * others register an account. A registration travels in the query value "data", which QueryValue
 * extracts, OpenRegistration decrypts and checks, and AnswerDatabase compares with the caller's
 * accounts. A payload that fails any check gets the same "bad request" answer.
 */
#include "testing/service/account_db.h"

#include <cstdio>

#include "testing/service/bytes.h"
#include "testing/service/service_crypto.h"

namespace velmo::service {

namespace {

// The key is compared together with its '=', so "data2=x" is not taken for "data". The first match
// wins; a missing key gives an empty string, which OpenRegistration refuses as too short.
std::string QueryValue(const std::string& target, const std::string& key) {
    const size_t q = target.find('?');
    if (q == std::string::npos) return {};
    size_t pos = q + 1;
    while (pos < target.size()) {
        size_t amp = target.find('&', pos);
        if (amp == std::string::npos) amp = target.size();
        const std::string pair = target.substr(pos, amp - pos);
        if (pair.rfind(key + "=", 0) == 0) return PercentDecode(pair.substr(key.size() + 1));
        pos = amp + 1;
    }
    return {};
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The payload's hex has the low nibble of each byte first.
bool DecodeHex(const std::string& hex, Bytes& out) {
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int low = HexDigit(hex[i]);
        const int high = HexDigit(hex[i + 1]);
        if (low < 0 || high < 0) return false;
        // The text "14" has the low nibble 1 and the high nibble 4 and gives 0x41.
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

struct Registration {
    std::string userId, password, nick, email;
};

// Opens "usrID=..&password=..&nick=..&email=.." + zero pad + pad count + word sum.
bool OpenRegistration(const std::string& hex, const std::string& key, Registration& out) {
    Bytes data;
    // The last eight bytes hold the pad count and the sum, so with one block of body the smallest
    // payload has 16 bytes.
    if (!DecodeHex(hex, data) || data.size() < 16 || data.size() % 8) return false;
    TripleKey::Derive(key).Decrypt(data);
    const size_t body = data.size() - 8;
    const uint32_t pad = Get32(&data[body]);
    const uint32_t sum = Get32(&data[body + 4]);
    // A text of 45 bytes takes 3 zeros to fill 48; one that already fills its blocks takes 8,
    // since a count of 0 is refused.
    if (pad < 1 || pad > 8 || pad > body) return false;
    uint32_t check = 0;
    // The padding is summed too, and body is a multiple of eight, so the 16-bit words cover it
    // completely.
    for (size_t i = 0; i + 1 < body; i += 2) check += Get16(&data[i]);
    if (check != sum) return false;
    for (size_t i = body - pad; i < body; ++i) {
        if (data[i] != 0) return false;
    }
    const std::string text = AsText(data.data(), body - pad);
    // The password runs from the first marker to the last "&nick=" before the email, so it may
    // contain that marker itself: in "&password=a&nick=b&nick=Al&email=x" it is "a&nick=b".
    const size_t pw = text.find("&password=");
    const size_t email = text.rfind("&email=");
    const size_t nick = email == std::string::npos ? std::string::npos : text.rfind("&nick=", email);
    // With nick after pw, the length nick - pw - 10 below cannot wrap around.
    if (text.rfind("usrID=", 0) != 0 || pw == std::string::npos || nick == std::string::npos || nick < pw) return false;
    out.userId = text.substr(6, pw - 6);
    out.password = text.substr(pw + 10, nick - pw - 10);
    out.nick = text.substr(nick + 6, email - nick - 6);
    out.email = text.substr(email + 7);
    return true;
}

}  // namespace

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is copied unchanged, and '+' stays a plus sign.
        if (text[i] == '%' && i + 2 < text.size() + 0 && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) << 4 | HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string AnswerDatabase(const std::string& target, std::vector<Account>& accounts,
                           const std::string& registrationKey, uint16_t sessionPort) {
    if (target.find("genGetPCServerA11.xml") != std::string::npos) {
        char port[8];
        // The port goes out in hex, so 8080 becomes 1F90; four digits at most fit the buffer.
        std::snprintf(port, sizeof(port), "%X", sessionPort);
        return std::string("<server server=\"127.0.0.1:") + port + "\"/>";
    }
    char kind = 0;
    for (const char* k : {"regUserReqAn1.xml", "regUserReqAnG.xml", "regUserReqAnE.xml"}) {
        // Index 12 is the one character in which the three names differ: '1', 'G' or 'E'.
        if (target.find(k) != std::string::npos) kind = k[12];
    }
    Registration reg;
    if (kind == 0 || !OpenRegistration(QueryValue(target, "data"), registrationKey, reg) || reg.userId.empty())
        return "<register result=\"bad request\"/>";
    Account* existing = nullptr;
    for (Account& a : accounts) {
        if (a.userId == reg.userId) existing = &a;
    }
    // A known id with the same password is accepted again, without a second entry and with the
    // stored nick unchanged.
    if (existing && existing->password != reg.password) {
        std::string answer = "<register result=\"taken\"";
        if (kind == 'G') answer += " optionalIDs=\"" + reg.userId + "1," + reg.userId + "2\"";
        return answer + "/>";
    }
    if (!existing) accounts.push_back({reg.userId, reg.password, reg.nick});
    std::string answer = "<register userID=\"" + reg.userId + "\"";
    if (kind == 'E') answer += " nickname=\"" + (reg.nick.empty() ? reg.userId : reg.nick) + "\"";
    return answer + "/>";
}

}  // namespace velmo::service
