#pragma once
// Usage statistics: account events, connection events and the packet-delay figures of each call
// go to the provider's statistics host as the query of an HTTP GET, one request at a time.
// Reports are fire-and-forget: answers are not read and a failed report is dropped.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "foundation/date_time.h"
#include "foundation/http_session.h"
#include "foundation/sync.h"
#include "platform/base/types.h"

class CStat : public IHTTPSessionCallback {
public:
    // Account events of ReportEvent.
    enum EventType { EVENT_REGISTRATION_SENT = 0, EVENT_REGISTERED = 1, EVENT_GATEWAY_REGISTERED = 2, EVENT_LOGIN = 3 };
    // Connection events of ReportConnectionEvent.
    enum ConnectionEvent { CONN_AFTER_LOGIN = 2, CONN_UMTS = 5, CONN_GPRS = 6, CONN_EDGE = 7, CONN_WIFI = 8 };

    static constexpr const char* kVersion = "03350348";
    static constexpr uint32_t kTimeoutMs = 30000;
    // Ping figures above this are not believed: the whole packet-delay report is sent as zeros.
    static constexpr uint32_t kMaxTripMs = 50000;

    // Takes the creation time.
    CStat(std::string_view imei, std::string_view baseUrl);
    // Closes the HTTP session first; pending reports are dropped.
    ~CStat() override;
    CStat(const CStat&) = delete;
    CStat& operator=(const CStat&) = delete;

    // Starts the HTTP session (30000 ms) and connects it to the base URL; the first failure's
    // LibResultCode, else 0.
    [[nodiscard]] int Init();
    void SetUserId(const WString& userId);

    // Worker thread. Types 2 and 3 are reported only after a type 0 in this run; other types are
    // ignored.
    void ReportEvent(int type, const WString& text);
    // Kinds 2, 5, 6, 7 and 8; other kinds are ignored.
    void ReportConnectionEvent(int kind);
    // The figures of a call just ended (ping round trips in ms; minimum 65535 when none).
    void ReportPacketDelay(uint32_t sessionId, uint32_t samples, uint32_t averageTrip, uint32_t maxTrip,
                           uint32_t minTrip, uint32_t drops);

    // Teardown: closes the HTTP connection; the next report connects again. A report in flight is
    // lost, and the next pending one is sent.
    void Disconnect();
    // Closes the HTTP connection and drops every pending report.
    void Shutdown();

    // '+' -> "%2B", '/' -> "%2F", ':' -> "%3A", '.' -> "%2E", blank -> '_' in the whole text.
    static void Escape(std::string& query);
    // Sends the report now when idle, else queues it behind the others.
    void Enqueue(std::string query);

    bool IsIdle();
    size_t GetPendingCount();

    // IHTTPSessionCallback: both end the report in flight (HTTP session thread).
    void OnHTTPError(int result, const uint8_t* body, uint32_t length, int status, const WString& location) override;
    void OnHTTPResponse(const uint8_t* body, uint32_t length) override;

private:
    // A text from the user or the device, ready for the query: UTF-8, percent-encoded except for
    // what Escape writes itself.
    static std::string Value(WStringView text);
    static std::string Value(std::string_view text);
    void OnCompleted();
    void SendLocked(const std::string& query);
    std::string UserValue();

    std::string imei_;
    WString userId_;
    bool connected_ = false;
    CHTTPSession* session_;  // owned; stays valid while its thread ends in the destructor
    CDateTime created_;
    std::deque<std::string> pending_;
    CCriticalSection lock_;  // pending reports, idle and connected flags
    bool idle_ = true;
    std::string baseUrl_;
    bool registrationSent_ = false;
    bool closed_ = false;  // shut down: nothing more is sent
};
