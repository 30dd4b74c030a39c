/*
 * Checks whether a Wi-Fi network really lets traffic through, and logs in at a WISPr hotspot
 * gateway when it does not. A small test page is requested first; a gateway answers with a
 * redirect naming its login URL, the credentials are posted there, and the reply code decides the
 * result. The methods ending in Locked run under the lock and return an outcome, which their
 * callers pass to Deliver after unlocking. The stage tells which callbacks still count, so late
 * ones are ignored.
 */
#include "connection/wispr_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "connection/wispr_info.h"
#include "foundation/result.h"
#include "foundation/strings.h"

namespace {

constexpr uint32_t kTestLimitMs = 60000;
constexpr uint32_t kRequestTimeoutMs = 30000;
constexpr int kMaxHops = 10;  // redirects followed per attempt, so a loop cannot hammer the gateway
const char kAcceptTypes[] =
    "text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png,*/*;q=0.5";

// A decimal number; -1 when the text is not one.
long Decimal(const std::string& text) {
    // Nine digits at most keep the value within a 32-bit long. A sign, a blank or an empty text
    // gives -1, which no valid number can produce.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) return -1;
    return std::strtol(text.c_str(), nullptr, 10);
}

// The value of a UAM key ("&amp;name=") up to the next "&amp;" or the end.
bool UamValue(const std::string& url, const std::string& name, std::string& value) {
    // The URL was cut out of XML without decoding, so its separators are still the escaped form.
    // With name "uamport", a URL containing "&amp;uamport=3990&amp;challenge=ab" gives "3990".
    std::string key = "&amp;" + name + "=";
    size_t at = url.find(key);
    if (at == std::string::npos) return false;
    size_t start = at + key.size();
    size_t end = url.find("&amp;", start);
    value = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

// The lower-case host of a URL, without scheme, port or path; empty when there is none.
std::string UrlHost(const std::string& url) {
    WString base;
    (void)CHTTPSession::SplitUrl(AnsiToWide(url), base);
    std::string host = WideToAnsi(base);
    const size_t scheme = host.find("://");
    if (scheme != std::string::npos) host = host.substr(scheme + 3);
    const size_t colon = host.rfind(':');
    // A colon with a closing bracket after it lies inside an IPv6 literal and is not a port
    // separator.
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.resize(colon);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return host;
}

}  // namespace

// Returns the text between the first opening tag and the first closing tag of that name. The
// opening tag is matched without its end, so it may carry attributes. Anything missing gives an
// empty text, which lets callers nest lookups and test only the last result.
std::string FindElement(const std::string& text, const std::string& name) {
    size_t open = text.find("<" + name);
    size_t close = text.find("</" + name + ">");
    if (open == std::string::npos || close == std::string::npos || close <= open) return {};
    size_t gt = text.find('>', open);
    // An opening tag that is not finished before the closing one would yield a wrong range, so it
    // counts as missing.
    if (gt == std::string::npos || gt >= close) return {};
    return text.substr(gt + 1, close - gt - 1);
}

std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned, since a negative value would index outside the hex table.
    // Byte 0xE9 gives 14 and 9, written as "%E9".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

CTestWISPrConnection::CTestWISPrConnection(IConnectionHost& host, const ConnectionConfig& config)
    : host_(host),
      config_(config),
      session_(std::make_unique<CHTTPSession>(static_cast<IHTTPSessionCallback*>(this))),
      timer_(std::make_unique<CTimerTask>()) {
    session_->SetTrustedCaFile(config_.trustedCaFile);
    session_->SetMaxBodyBytes(256 * 1024);
    // A thread that cannot start now is started by the first Connect; until then requests fail.
    (void)session_->Init(kRequestTimeoutMs);
}

CTestWISPrConnection::~CTestWISPrConnection() {
    // The credentials screen may still be up with this test as its requester.
    host_.WithdrawHotspotCredentials(this);
    // With the stage idle, a response or expiry already on its way does nothing while the timer
    // and session are taken down.
    Cancel();
    timer_.reset();  // joins the timer's thread: no expiry runs after this
    session_.reset();
}

void CTestWISPrConnection::Start(const std::string& ssid, ITestWISPrConnectionCallback* owner, bool noPrompt) {
    std::unique_lock<std::mutex> guard(lock_);
    owner_ = owner;
    ssid_ = ssid;
    noPrompt_ = noPrompt;
    TWISPrProvider provider;
    // For a network without a stored provider the old credentials are cleared, so a gateway's
    // redirect leads to the credentials screen, not to a login with another network's name.
    if (host_.HotspotProviders().FindProviderBySSID(ssid, provider)) {
        userName_ = provider.userName;
        password_ = provider.password;
    } else {
        userName_.clear();
        password_.clear();
    }
    // The limit starts before the request, so a connect that fails at once can stop it again in
    // FailLocked.
    timer_->Start(kTestLimitMs, this);
    Outcome outcome = RunFindingLocked();
    // The owner may call back into this object from its result method, and the mutex is not
    // recursive, so delivery happens after unlocking.
    guard.unlock();
    Deliver(outcome, {});
}

void CTestWISPrConnection::Cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    // A cancelled test reports nothing to its owner.
    stage_ = Stage::Idle;
    session_->Close();
    timer_->Stop();
}

void CTestWISPrConnection::OnCredentials(const WString& userName, const WString& password) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stage_ != Stage::AwaitingCredentials) return;
    }
    // The view switch may wait for the GUI thread's view lock: not under the engine's lock.
    host_.ShowWait(787, 9);
    host_.LeaveHotspotCredentials();
    std::unique_lock<std::mutex> guard(lock_);
    // The lock was free during the view switch, so a cancel may have ended the test meanwhile; the
    // stage is checked again.
    if (stage_ != Stage::AwaitingCredentials) return;
    userName_ = userName;
    password_ = password;
    timer_->Start(kTestLimitMs, this);
    // The check starts over from the test page, so the login URL comes from a new gateway answer.
    Outcome outcome = RunFindingLocked();
    guard.unlock();
    Deliver(outcome, {});
}

void CTestWISPrConnection::OnCancel() {
    std::unique_lock<std::mutex> guard(lock_);
    if (stage_ != Stage::AwaitingCredentials) return;
    // Asking is ruled out here, otherwise closing the screen would bring it up again.
    Outcome outcome = FailLocked(false);
    guard.unlock();
    Deliver(outcome, {});
}

void CTestWISPrConnection::OnTimer() {
    std::unique_lock<std::mutex> guard(lock_);
    // An expiry that was waiting for the lock may find the test finished or the user typing;
    // neither may be failed by it.
    if (stage_ != Stage::Finding && stage_ != Stage::Login) return;
    session_->Close();
    Outcome outcome = FailLocked(false);
    guard.unlock();
    Deliver(outcome, {});
}

void CTestWISPrConnection::OnHTTPResponse(const uint8_t* body, uint32_t length) {
    if (length == 0) return;
    std::string text(reinterpret_cast<const char*>(body), length);
    std::unique_lock<std::mutex> guard(lock_);
    Outcome outcome = Outcome::None;
    if (stage_ == Stage::Finding)
        outcome = FindingResponseLocked(text);
    else if (stage_ == Stage::Login)
        outcome = LoginResponseLocked(text);
    // The message is copied under the lock because a new run clears it.
    WString message = replyMessage_;
    guard.unlock();
    Deliver(outcome, message);
}

void CTestWISPrConnection::OnHTTPError(int result, const uint8_t* body, uint32_t length, int status,
                                       const WString& location) {
    (void)result;
    std::string text = length > 0 ? std::string(reinterpret_cast<const char*>(body), length) : std::string();
    std::unique_lock<std::mutex> guard(lock_);
    Outcome outcome = Outcome::None;
    if (stage_ == Stage::Finding) {
        outcome = FindingErrorLocked(status, text, location);
    } else if (stage_ == Stage::Login) {
        if (status == 301 || status == 302) {
            // The target is kept, and the body is examined first: a gateway reply in it takes
            // precedence over following the redirect.
            location_ = location;
            outcome = LoginResponseLocked(text);
        } else {
            outcome = FailLocked(false);
        }
    }
    WString message = replyMessage_;
    guard.unlock();
    Deliver(outcome, message);
}

CTestWISPrConnection::Outcome CTestWISPrConnection::RunFindingLocked() {
    stage_ = Stage::Finding;
    followingRedirect_ = false;
    // The count covers the whole run: redirects during the login add to those of the check.
    hops_ = 0;
    replyMessage_.clear();
    loginUrl_.clear();
    session_->Close();
    if (session_->Connect("http://" + config_.webHost) != LIB_OK) return FailLocked(false);
    (void)session_->Get("/t.txt", false);  // not sent: the time limit ends the test
    return Outcome::None;
}

CTestWISPrConnection::Outcome CTestWISPrConnection::FindingResponseLocked(const std::string& body) {
    // After a followed redirect only a gateway message with a login URL is of use; the test page's
    // own content no longer counts as a pass.
    if (followingRedirect_) {
        bool found = false;
        Outcome outcome = RedirectLocked(body, found);
        return found ? outcome : FailLocked(false);
    }
    // The body must match exactly. The only other accepted answer is a page that refreshes to the
    // test page.
    if (body == "t") return (stage_ = Stage::Idle, Outcome::Passed);
    if (body.find("META HTTP-EQUIV=\"Refresh\"") != std::string::npos && body.find("URL=/t.txt") != std::string::npos)
        return (stage_ = Stage::Idle, Outcome::Passed);
    return FailLocked(false);
}

CTestWISPrConnection::Outcome CTestWISPrConnection::FindingErrorLocked(int status, const std::string& body,
                                                                       const WString& location) {
    if (status != 302) return FailLocked(false);
    bool found = false;
    Outcome outcome = RedirectLocked(body, found);
    // A gateway message in the body wins over the Location header, which is followed only when
    // there is none.
    if (found) return outcome;
    bool sent = false;
    outcome = FollowLocked(location, sent);
    // The flag changes how the next normal response is read, so it is set only once a request is
    // really out.
    if (sent) followingRedirect_ = true;
    return outcome;
}

CTestWISPrConnection::Outcome CTestWISPrConnection::RedirectLocked(const std::string& body, bool& found) {
    std::string gateway = FindElement(body, "WISPAccessGatewayParam");
    std::string redirect = FindElement(gateway, "Redirect");
    std::string loginUrl = FindElement(redirect, "LoginURL");
    // A missing or malformed code reads as -1, so it cannot pass for the 0 that marks a valid
    // redirect.
    found = Decimal(FindElement(redirect, "ResponseCode")) == 0 && !loginUrl.empty();
    if (!found) return Outcome::None;
    loginUrl_ = loginUrl;
    // One of the two being filled is enough to try a login. The found flag stays set, so the
    // caller returns this outcome and does not follow the Location header.
    if (userName_.empty() && password_.empty()) return FailLocked(true);
    return RunLoginLocked();
}

CTestWISPrConnection::Outcome CTestWISPrConnection::FollowLocked(const WString& location, bool& sent) {
    sent = false;
    // The count rises before the comparison, so ten redirects are followed and the eleventh fails.
    // An empty target fails without being counted.
    if (location.empty() || ++hops_ > kMaxHops) return FailLocked(false);
    WString base;
    WString path = CHTTPSession::SplitUrl(location, base);
    session_->Close();
    if (base.empty() || session_->Connect(WideToAnsi(base)) != LIB_OK ||
        session_->Get(WideToAnsi(path), false) != LIB_OK)
        return FailLocked(false);
    sent = true;
    return Outcome::None;
}

CTestWISPrConnection::Outcome CTestWISPrConnection::RunLoginLocked() {
    stage_ = Stage::Login;
    // A target left from an earlier login must not be followed by this one.
    location_.clear();
    // The login URL is the one the gateway answering this check named; nothing reached after the
    // login started can name another. Credentials go to it only over HTTPS, whose certificate the
    // session checks against the trusted CA.
    WString base;
    WString path = CHTTPSession::SplitUrl(AnsiToWide(loginUrl_), base);
    const bool secure = WideToAnsi(base).rfind("https://", 0) == 0;
    if (base.empty() || !secure || UrlHost(loginUrl_).empty()) return FailLocked(false);

    std::string form = "button=Login";
    std::string uamip, uamport, challenge;
    // All three values are needed; if one is absent, the login goes out as a plain form without
    // the extra fields.
    bool uam = UamValue(loginUrl_, "uamip", uamip) && UamValue(loginUrl_, "uamport", uamport) &&
               UamValue(loginUrl_, "challenge", challenge);
    if (uam) {
        form += "&uamip=" + UrlEncode(uamip) + "&uamport=" + uamport + "&challenge=" + challenge +
                "&ClientId=velmo&ClientVersion=" + UrlEncode("1.0") +
                "&DeviceId=nokiaN80&DeviceOS=symbian&HotspotName=" + UrlEncode(ssid_);
    }
    form += "&UserName=" + UrlEncode(WideToAnsi(userName_));
    // This suffix is already encoded ("%23" is "#"), so it is added after UrlEncode, which would
    // turn its percent sign into "%25".
    if (uam) form += "%23fon";
    form += "&Password=" + UrlEncode(WideToAnsi(password_));
    // Only the host is sent: "example:8080" becomes "example", and a name without a colon is kept
    // whole.
    std::string webHost = config_.webHost.substr(0, config_.webHost.find(':'));
    form += "&FNAME=0&OriginatingServer=" + UrlEncode(webHost) + "\r\n";

    session_->Close();
    if (session_->Connect(WideToAnsi(base)) != LIB_OK) return FailLocked(false);
    HTTPPostRequest request;
    // The request points into the form's buffer, so the form must not change before the post.
    request.body = reinterpret_cast<const uint8_t*>(form.data());
    request.length = static_cast<uint32_t>(form.size());
    request.acceptTypes = AnsiToWide(kAcceptTypes);
    request.contentType = u"application/x-www-form-urlencoded";
    request.secure = true;
    if (session_->Post(path, request) != LIB_OK) return FailLocked(false);
    return Outcome::None;
}

CTestWISPrConnection::Outcome CTestWISPrConnection::LoginResponseLocked(const std::string& body) {
    std::string gateway = FindElement(body, "WISPAccessGatewayParam");
    std::string reply = FindElement(gateway, "AuthenticationReply");
    if (reply.empty()) reply = FindElement(gateway, "AuthenticationPollReply");
    // -2 marks a page without any reply element. It stays distinct from -1, a reply whose code is
    // unreadable: the first follows the stored redirect, the second fails.
    long code = reply.empty() ? -2 : Decimal(FindElement(reply, "ResponseCode"));
    if (code == -2) {
        bool sent = false;
        // Without a stored target this fails. Otherwise the stage stays at login, so the next page
        // is read as a login reply too.
        return FollowLocked(location_, sent);
    }
    // Code 50 is the accepted login; only then are the credentials handed to the host.
    if (code == 50) {
        host_.SetWISPrCredentials(ssid_, userName_, password_);
        stage_ = Stage::Idle;
        return Outcome::Passed;
    }
    // Code 100 is a refused login: the gateway's message is kept for Deliver, and the user may
    // enter other credentials.
    if (code == 100) {
        replyMessage_ = AnsiToWide(FindElement(reply, "ReplyMessage"));
        return FailLocked(true);
    }
    // Code 201 means the result is still pending, to be fetched from the given URL. Each such
    // fetch counts as a hop, so a gateway that keeps answering 201 ends in failure.
    if (code == 201) {
        std::string results = FindElement(reply, "LoginResultsURL");
        bool sent = false;
        return FollowLocked(AnsiToWide(results), sent);
    }
    return FailLocked(false);
}

CTestWISPrConnection::Outcome CTestWISPrConnection::FailLocked(bool needCredentials) {
    timer_->Stop();
    // Without permission to prompt, missing or refused credentials are a plain failure.
    if (needCredentials && !noPrompt_) {
        stage_ = Stage::AwaitingCredentials;  // waits for the user without a time limit
        return Outcome::AskCredentials;
    }
    stage_ = Stage::Idle;
    return Outcome::Failed;
}

void CTestWISPrConnection::Deliver(Outcome outcome, const WString& replyMessage) {
    // No outcome means that a request is still under way or the callback was stale, so nobody is
    // told.
    if (outcome == Outcome::None) return;
    // The gateway's reason comes first, then the screen to enter other credentials.
    if (!replyMessage.empty() && (outcome == Outcome::AskCredentials || outcome == Outcome::Failed))
        host_.ShowError(869, replyMessage);
    if (outcome == Outcome::AskCredentials) {
        host_.EndWait();
        // The owner hears nothing yet; its result follows after OnCredentials or OnCancel.
        host_.ShowHotspotCredentials(ssid_, this);
    }
    if (outcome == Outcome::Passed || outcome == Outcome::Failed) {
        // A pass does not go through FailLocked, so the time limit is stopped here.
        timer_->Stop();
        if (owner_) owner_->OnTestResult(outcome == Outcome::Passed);
    }
}
