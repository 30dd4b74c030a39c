/*
 * Turns a registration or a server lookup into an HTTP GET, and its answer into an event on the
 * command queue. The sending side builds the path, takes the next of two hosts, connects, notes
 * which request is pending and issues the GET. The session's callbacks close the connection, take
 * that note and choose the parser by it, so an answer with no note left is dropped. Init must come
 * first, because it supplies the hosts, key, queue and session. The pending request, the
 * registration kind and the account texts are shared between threads under lock_.
 */
#include "engine/server_db_connection.h"

#include <vector>

#include "engine/command_queue.h"
#include "engine/key_setup.h"
#include "engine/query_encoding.h"
#include "foundation/result.h"
#include "foundation/strings.h"

namespace {

constexpr const char* kLookupPrefix = "/tallyhub/template/genGetPCServerA11.xml?imeiPar=";

// The registration path's prefix by kind; other kinds have none.
const char* RegistrationPrefix(int kind) {
    switch (kind) {
    case 1: return "/tallyhub/template/regUserReqAn1.xml?data=";
    case 2: return "/tallyhub/template/regUserReqAnG.xml?data=";
    case 3: return "/tallyhub/template/regUserReqAnE.xml?data=";
    default: return "";
    }
}

// Least significant byte first, whatever the machine's own byte order: 0x00000105 is appended as
// 05 01 00 00.
void AppendUInt32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Two upper-case hex digits per byte, the low nibble first.
std::string LowNibbleFirstHex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // The byte 0x1F comes out as "F1", so an ordinary hex reader would get its nibbles
        // swapped.
        out += kDigits[b & 0xF];
        out += kDigits[b >> 4];
    }
    return out;
}

std::string_view AsText(const uint8_t* body, uint32_t length) {
    // A null body becomes an empty text, in which no attribute is found: a registration then
    // counts as refused and a lookup as a bad server answer.
    if (!body) return {};
    return std::string_view(reinterpret_cast<const char*>(body), length);
}

}  // namespace

CServerDBConnection::CServerDBConnection() = default;

CServerDBConnection::~CServerDBConnection() {
    {
        // Cleared before the session goes, so a callback that runs during the delete finds nothing
        // pending and pushes no event. The lock is released before the delete because that
        // callback takes it too.
        std::lock_guard<std::mutex> guard(lock_);
        pending_ = PENDING_NONE;
    }
    delete session_;
}

int CServerDBConnection::Init(CCommandQueue* queue, std::string_view firstHost, std::string_view secondHost,
                              std::string_view imei, std::string_view registrationKey) {
    queue_ = queue;
    firstHost_ = firstHost;
    secondHost_ = secondHost;
    imei_ = imei;
    key_ = DeriveTripleDesKeys(registrationKey);
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending_ = PENDING_NONE;
    }
    nextIsFirst_ = true;
    // A repeated Init replaces the earlier session; on the first call the pointer is null and the
    // delete does nothing.
    delete session_;
    session_ = new CHTTPSession(this);
    return session_->Init(kTimeoutMs);
}

void CServerDBConnection::SetAccount(const WString& userId, const WString& nickname, const WString& password,
                                     const WString& email) {
    // The HTTP thread compares userId_ with the answer and may replace nickname_, so the texts
    // change under the lock as one set.
    std::lock_guard<std::mutex> guard(lock_);
    userId_ = userId;
    nickname_ = nickname;
    password_ = password;
    email_ = email;
    registrationFailures_ = 0;
}

std::string CServerDBConnection::NextHost() {
    const bool first = nextIsFirst_;
    // Flips whatever becomes of the request, so after a failed connect the next try goes to the
    // other host.
    nextIsFirst_ = !nextIsFirst_;
    return first ? firstHost_ : secondHost_;
}

std::string CServerDBConnection::BuildServerLookupPath() const {
    std::lock_guard<std::mutex> guard(lock_);
    // "%X" writes no leading zero: 0x02050001 is sent as 2050001.
    return kLookupPrefix + PercentEncode(imei_) + "&versionPar=" + FormatString("%X", kProtocolVersion) +
           "&userPar=" + PercentEncode(WideToUtf8(userId_));
}

std::string CServerDBConnection::BuildRegistrationPath(int kind) const {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const std::string user = WideToUtf8(userId_);
        const std::string password = WideToUtf8(password_);
        const std::string nick = WideToUtf8(nickname_);
        const std::string email = WideToUtf8(email_);
        text = FormatString("usrID=%s&password=%s&nick=%s&email=%s", user.c_str(), password.c_str(), nick.c_str(),
                            email.c_str());
    }
    std::vector<uint8_t> block(text.begin(), text.end());
    // 1 to 8 zero bytes, then the pad count and the sum of the padded text's 16-bit words.
    const uint32_t pad = 8 - static_cast<uint32_t>(block.size() % 8);
    // A length already divisible by 8 still grows by 8: 21 bytes get 3 and become 24, while 24 get
    // 8 and become 32.
    block.insert(block.end(), pad, 0);
    uint32_t sum = 0;
    // Words are read low byte first, so the bytes 41 42 add 0x4241. The padded length is even, so
    // no last byte is left out.
    for (size_t i = 0; i + 1 < block.size(); i += 2) sum += static_cast<uint32_t>(block[i] | block[i + 1] << 8);
    // The sum is complete before these two words are appended, so it covers neither of them.
    // Together they add 8 bytes, which keeps the length a multiple of the 8-byte Triple DES block.
    AppendUInt32(block, pad);
    AppendUInt32(block, sum);
    uint32_t length = static_cast<uint32_t>(block.size());
    TripleDesEncrypt(key_, block.data(), &length);
    return RegistrationPrefix(kind) + LowNibbleFirstHex(block);
}

int CServerDBConnection::StartRequest(int pending, const std::string& path) {
    const std::string host = NextHost();
    if (!session_) return LIB_FAILED;
    int result = session_->Connect(host);
    if (result != LIB_OK) return result;
    // Recorded before the GET, so that its answer always finds it.
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending_ = pending;
    }
    result = session_->Get(path, false);
    // A GET that did not start leaves nothing to wait for, so the note made above is taken back.
    if (result != LIB_OK) {
        std::lock_guard<std::mutex> guard(lock_);
        pending_ = PENDING_NONE;
    }
    return result;
}

int CServerDBConnection::SendRegistration(int kind) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Stored before the request starts, because OnRegistrationAnswer judges the answer by this
        // kind.
        kind_ = kind;
    }
    return StartRequest(PENDING_REGISTRATION, BuildRegistrationPath(kind));
}

int CServerDBConnection::SendServerLookup() { return StartRequest(PENDING_LOOKUP, BuildServerLookupPath()); }

void CServerDBConnection::Cancel() {
    {
        // Forgotten before the session is closed: a callback that has not yet taken the request
        // then finds PENDING_NONE and pushes nothing.
        std::lock_guard<std::mutex> guard(lock_);
        pending_ = PENDING_NONE;
    }
    if (session_) {
        session_->CloseRequest();
        session_->Close();
    }
}

int CServerDBConnection::GetPendingRequest() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pending_;
}

WString CServerDBConnection::GetNickname() const {
    std::lock_guard<std::mutex> guard(lock_);
    return nickname_;
}

// Reads and clears in one hold of the lock, so of two callers racing for the same request just one
// gets it and it is reported once.
int CServerDBConnection::TakePending() {
    std::lock_guard<std::mutex> guard(lock_);
    const int pending = pending_;
    pending_ = PENDING_NONE;
    return pending;
}

void CServerDBConnection::OnHTTPResponse(const uint8_t* body, uint32_t length) {
    // Closed before an event is pushed: the worker may answer the event with a new request, and a
    // later Close here would cut that one off.
    session_->Close();
    switch (TakePending()) {
    case PENDING_REGISTRATION: OnRegistrationAnswer(AsText(body, length)); break;
    case PENDING_LOOKUP: OnLookupAnswer(AsText(body, length)); break;
    default: break;
    }
}

void CServerDBConnection::OnHTTPError(int result, const uint8_t*, uint32_t, int, const WString&) {
    session_->Close();
    switch (TakePending()) {
    case PENDING_REGISTRATION:
        // Counted before the push, so the worker sees the new value when it handles the event:
        // after one failure CanRetryRegistration is still true, after two it is false.
        ++registrationFailures_;
        queue_->Push(new CRegistrationFailureEvent(result, WString()));
        break;
    case PENDING_LOOKUP: queue_->Push(new CLoginFailedEvent(result)); break;
    default: break;
    }
}

void CServerDBConnection::OnRegistrationAnswer(std::string_view body) {
    WString answeredId;
    bool accepted = false;
    WString failureText;
    WString nickname;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Accepted means that the answer repeats the user ID that was sent, ignoring case. A kind
        // outside 1 to 3 is refused without reading the body.
        if (kind_ >= 1 && kind_ <= 3)
            accepted = ReadAttribute(body, "userID", answeredId) && EqualsNoCase(answeredId, userId_);
        WString value;
        // When the attribute is absent, the stored nickname stays and goes into the success event.
        if (accepted && kind_ == 3 && ReadAttribute(body, "nickname", value)) nickname_ = value;
        if (!accepted && kind_ == 2 && ReadAttribute(body, "optionalIDs", value)) failureText = value;
        nickname = nickname_;
    }
    // An answer ends the run of transport failures.
    registrationFailures_ = 0;
    if (accepted) {
        queue_->Push(new CRegistrationSuccessEvent(nickname));
    } else {
        queue_->Push(new CRegistrationFailureEvent(kRefused, failureText));
    }
}

void CServerDBConnection::OnLookupAnswer(std::string_view body) {
    std::string host;
    uint16_t port = 0;
    if (ParseServerAddress(body, host, port)) {
        queue_->Push(new CLoginSucceededEvent(host, port));
    } else {
        queue_->Push(new CLoginFailedEvent(LIB_BAD_SERVER_ANSWER));
    }
}

bool CServerDBConnection::ReadAttribute(std::string_view body, std::string_view name, WString& value) {
    // The leading blank and the closing =" make the name match whole: looking for "userID" does
    // not stop at "otheruserID".
    const std::string pattern = " " + std::string(name) + "=\"";
    const size_t at = body.find(pattern);
    if (at == std::string_view::npos) return false;
    const size_t start = at + pattern.size();
    const size_t end = body.find('"', start);
    value = AnsiToWide(body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    return true;
}

// The text server="h:1F90" gives host "h" and port 8080. The value is cut at its first colon, so a
// second colon lands among the digits and fails the hex check.
bool CServerDBConnection::ParseServerAddress(std::string_view body, std::string& host, uint16_t& port) {
    constexpr std::string_view kPattern = "server=\"";
    const size_t at = body.find(kPattern);
    if (at == std::string_view::npos) return false;
    const size_t start = at + kPattern.size();
    const size_t end = body.find('"', start);
    if (end == std::string_view::npos) return false;
    const std::string_view value = body.substr(start, end - start);
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos) return false;
    // Hex digits only: no sign, blank or "0x".
    const std::string_view digits = value.substr(colon + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return false;
    uint16_t parsed = 0;
    if (!StringToUInt16A(digits, 16, parsed)) return false;
    // Written after the last check, so on false the caller's host and port are unchanged.
    host = std::string(value.substr(0, colon));
    port = parsed;
    return true;
}
