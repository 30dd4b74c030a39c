/*
 * Turns usage events into query strings and sends them as HTTP GETs, one at a time. Each report is
 * built, escaped as a whole and then either sent at once or put in the queue. When the request in
 * flight ends, by answer or error, the HTTP thread starts the oldest waiting report. While lock_
 * is free and the reporter is not closed, idle_ implies an empty queue, so a new report cannot
 * overtake older ones. Disconnect completes a request while already holding lock_, so that lock
 * must allow re-entry by its owner.
 */
#include "engine/stat.h"

#include "engine/query_encoding.h"
#include "foundation/result.h"
#include "foundation/strings.h"

namespace {

std::string DateText(const CDateTime& t) { return FormatString("%02u/%02u/%04u", t.day, t.month, t.year); }

std::string TimeText(const CDateTime& t) { return FormatString("%02u:%02u:%02u", t.hour, t.minute, t.second); }

// Null for an unknown type, which makes ReportEvent return without sending.
const char* AccountEventId(int type) {
    static constexpr const char* kIds[] = {"70", "71", "72", "73"};
    return type >= 0 && type <= 3 ? kIds[type] : nullptr;
}

// The extra key of an account event; none for type 0.
const char* AccountEventKey(int type) {
    switch (type) {
    case CStat::EVENT_REGISTERED:
    case CStat::EVENT_LOGIN: return "Nick";
    case CStat::EVENT_GATEWAY_REGISTERED: return "SkypeName";
    default: return nullptr;
    }
}

const char* ConnectionEventId(int kind) {
    switch (kind) {
    case CStat::CONN_AFTER_LOGIN: return "AfterLogin";
    case CStat::CONN_UMTS: return "UMTSConn";
    case CStat::CONN_GPRS: return "GPRSConn";
    case CStat::CONN_EDGE: return "EDGEConn";
    case CStat::CONN_WIFI: return "WIFIConn";
    default: return nullptr;
    }
}

}  // namespace

CStat::CStat(std::string_view imei, std::string_view baseUrl)
    : imei_(imei), session_(new CHTTPSession(this)), created_(CDateTime::Now()), baseUrl_(baseUrl) {}

CStat::~CStat() {
    {
        // With closed_ set first, a completion that arrives during the delete starts no further
        // report. The lock is released before the delete, since that completion needs it.
        CScopedLock guard(lock_);
        closed_ = true;
        pending_.clear();
    }
    delete session_;
}

int CStat::Init() {
    int result = session_->Init(kTimeoutMs);
    if (result != LIB_OK) return result;
    result = session_->Connect(baseUrl_);
    CScopedLock guard(lock_);
    // A failed connect is not final: SendLocked tries again with the next report.
    connected_ = result == LIB_OK;
    return result;
}

void CStat::SetUserId(const WString& userId) { userId_ = userId; }

std::string CStat::Value(WStringView text) { return Value(WideToUtf8(text)); }

// Blanks stay for Escape, which writes them as '_'; every other byte Escape touches comes out
// of the encoding as Escape would write it.
std::string CStat::Value(std::string_view text) { return PercentEncode(text, " "); }

std::string CStat::UserValue() { return Value(userId_); }

void CStat::ReportEvent(int type, const WString& text) {
    const char* id = AccountEventId(type);
    if (!id) return;
    if (type == EVENT_REGISTRATION_SENT) registrationSent_ = true;
    // Type 1 passes even when no type 0 came before it.
    if ((type == EVENT_GATEWAY_REGISTERED || type == EVENT_LOGIN) && !registrationSent_) return;
    const CDateTime now = CDateTime::Now();
    std::string query = FormatString("?EventId=%s&UserId=%s&VerNum=%s&Date=%s&Time=%s&IMEI=%s", id, UserValue().c_str(),
                                     kVersion, DateText(now).c_str(), TimeText(now).c_str(), Value(imei_).c_str());
    // Type 0 has no key, so its text is not sent.
    if (const char* key = AccountEventKey(type)) query += FormatString("&%s=%s", key, Value(text).c_str());
    // Runs over the finished query, so the separators in date and time are covered too: 09:05:07
    // becomes 09%3A05%3A07. '%' is left alone, so values already encoded by Value are not encoded
    // twice.
    Escape(query);
    Enqueue(std::move(query));
}

void CStat::ReportConnectionEvent(int kind) {
    const char* id = ConnectionEventId(kind);
    if (!id) return;
    const CDateTime now = CDateTime::Now();
    // Whole seconds since the reporter was built; 0 when the clock went back.
    const uint64_t created = created_.ToEpochSeconds();
    const uint64_t at = now.ToEpochSeconds();
    // Unsigned, so a plain difference would wrap to a huge number: created at 100, now 160 gives
    // 60, but now 90 gives 0.
    const uint64_t ttc = at > created ? at - created : 0;
    // Fields are joined by '_' here, not '&', and Escape turns the blank between date and time
    // into '_' as well.
    std::string query = FormatString("?EventId=%s_UserId=%s_VerNum=%s_Time=%s %s_IMEI=%s_ConnType=_TTC=%llu", id,
                                     UserValue().c_str(), kVersion, DateText(now).c_str(), TimeText(now).c_str(),
                                     Value(imei_).c_str(), static_cast<unsigned long long>(ttc));
    Escape(query);
    Enqueue(std::move(query));
}

void CStat::ReportPacketDelay(uint32_t sessionId, uint32_t samples, uint32_t averageTrip, uint32_t maxTrip,
                              uint32_t minTrip, uint32_t drops) {
    // 50000 itself is still accepted. The minimum of 65535 that stands for no pings is above the
    // limit, so such a call is reported as zeros too, drops included; the session ID is still
    // sent.
    if (averageTrip > kMaxTripMs || maxTrip > kMaxTripMs || minTrip > kMaxTripMs) {
        samples = averageTrip = maxTrip = minTrip = drops = 0;
    }
    std::string query = FormatString(
        "?PacketDelay&UserId=%s&sessionId=%u&IMEI=%s&NofSamples=%u&averageOfTrips=%u&MaxTrip=%u&MinTrip=%u&"
        "NOFDrops=%u",
        UserValue().c_str(), sessionId, Value(imei_).c_str(), samples, averageTrip, maxTrip, minTrip, drops);
    Escape(query);
    Enqueue(std::move(query));
}

void CStat::Escape(std::string& query) {
    std::string out;
    // Each escape adds two bytes, so this leaves room for eight before the text has to grow.
    out.reserve(query.size() + 16);
    for (char c : query) {
        switch (c) {
        case '+': out += "%2B"; break;
        case '/': out += "%2F"; break;
        case ':': out += "%3A"; break;
        case '.': out += "%2E"; break;
        case ' ': out += '_'; break;
        default: out += c; break;
        }
    }
    query.swap(out);
}

void CStat::Enqueue(std::string query) {
    CScopedLock guard(lock_);
    if (closed_) return;
    if (idle_) {
        SendLocked(query);
    } else {
        pending_.push_back(std::move(query));
    }
}

// The caller holds lock_. On return idle_ is false if the request is under way and true if it
// could not be started, which is what the loop in OnCompleted tests.
void CStat::SendLocked(const std::string& query) {
    idle_ = false;
    if (!connected_) connected_ = session_->Connect(baseUrl_) == LIB_OK;
    // A report that cannot be started is lost.
    if (!connected_ || session_->Get(query, false) != LIB_OK) idle_ = true;
}

void CStat::OnCompleted() {
    CScopedLock guard(lock_);
    idle_ = true;
    // Send the oldest pending report; one that cannot start is dropped and the next one tried.
    while (!closed_ && idle_ && !pending_.empty()) {
        const std::string query = std::move(pending_.front());
        // Removed before the attempt, so a report that fails to start is not tried again. With
        // three waiting and the first failing, the second goes out and the third stays queued.
        pending_.pop_front();
        SendLocked(query);
    }
}

void CStat::OnHTTPError(int, const uint8_t*, uint32_t, int, const WString&) { OnCompleted(); }

void CStat::OnHTTPResponse(const uint8_t*, uint32_t) { OnCompleted(); }

void CStat::Disconnect() {
    CScopedLock guard(lock_);
    // Cleared first, so that a pending report sent by OnCompleted below connects again rather than
    // using the closed connection.
    connected_ = false;
    session_->Close();
    // A closed request never completes: without this every later report would wait for ever.
    if (!idle_) OnCompleted();
}

void CStat::Shutdown() {
    CScopedLock guard(lock_);
    // Nothing sets this back, so later reports are dropped in Enqueue. That is the difference from
    // Disconnect, after which reporting goes on.
    closed_ = true;
    connected_ = false;
    session_->Close();
    pending_.clear();
    idle_ = true;
}

bool CStat::IsIdle() {
    // The HTTP thread changes the flag too, so the answer may be out of date as soon as the lock
    // is released.
    CScopedLock guard(lock_);
    return idle_;
}

size_t CStat::GetPendingCount() {
    CScopedLock guard(lock_);
    return pending_.size();
}
