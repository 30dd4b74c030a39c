#pragma once
// The hotspot login: finds out whether the service's test page comes through or a hotspot
// gateway redirects it, and logs into a WISPr gateway with the stored (or newly asked) hotspot
// credentials. The whole test is bounded by 60 s; the credentials screen waits for the user.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connection/connection_config.h"
#include "connection/connection_host.h"
#include "foundation/http_session.h"
#include "foundation/thread.h"

class ITestWISPrConnectionCallback {
public:
    virtual void OnTestResult(bool passed) = 0;

protected:
    ~ITestWISPrConnectionCallback() = default;
};

// Text search for an element's content (no XML parser): empty when missing or empty.
std::string FindElement(const std::string& text, const std::string& name);
// Form encoding: letters and digits kept, space as '+', every other byte as %XX.
std::string UrlEncode(const std::string& text);

class CTestWISPrConnection : private IHTTPSessionCallback, public ICredentialsCallback, private ITimerTaskCallback {
public:
    CTestWISPrConnection(IConnectionHost& host, const ConnectionConfig& config);
    // Stops the timer and the HTTP session; no report follows.
    ~CTestWISPrConnection() override;

    // Starts the test for the network; the result comes through owner (on the session's or the
    // timer's thread). noPrompt: never ask for credentials.
    void Start(const std::string& ssid, ITestWISPrConnectionCallback* owner, bool noPrompt);
    // Ends the test without a report.
    void Cancel();

    void OnCredentials(const WString& userName, const WString& password) override;
    void OnCancel() override;

private:
    enum class Stage { Idle, Finding, Login, AwaitingCredentials };
    enum class Outcome { None, Passed, Failed, AskCredentials };

    void OnHTTPError(int result, const uint8_t* body, uint32_t length, int status, const WString& location) override;
    void OnHTTPResponse(const uint8_t* body, uint32_t length) override;
    void OnTimer() override;

    // All *Locked members run under lock_ and return what to report once it is released.
    Outcome RunFindingLocked();
    Outcome FindingResponseLocked(const std::string& body);
    Outcome FindingErrorLocked(int status, const std::string& body, const WString& location);
    Outcome RedirectLocked(const std::string& body, bool& found);
    Outcome FollowLocked(const WString& location, bool& sent);
    Outcome RunLoginLocked();
    Outcome LoginResponseLocked(const std::string& body);
    Outcome FailLocked(bool needCredentials);
    void Deliver(Outcome outcome, const WString& replyMessage);

    IConnectionHost& host_;
    ConnectionConfig config_;
    std::unique_ptr<CHTTPSession> session_;
    std::unique_ptr<CTimerTask> timer_;
    std::mutex lock_;
    ITestWISPrConnectionCallback* owner_ = nullptr;
    Stage stage_ = Stage::Idle;
    std::string ssid_;
    bool noPrompt_ = false;
    bool followingRedirect_ = false;
    WString userName_;
    WString password_;
    std::string loginUrl_;
    WString location_;  // the login stage's stored redirect
    WString replyMessage_;
    int hops_ = 0;  // redirects followed in this attempt
};
