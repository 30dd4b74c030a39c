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

void AppendUInt32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Two upper-case hex digits per byte, the low nibble first.
std::string LowNibbleFirstHex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b & 0xF];
        out += kDigits[b >> 4];
    }
    return out;
}

std::string_view AsText(const uint8_t* body, uint32_t length) {
    if (!body) return {};
    return std::string_view(reinterpret_cast<const char*>(body), length);
}

}  // namespace

CServerDBConnection::CServerDBConnection() = default;

CServerDBConnection::~CServerDBConnection() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending = PENDING_NONE;
    }
    delete m_session;
}

int CServerDBConnection::Init(CCommandQueue* queue, std::string_view firstHost, std::string_view secondHost,
                              std::string_view imei, std::string_view registrationKey) {
    m_queue = queue;
    m_firstHost = firstHost;
    m_secondHost = secondHost;
    m_imei = imei;
    m_key = DeriveTripleDesKeys(registrationKey);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending = PENDING_NONE;
    }
    m_nextIsFirst = true;
    delete m_session;
    m_session = new CHTTPSession(this);
    return m_session->Init(kTimeoutMs);
}

void CServerDBConnection::SetAccount(const WString& userId, const WString& nickname, const WString& password,
                                     const WString& email) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_userId = userId;
    m_nickname = nickname;
    m_password = password;
    m_email = email;
    m_registrationFailures = 0;
}

std::string CServerDBConnection::NextHost() {
    const bool first = m_nextIsFirst;
    m_nextIsFirst = !m_nextIsFirst;
    return first ? m_firstHost : m_secondHost;
}

std::string CServerDBConnection::BuildServerLookupPath() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return kLookupPrefix + PercentEncode(m_imei) + "&versionPar=" + FormatString("%X", kProtocolVersion) +
           "&userPar=" + PercentEncode(WideToUtf8(m_userId));
}

std::string CServerDBConnection::BuildRegistrationPath(int kind) const {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::string user = WideToUtf8(m_userId);
        const std::string password = WideToUtf8(m_password);
        const std::string nick = WideToUtf8(m_nickname);
        const std::string email = WideToUtf8(m_email);
        text = FormatString("usrID=%s&password=%s&nick=%s&email=%s", user.c_str(), password.c_str(), nick.c_str(),
                            email.c_str());
    }
    std::vector<uint8_t> block(text.begin(), text.end());
    // 1 to 8 zero bytes, then the pad count and the sum of the padded text's 16-bit words.
    const uint32_t pad = 8 - static_cast<uint32_t>(block.size() % 8);
    block.insert(block.end(), pad, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < block.size(); i += 2) sum += static_cast<uint32_t>(block[i] | block[i + 1] << 8);
    AppendUInt32(block, pad);
    AppendUInt32(block, sum);
    uint32_t length = static_cast<uint32_t>(block.size());
    TripleDesEncrypt(m_key, block.data(), &length);
    return RegistrationPrefix(kind) + LowNibbleFirstHex(block);
}

int CServerDBConnection::StartRequest(int pending, const std::string& path) {
    const std::string host = NextHost();
    if (!m_session) return LIB_FAILED;
    int result = m_session->Connect(host);
    if (result != LIB_OK) return result;
    // Recorded before the GET, so that its answer always finds it.
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending = pending;
    }
    result = m_session->Get(path, false);
    if (result != LIB_OK) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending = PENDING_NONE;
    }
    return result;
}

int CServerDBConnection::SendRegistration(int kind) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_kind = kind;
    }
    return StartRequest(PENDING_REGISTRATION, BuildRegistrationPath(kind));
}

int CServerDBConnection::SendServerLookup() { return StartRequest(PENDING_LOOKUP, BuildServerLookupPath()); }

void CServerDBConnection::Cancel() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending = PENDING_NONE;
    }
    if (m_session) {
        m_session->CloseRequest();
        m_session->Close();
    }
}

int CServerDBConnection::GetPendingRequest() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending;
}

WString CServerDBConnection::GetNickname() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nickname;
}

int CServerDBConnection::TakePending() {
    std::lock_guard<std::mutex> guard(m_lock);
    const int pending = m_pending;
    m_pending = PENDING_NONE;
    return pending;
}

void CServerDBConnection::OnHTTPResponse(const uint8_t* body, uint32_t length) {
    m_session->Close();
    switch (TakePending()) {
    case PENDING_REGISTRATION: OnRegistrationAnswer(AsText(body, length)); break;
    case PENDING_LOOKUP: OnLookupAnswer(AsText(body, length)); break;
    default: break;
    }
}

void CServerDBConnection::OnHTTPError(int result, const uint8_t*, uint32_t, int, const WString&) {
    m_session->Close();
    switch (TakePending()) {
    case PENDING_REGISTRATION:
        ++m_registrationFailures;
        m_queue->Push(new CRegistrationFailureEvent(result, WString()));
        break;
    case PENDING_LOOKUP: m_queue->Push(new CLoginFailedEvent(result)); break;
    default: break;
    }
}

void CServerDBConnection::OnRegistrationAnswer(std::string_view body) {
    WString answeredId;
    bool accepted = false;
    WString failureText;
    WString nickname;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_kind >= 1 && m_kind <= 3)
            accepted = ReadAttribute(body, "userID", answeredId) && EqualsNoCase(answeredId, m_userId);
        WString value;
        if (accepted && m_kind == 3 && ReadAttribute(body, "nickname", value)) m_nickname = value;
        if (!accepted && m_kind == 2 && ReadAttribute(body, "optionalIDs", value)) failureText = value;
        nickname = m_nickname;
    }
    // An answer ends the run of transport failures.
    m_registrationFailures = 0;
    if (accepted) {
        m_queue->Push(new CRegistrationSuccessEvent(nickname));
    } else {
        m_queue->Push(new CRegistrationFailureEvent(kRefused, failureText));
    }
}

void CServerDBConnection::OnLookupAnswer(std::string_view body) {
    std::string host;
    uint16_t port = 0;
    if (ParseServerAddress(body, host, port)) {
        m_queue->Push(new CLoginSucceededEvent(host, port));
    } else {
        m_queue->Push(new CLoginFailedEvent(LIB_BAD_SERVER_ANSWER));
    }
}

bool CServerDBConnection::ReadAttribute(std::string_view body, std::string_view name, WString& value) {
    const std::string pattern = " " + std::string(name) + "=\"";
    const size_t at = body.find(pattern);
    if (at == std::string_view::npos) return false;
    const size_t start = at + pattern.size();
    const size_t end = body.find('"', start);
    value = AnsiToWide(body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    return true;
}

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
    host = std::string(value.substr(0, colon));
    port = parsed;
    return true;
}
