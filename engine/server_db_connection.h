#pragma once
// The engine's client of the account database: registers accounts and, before every login, asks
// which session server the account must use. Requests alternate between two database hosts;
// answers come on the HTTP session's thread and go to the command queue as events.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/triple_des.h"
#include "foundation/http_session.h"
#include "platform/base/types.h"

class CCommandQueue;

class CServerDBConnection : public IHTTPSessionCallback {
public:
    enum PendingRequest { PENDING_NONE = 0, PENDING_REGISTRATION = 1, PENDING_LOOKUP = 2 };

    // The key the registration payload is enciphered with, unless a setting gives another one.
    static constexpr const char* kDefaultRegistrationKey = "Vq7Lm2Xc9Rt4Kp1";
    static constexpr uint32_t kTimeoutMs = 30000;
    // The protocol version sent with the server lookup.
    static constexpr uint32_t kProtocolVersion = 0x02050001;
    // Transport failures of one registration after which it is not sent again at once: one try
    // on each host.
    static constexpr int kRegistrationAttempts = 2;
    // A refusal by the database.
    static constexpr int kRefused = -9;

    CServerDBConnection();
    // Closes the HTTP session first, so that no answer arrives while the rest goes.
    ~CServerDBConnection() override;
    CServerDBConnection(const CServerDBConnection&) = delete;
    CServerDBConnection& operator=(const CServerDBConnection&) = delete;

    // Keeps the queue (not owned) and copies the texts; the key text is turned into the cipher
    // key here and not kept. Creates the HTTP session and returns the result of its Init.
    [[nodiscard]] int Init(CCommandQueue* queue, std::string_view firstHost, std::string_view secondHost,
                           std::string_view imei, std::string_view registrationKey = kDefaultRegistrationKey);

    // The texts of the next request (e-mail empty for a login). Worker thread, no request pending.
    // Storing them starts a new registration: its failure count goes back to 0.
    void SetAccount(const WString& userId, const WString& nickname, const WString& password, const WString& email);

    // The first host when the flag is set, else the second; inverts the flag.
    std::string NextHost();
    std::string BuildServerLookupPath() const;
    // The registration path: the kind's prefix and the enciphered payload in hex.
    std::string BuildRegistrationPath(int kind) const;

    // Start a request on the next host; 0, or the first failure's LibResultCode with nothing pending.
    [[nodiscard]] int SendRegistration(int kind);
    int SendServerLookup();
    // Teardown: forgets the pending request and ends it, so that no event follows.
    void Cancel();

    int GetPendingRequest() const;
    // The nickname; a kind-3 registration answer replaces it with the database's value.
    WString GetNickname() const;
    // Transport failures (not refusals) of the current registration so far.
    int GetRegistrationFailures() const { return registrationFailures_; }
    // False once every host has failed the current registration: report the failure instead.
    bool CanRetryRegistration() const { return registrationFailures_ < kRegistrationAttempts; }

    // IHTTPSessionCallback (HTTP session thread).
    void OnHTTPError(int result, const uint8_t* body, uint32_t length, int status, const WString& location) override;
    void OnHTTPResponse(const uint8_t* body, uint32_t length) override;

    // The value of ` name="` in the body, up to the next quote (or the end); false when absent.
    [[nodiscard]] static bool ReadAttribute(std::string_view body, std::string_view name, WString& value);
    // Host and hexadecimal port of `server="host:port"`; false when either does not read.
    [[nodiscard]] static bool ParseServerAddress(std::string_view body, std::string& host, uint16_t& port);

private:
    [[nodiscard]] int StartRequest(int pending, const std::string& path);
    int TakePending();
    void OnRegistrationAnswer(std::string_view body);
    void OnLookupAnswer(std::string_view body);

    int pending_ = PENDING_NONE;
    int kind_ = 0;
    WString userId_;
    WString nickname_;
    WString password_;
    WString email_;
    bool nextIsFirst_ = true;
    std::string firstHost_;
    std::string secondHost_;
    std::string imei_;
    TripleDesKey key_{};
    CHTTPSession* session_ = nullptr;  // owned; stays valid while its thread ends in the destructor
    CCommandQueue* queue_ = nullptr;
    std::atomic<int> registrationFailures_{0};
    mutable std::mutex lock_;  // pending kind, kind and nickname: the worker and the HTTP thread meet here
};
