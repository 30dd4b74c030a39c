// The account-database client against the loopback service and a plain test server on 127.0.0.1:
// host alternation, the three registration kinds, the server lookup, answers, failures, teardown.
#include "engine/server_db_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/command_queue.h"
#include "foundation/result.h"
#include "foundation/strings.h"
#include "platform/base/clock.h"
#include "testing/service/account_db.h"
#include "testing/service/service.h"
#include "testing/service/service_crypto.h"
#include "testing/support/http_test_server.h"
#include "testing/support/temp_root.h"

using velmo::test::HttpReply;
using velmo::test::HttpRequest;
using velmo::test::HttpTestServer;
using velmo::test::WaitUntil;

namespace {

// Drives the account-database client over local HTTP and judges it by the events it leaves on a
// command queue, which the tests drain themselves. A request test gives the client two host URLs
// through Init, sets the account, sends a lookup or registration, then waits for one event and
// checks its type and contents. The fixture uses two full services, so that turns between hosts
// can be seen; the failure, time-out and teardown tests use a scripted server instead. The payload
// and parser tests call the client's builders and parsers with no request at all.
constexpr const char* kImei = "356938035643809";
// The IMEI follows this text directly, so the trailing equals sign belongs to the expected request
// target.
constexpr const char* kLookupPrefix = "/tallyhub/template/genGetPCServerA11.xml?imeiPar=";

// The queue is never started: the test pops what the client pushed.
class DatabaseClientTest : public ::testing::Test {
protected:
    // Both services hold the same account, so a request gets the same answer whichever host has
    // the turn. A fatal failure here makes the framework skip the test body, so the tests may rely
    // on two running services and an initialised client.
    void SetUp() override {
        for (auto& service : services_) {
            velmo::service::Config config;
            config.accounts.push_back({"carol", "secret", "Carol"});
            service = std::make_unique<velmo::service::Service>(config);
            ASSERT_TRUE(service->Start());
        }
        ASSERT_EQ(db_.Init(&queue_, First().BaseUrl(), Second().BaseUrl(), kImei), LIB_OK);
    }

    velmo::service::Service& First() { return *services_[0]; }
    velmo::service::Service& Second() { return *services_[1]; }

    // The next event the client pushed, or null after a few seconds.
    std::unique_ptr<CCommand> NextEvent() {
        // Each poll takes whatever Pop returned into the smart pointer, so a popped event has an
        // owner at once. A null only means the queue was empty at that poll; null is returned when
        // the wait runs out.
        std::unique_ptr<CCommand> event;
        WaitUntil([&] {
            event.reset(queue_.Pop());
            return event != nullptr;
        });
        return event;
    }

    // Takes the next event and narrows it to the wanted type. A time-out and an event of another
    // type look alike here: the cast gives null, a non-fatal failure is recorded and null is
    // returned. Callers that go on to read fields must therefore assert on the result first.
    template <typename Event>
    std::unique_ptr<Event> Expect() {
        std::unique_ptr<CCommand> event = NextEvent();
        Event* typed = dynamic_cast<Event*>(event.get());
        EXPECT_NE(typed, nullptr) << "another event or none";
        if (!typed) return nullptr;
        // Ownership is given up only after the cast has succeeded. On the early return above, the
        // old pointer still deletes the unwanted event; without this release the same object would
        // be deleted twice.
        event.release();
        return std::unique_ptr<Event>(typed);
    }

    velmo::test::TempRoot root_;
    std::unique_ptr<velmo::service::Service> services_[2];
    // Members are destroyed in reverse order, so the client goes first, then the queue it pushes
    // to, then the services it talks to. Moving the queue below the client would destroy the queue
    // while the client still exists.
    CCommandQueue queue_;
    CServerDBConnection db_;
};

// A plain server whose answers the test decides; it keeps the request targets.
HttpTestServer::Handler Answer(std::string body, int status = 200) {
    // Body and status are captured by copy because the handler runs long after this function has
    // returned and its parameters are gone.
    return [body, status](const HttpRequest&) {
        HttpReply reply;
        reply.status = status;
        reply.reason = status == 200 ? "OK" : "Error";
        reply.body = body;
        return reply;
    };
}

// Gives a URL on which nothing listens: a server is started to obtain a real port, and then
// stopped. A connection to it should be refused at once, without waiting for a time-out.
std::string ClosedUrl() {
    HttpTestServer gone(Answer(""));
    EXPECT_TRUE(gone.Start());
    std::string url = gone.Url();
    gone.Stop();
    return url;
}

TEST_F(DatabaseClientTest, RequestsAlternateBetweenTheHostsWhateverTheirKind) {
    db_.SetAccount(u"carol", u"Carol", u"secret", u"");
    ASSERT_EQ(db_.SendServerLookup(), LIB_OK);
    auto first = Expect<CLoginSucceededEvent>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->host, "127.0.0.1");
    EXPECT_EQ(first->port, First().SessionPort());

    // This takes the second host's turn. The account already exists there with this very password,
    // and the registration still succeeds; the table in the next test shows a wrong password being
    // refused.
    ASSERT_EQ(db_.SendRegistration(1), LIB_OK);
    EXPECT_TRUE(Expect<CRegistrationSuccessEvent>());

    ASSERT_EQ(db_.SendServerLookup(), LIB_OK);
    auto third = Expect<CLoginSucceededEvent>();
    ASSERT_TRUE(third);
    // This is the check that the turn is shared by both kinds of request. If lookups kept a turn
    // of their own, the second lookup would have gone to the second host.
    EXPECT_EQ(third->port, First().SessionPort());

    ASSERT_EQ(db_.SendServerLookup(), LIB_OK);
    auto fourth = Expect<CLoginSucceededEvent>();
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->port, Second().SessionPort());

    const std::string lookup = std::string(kLookupPrefix) + kImei + "&versionPar=2050001&userPar=carol";
    const std::vector<std::string> firstRequests = First().DatabaseRequests();
    const std::vector<std::string> secondRequests = Second().DatabaseRequests();
    ASSERT_EQ(firstRequests.size(), 2u);
    ASSERT_EQ(secondRequests.size(), 2u);
    EXPECT_EQ(firstRequests[0], lookup);
    EXPECT_EQ(firstRequests[1], lookup);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". Only the start is compared because the rest is the enciphered payload.
    EXPECT_EQ(secondRequests[0].rfind("/tallyhub/template/regUserReqAn1.xml?data=", 0), 0u);
    EXPECT_EQ(secondRequests[1], lookup);
}

TEST_F(DatabaseClientTest, RegistrationKindsReachTheServiceAndItsAnswerDecides) {
    struct Case {
        const char* name;
        int kind;
        const char16_t* user;
        const char16_t* nick;
        const char16_t* password;
        const char* pathStart;
        bool accepted;
        const char16_t* nickOrText;  // the success event's nickname, or the refusal's text
    };
    const Case cases[] = {
        {"kind 1 new account", 1, u"dave", u"Dave", u"pw1", "/tallyhub/template/regUserReqAn1.xml?data=", true,
         u"Dave"},
        {"kind 2 new account", 2, u"erin", u"Erin", u"pw2", "/tallyhub/template/regUserReqAnG.xml?data=", true,
         u"Erin"},
        // The database's nickname replaces the one sent (it answers the user id for an empty one).
        {"kind 3 nickname from the answer", 3, u"frank", u"", u"pw3",
         "/tallyhub/template/regUserReqAnE.xml?data=", true, u"frank"},
        {"kind 3 existing account", 3, u"carol", u"Caz", u"secret", "/tallyhub/template/regUserReqAnE.xml?data=", true,
         u"Caz"},
        {"kind 1 taken", 1, u"carol", u"C", u"wrong", "/tallyhub/template/regUserReqAn1.xml?data=", false, u""},
        {"kind 2 taken offers ids", 2, u"carol", u"C", u"wrong", "/tallyhub/template/regUserReqAnG.xml?data=", false,
         u"carol1,carol2"},
        // Any other kind has no path of its own and is never accepted.
        {"kind 4", 4, u"gina", u"G", u"pw4", nullptr, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account is set anew for each case, since a successful registration may have replaced
        // the client's nickname with the one from the answer.
        db_.SetAccount(c.user, c.nick, c.password, u"");
        ASSERT_EQ(db_.SendRegistration(c.kind), LIB_OK);
        if (c.accepted) {
            auto event = Expect<CRegistrationSuccessEvent>();
            ASSERT_TRUE(event);
            EXPECT_EQ(event->nickname, c.nickOrText);
            // The client keeps the answered nickname as its own, besides reporting it. In the
            // third case an empty nickname was sent, and both places must now hold the user id.
            EXPECT_EQ(db_.GetNickname(), c.nickOrText);
        } else {
            auto event = Expect<CRegistrationFailureEvent>();
            ASSERT_TRUE(event);
            EXPECT_EQ(event->code, -9);
            EXPECT_EQ(event->text, c.nickOrText);
        }
        // The hosts take turns; both answer alike.
        velmo::service::Service& host = (&c - cases) % 2 == 0 ? First() : Second();
        // The host above is picked by the parity of the case's index: case 0 goes to the first,
        // case 1 to the second. This holds because the fixture's client is new and each case takes
        // one turn, so a request added inside the loop would upset it.
        if (c.pathStart) {
            const auto requests = host.DatabaseRequests();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.back().rfind(c.pathStart, 0), 0u);
        }
    }
    // The payloads deciphered at the service: it stored the new accounts with their passwords.
    std::vector<std::string> stored;
    // An account is stored only at the host that had the turn: the first and third cases land on
    // the first service, the second case on the other. Both lists are joined so that the search
    // does not depend on this.
    for (auto* service : {&First(), &Second()}) {
        for (const auto& account : service->Accounts()) stored.push_back(account.userId + ":" + account.password);
    }
    for (const char* expected : {"dave:pw1", "erin:pw2", "frank:pw3"}) {
        EXPECT_NE(std::find(stored.begin(), stored.end(), expected), stored.end()) << expected;
    }
}

// The payload layout, checked with the service's own cipher (OpenSSL underneath).
TEST(DatabaseClientPayload, LayoutOfAShortRegistration) {
    CCommandQueue queue;
    CServerDBConnection db;
    // Nothing is sent in this test, so the two URLs need no server behind them; only the path
    // builder is used.
    ASSERT_EQ(db.Init(&queue, "http://127.0.0.1:1", "http://127.0.0.1:2", kImei), LIB_OK);
    db.SetAccount(u"u", u"n", u"p", u"");
    // The 96 hex digits stand for 48 bytes: 32 of text, 8 zeros and two 4-byte numbers, as put
    // together below.
    EXPECT_EQ(db.BuildRegistrationPath(7).size(), 96u);  // other kinds: the hex alone
    const std::string prefix = "/tallyhub/template/regUserReqAn1.xml?data=";
    const std::string path = db.BuildRegistrationPath(1);
    ASSERT_EQ(path.rfind(prefix, 0), 0u);
    const std::string hex = path.substr(prefix.size());
    ASSERT_EQ(hex.size(), 96u);
    std::vector<uint8_t> data;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // The two digits of each byte are swapped back before parsing: the byte 0x4F travels as
        // "F4", and this pair reads "4F" again.
        const std::string pair{hex[i + 1], hex[i]};  // low nibble first on the wire
        data.push_back(static_cast<uint8_t>(std::stoi(pair, nullptr, 16)));
    }
    velmo::service::TripleKey::Derive(CServerDBConnection::kDefaultRegistrationKey).Decrypt(data);
    const std::string text = "usrID=u&password=p&nick=n&email=";
    // Guards the sample itself, as the sizes below count on it: 7 characters for the user id
    // field, 11 for the password, 7 for the nickname and 7 for the empty email make 32.
    ASSERT_EQ(text.size(), 32u);
    std::vector<uint8_t> expected(text.begin(), text.end());
    expected.insert(expected.end(), 8, 0);
    uint32_t sum = 0;
    // Adds up the text and zeros as 16-bit words, low byte first: the leading "us" (0x75, 0x73)
    // counts as 0x7375. The 40 bytes are an even number, so the second index stays in range.
    for (size_t i = 0; i < expected.size(); i += 2) sum += expected[i] | expected[i + 1] << 8;
    // The number 8 and then the sum are appended, each as four bytes with the lowest first, so 8
    // becomes 08 00 00 00. The sum was complete before this loop, so it covers neither of these
    // words.
    for (uint32_t v : {8u, sum}) {
        for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    EXPECT_EQ(data, expected);
}

// The registration key is a setting: the service opens the payload only with the same key.
TEST(DatabaseClientKey, PayloadOpensOnlyWithTheServicesKey) {
    velmo::test::TempRoot root;
    struct Case {
        const char* clientKey;
        const char* serviceKey;
        bool accepted;
    };
    // The first row sets the client's default against a key written out for the service, so
    // changing the default alone fails here. The second row shows that a key other than the
    // default works when both sides share it.
    const Case cases[] = {
        {CServerDBConnection::kDefaultRegistrationKey, "Vq7Lm2Xc9Rt4Kp1", true},
        {"Zt5Hy8Wq2Nc6Lb3", "Zt5Hy8Wq2Nc6Lb3", true},
        {"Zt5Hy8Wq2Nc6Lb3", "Vq7Lm2Xc9Rt4Kp1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientKey + std::string(" / ") + c.serviceKey);
        velmo::service::Config config;
        config.registrationKey = c.serviceKey;
        velmo::service::Service service(config);
        ASSERT_TRUE(service.Start());
        CCommandQueue queue;
        CServerDBConnection db;
        // Both hosts are the same service, so the outcome does not depend on whose turn it is.
        ASSERT_EQ(db.Init(&queue, service.BaseUrl(), service.BaseUrl(), kImei, c.clientKey), LIB_OK);
        db.SetAccount(u"hana", u"Hana", u"pw", u"");
        ASSERT_EQ(db.SendRegistration(1), LIB_OK);
        std::unique_ptr<CCommand> event;
        ASSERT_TRUE(WaitUntil([&] {
            event.reset(queue.Pop());
            return event != nullptr;
        }));
        EXPECT_EQ(dynamic_cast<CRegistrationSuccessEvent*>(event.get()) != nullptr, c.accepted);
        // The service starts without accounts here, so the count shows directly whether the
        // payload was understood; a refused registration must leave nothing stored.
        EXPECT_EQ(service.Accounts().size(), c.accepted ? 1u : 0u);
    }
}

// User ids go into the lookup query percent-encoded: they can add no key and break no request.
TEST_F(DatabaseClientTest, LookupQueryEncodesTheUserId) {
    struct Case {
        const char16_t* user;
        const char* userPar;
    };
    // Letters, digits and - . _ ~ stay as they are, and other characters become the percent codes
    // of their UTF-8 bytes: U+00EB gives %C3%AB. The percent sign is encoded too, so a typed "%41"
    // travels as "%2541" and comes back as "%41", not as "A".
    const Case cases[] = {
        {u"plain.user-1_~", "plain.user-1_~"},
        {u"a&imeiPar=0", "a%26imeiPar%3D0"},
        {u"x?y#z%41 +/", "x%3Fy%23z%2541%20%2B%2F"},
        {u"zo\u00eb", "zo%C3%AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userPar);
        db_.SetAccount(c.user, u"", u"", u"");
        EXPECT_EQ(db_.BuildServerLookupPath(),
                  std::string(kLookupPrefix) + kImei + "&versionPar=2050001&userPar=" + c.userPar);
        ASSERT_EQ(db_.SendServerLookup(), LIB_OK);
        ASSERT_TRUE(Expect<CLoginSucceededEvent>());
    }
    // Each arrived whole, and decodes back to the user id.
    std::vector<std::string> all = First().DatabaseRequests();
    for (const auto& r : Second().DatabaseRequests()) all.push_back(r);
    ASSERT_EQ(all.size(), 4u);
    std::vector<std::string> users;
    // The 9 is the length of "&userPar=". The user id is the last parameter, so everything after
    // that point belongs to it.
    for (const auto& r : all) users.push_back(velmo::service::PercentDecode(r.substr(r.find("&userPar=") + 9)));
    // The requests were split between the hosts, cases 0 and 2 on one and 1 and 3 on the other, so
    // the joined list is not in sending order and is sorted before comparing.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"a&imeiPar=0", "plain.user-1_~", "x?y#z%41 +/", "zo\xc3\xab"}));
}

TEST(DatabaseClientAnswers, ServerAddressAndAttributes) {
    struct Case {
        const char* body;
        bool ok;
        const char* host;
        uint16_t port;
    };
    // The port is read as hexadecimal: 1F90 is 4096 + 3840 + 144 = 8080, while the text 8080 means
    // 0x8080, or 32896. 10000 would be 65536, one more than 16 bits hold, and is refused, as are
    // an empty port, a blank, a stray letter and an unclosed quote.
    const Case cases[] = {
        {"<a server=\"10.0.0.1:1F90\"/>", true, "10.0.0.1", 8080},
        {"x server=\"10.0.0.1:8080\" y", true, "10.0.0.1", 0x8080},
        {"server=\"h:ffff\"", true, "h", 0xFFFF},
        {"<a server=\"10.0.0.1:80G0\"/>", false, "", 0},
        {"<a server=\"10.0.0.1:10000\"/>", false, "", 0},
        {"<a server=\"10.0.0.1:\"/>", false, "", 0},
        {"<a server=\"10.0.0.1: 1F\"/>", false, "", 0},
        {"<a server=\"10.0.0.1:1F90", false, "", 0},
        {"<a server=\"10.0.0.1\"/>", false, "", 0},
        {"<a host=\"10.0.0.1:1F90\"/>", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(CServerDBConnection::ParseServerAddress(c.body, host, port), c.ok);
        // Host and port are compared only after a success; what a failed parse leaves in them is
        // not laid down here.
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
    WString value;
    EXPECT_TRUE(CServerDBConnection::ReadAttribute("<r userID=\"Bob\"/>", "userID", value));
    EXPECT_EQ(value, u"Bob");
    // An attribute without its closing quote is still accepted, unlike the server address above,
    // which is refused when the quote is absent.
    EXPECT_TRUE(CServerDBConnection::ReadAttribute("<r nickname=\"Ren\xe9", "nickname", value));
    EXPECT_EQ(value, u"Ren\u00e9");  // to the end when no quote follows; ANSI text
    EXPECT_FALSE(CServerDBConnection::ReadAttribute("<r xuserID=\"Bob\"/>", "userID", value));
}

// Answers of a plain test server: what each one becomes.
TEST(DatabaseClientFailures, AnswersAndTransportFailuresBecomeEvents) {
    velmo::test::TempRoot root;
    struct Case {
        const char* name;
        int status;
        const char* body;
        int kind;  // 0: lookup
        int code;  // 0: success
    };
    // Code -8 stands for an HTTP error status or a lookup answer without a usable address. Code -9
    // is for a registration that was answered with status 200 but does not confirm the user id.
    // The id is compared without regard to case, so "IVY" confirms "ivy", and the attribute name
    // needs a space before it: a tab will not do.
    const Case cases[] = {
        {"lookup HTTP 500", 500, "", 0, -8},
        {"lookup without server", 200, "<a/>", 0, -8},
        {"lookup bad port", 200, "<a server=\"127.0.0.1:80G0\"/>", 0, -8},
        {"registration HTTP 404", 404, "", 1, -8},
        {"registration id in other case", 200, "<r userID=\"IVY\"/>", 1, 0},
        {"registration without userID", 200, "<r nick=\"ivy\"/>", 1, -9},
        {"registration id not preceded by a blank", 200, "<r\tuserID=\"ivy\"/>", 1, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server(Answer(c.body, c.status));
        ASSERT_TRUE(server.Start());
        CCommandQueue queue;
        CServerDBConnection db;
        ASSERT_EQ(db.Init(&queue, server.Url(), server.Url(), kImei), LIB_OK);
        db.SetAccount(u"ivy", u"Ivy", u"pw", u"");
        ASSERT_EQ(c.kind == 0 ? db.SendServerLookup() : db.SendRegistration(c.kind), LIB_OK);
        std::unique_ptr<CCommand> event;
        ASSERT_TRUE(WaitUntil([&] {
            event.reset(queue.Pop());
            return event != nullptr;
        }));
        // This is read without waiting, right after the event was popped, so the client has to
        // clear its pending request before it pushes the event.
        EXPECT_EQ(db.GetPendingRequest(), 0);
        if (c.kind == 0) {
            auto* failed = dynamic_cast<CLoginFailedEvent*>(event.get());
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->code, c.code);
        } else if (c.code == 0) {
            EXPECT_NE(dynamic_cast<CRegistrationSuccessEvent*>(event.get()), nullptr);
        } else {
            auto* failed = dynamic_cast<CRegistrationFailureEvent*>(event.get());
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->code, c.code);
        }
    }
}

// With both hosts down, a registration fails once on each and then may not be retried at once.
TEST(DatabaseClientFailures, RegistrationFailuresAreCountedPerRegistration) {
    velmo::test::TempRoot root;
    CCommandQueue queue;
    CServerDBConnection db;
    ASSERT_EQ(db.Init(&queue, ClosedUrl(), ClosedUrl(), kImei), LIB_OK);
    db.SetAccount(u"jo", u"Jo", u"pw", u"");
    for (int attempt = 1; attempt <= CServerDBConnection::kRegistrationAttempts; ++attempt) {
        EXPECT_TRUE(db.CanRetryRegistration());
        ASSERT_EQ(db.SendRegistration(1), LIB_OK);
        std::unique_ptr<CCommand> event;
        ASSERT_TRUE(WaitUntil([&] {
            event.reset(queue.Pop());
            return event != nullptr;
        }));
        auto* failed = dynamic_cast<CRegistrationFailureEvent*>(event.get());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->code, LIB_CONNECTION_FAILED);
        // The count must already include this failure when its event can be popped, so that
        // whoever handles the event can ask at once whether a retry is allowed.
        EXPECT_EQ(db.GetRegistrationFailures(), attempt);
    }
    EXPECT_FALSE(db.CanRetryRegistration());
    // A lookup failure does not count; a new registration starts from nothing.
    ASSERT_EQ(db.SendServerLookup(), LIB_OK);
    ASSERT_TRUE(WaitUntil([&] { return queue.GetCount() == 1; }));
    // Pop hands the event over to the caller, so it has to be deleted here; its type does not
    // matter to this test.
    delete queue.Pop();
    EXPECT_EQ(db.GetRegistrationFailures(), CServerDBConnection::kRegistrationAttempts);
    // The same account data is set again on purpose: the call itself resets the count, even when
    // no value changes.
    db.SetAccount(u"jo", u"Jo", u"pw", u"");
    EXPECT_TRUE(db.CanRetryRegistration());
}

TEST(DatabaseClientFailures, LookupTimeoutGivesMinusOne) {
    velmo::test::TempRoot root;
    // With the manual clock, time moves only by the AdvanceClock calls below, so the test can stop
    // just short of the deadline without really waiting.
    velmo::test::ManualClockScope clock;
    HttpTestServer server([](const HttpRequest&) {
        HttpReply reply;
        reply.hold = true;
        return reply;
    });
    ASSERT_TRUE(server.Start());
    CCommandQueue queue;
    CServerDBConnection db;
    ASSERT_EQ(db.Init(&queue, server.Url(), server.Url(), kImei), LIB_OK);
    db.SetAccount(u"kim", u"Kim", u"pw", u"");
    // Taken before the request is sent. The clock stands still in between, so the request's
    // deadline is exactly this value plus the time-out.
    const uint64_t start = plat::NowMs();
    ASSERT_EQ(db.SendServerLookup(), LIB_OK);
    // The clock may move only once the server has the request; the time-out then strikes while the
    // client waits for an answer and not while it is still connecting.
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() == 1; }));
    plat::AdvanceClock(CServerDBConnection::kTimeoutMs - 1000);
    // The request still waits for its answer until the time-out's own deadline.
    ASSERT_TRUE(plat::AwaitDeadline(start + CServerDBConnection::kTimeoutMs));
    EXPECT_EQ(queue.GetCount(), 0u);
    // The first step stopped 1000 ms before the deadline, so these 2000 ms end 1000 ms after it.
    plat::AdvanceClock(2000);
    ASSERT_TRUE(WaitUntil([&] { return queue.GetCount() == 1; }));
    std::unique_ptr<CCommand> event(queue.Pop());
    auto* failed = dynamic_cast<CLoginFailedEvent*>(event.get());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->code, LIB_TIMED_OUT);
    server.Stop();
}

// A teardown while the answer is on its way: nothing is pushed afterwards.
TEST(DatabaseClientTeardown, CancelledRequestPushesNothing) {
    velmo::test::TempRoot root;
    // The handler uses this flag by reference, so it is declared before the server and outlives
    // it. It is atomic because the test sets it while the handler is polling it.
    std::atomic<bool> release{false};
    HttpTestServer server([&](const HttpRequest&) {
        WaitUntil([&] { return release.load(); });
        HttpReply reply;
        reply.body = "<a server=\"127.0.0.1:1F90\"/>";
        return reply;
    });
    ASSERT_TRUE(server.Start());
    CCommandQueue queue;
    CServerDBConnection db;
    ASSERT_EQ(db.Init(&queue, server.Url(), server.Url(), kImei), LIB_OK);
    db.SetAccount(u"lee", u"Lee", u"pw", u"");
    ASSERT_EQ(db.SendServerLookup(), LIB_OK);
    EXPECT_EQ(db.GetPendingRequest(), CServerDBConnection::PENDING_LOOKUP);
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() == 1; }));
    // The request has reached the server but its answer is still held back, so the cancellation
    // hits it in flight. The pending state must clear at once, without waiting for that answer.
    db.Cancel();
    EXPECT_EQ(db.GetPendingRequest(), CServerDBConnection::PENDING_NONE);
    release = true;
    // Without this wait, the empty queue below would prove nothing, as a late push could still
    // follow the check.
    ASSERT_TRUE(plat::AwaitIdle());  // the cancelled request has ended
    EXPECT_EQ(queue.GetCount(), 0u);
    // The client still works afterwards.
    ASSERT_EQ(db.SendServerLookup(), LIB_OK);
    // The flag stays set, so the handler answers this second lookup without holding it back.
    ASSERT_TRUE(WaitUntil([&] { return queue.GetCount() == 1; }));
    std::unique_ptr<CCommand> event(queue.Pop());
    auto* ok = dynamic_cast<CLoginSucceededEvent*>(event.get());
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->port, 8080);
    server.Stop();
}

}  // namespace
