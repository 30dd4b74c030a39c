/*
 * Runs the client against a test server on the local machine and checks the Response that comes
 * back. Route picks the server's answer from the request target, a fixture's Get fills in a
 * request to that server, and Perform runs it under a ticket that grows within the test. The
 * server's record shows what the client really sent. The time-out test replaces real time by a
 * clock that it advances itself.
 */
#include "platform/http/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "platform/base/clock.h"
#include "testing/support/http_test_server.h"
#include "testing/support/temp_root.h"

namespace plat::http {
namespace {

// Requests that are not about time-outs: a TLS hand-shake under the sanitizers on a loaded machine
// can take seconds.
constexpr uint32_t kGenerousMs = 60000;

using velmo::test::HttpReply;
using velmo::test::HttpRequest;
using velmo::test::HttpTestServer;

// Chooses the answer by the exact target and keeps no state, so several servers can share it. A
// target without a branch, such as "/", gets the default reply.
HttpReply Route(const HttpRequest& request) {
    HttpReply reply;
    if (request.target == "/headers") {
        reply.headers = {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}, {"Location", "http://elsewhere/x"}};
        reply.body = "hello";
    } else if (request.target == "/r302") {
        reply.status = 302;
        reply.reason = "Found";
        reply.headers = {{"Location", "/headers"}};
        reply.body = "moved";
    } else if (request.target == "/echo") {
        reply.body =
            request.method + "|" + request.Header("Content-Type") + "|" + request.Header("Cookie") + "|" + request.body;
    } else if (request.target == "/big") {
        reply.body = std::string(3000, 'b');
        reply.contentLength = false;
    } else if (request.target == "/huge") {
        // The announced length is far beyond the default limit of 16 MiB while only three body
        // bytes follow, so TooLarge can come only from the header.
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\nxyz";
    } else if (request.target == "/garbage") {
        reply.raw = "GARBAGE\r\n\r\n";
    } else if (request.target == "/partial") {
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten!!";
    } else if (request.target == "/hold") {
        reply.hold = true;
    }
    return reply;
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    Request Get(const std::string& path) {
        Request request;
        request.host = "127.0.0.1";
        request.port = server.Port();
        request.path = path;
        request.connectTimeoutMs = request.sendTimeoutMs = request.receiveTimeoutMs = kGenerousMs;
        return request;
    }

    // Declared before the client, so the client is destroyed first, while the server still exists.
    HttpTestServer server{Route};
    Client client;
    // Raised before each request, because Cancel also ends requests with smaller tickets.
    uint64_t ticket = 0;
};

TEST_F(ClientTest, CapturesStatusHeadersAndBodyWithoutCookiesOrRedirects) {
    Response first = client.Perform(Get("/headers"), ++ticket);
    EXPECT_EQ(first.error, Error::None);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.contentLength, 5);
    EXPECT_EQ(std::string(first.body.begin(), first.body.end()), "hello");
    EXPECT_TRUE(first.hasSetCookie);
    EXPECT_EQ(first.setCookie, "a=1; Path=/");  // the first one only
    EXPECT_EQ(first.location, "http://elsewhere/x");

    Response moved = client.Perform(Get("/r302"), ++ticket);
    EXPECT_EQ(moved.error, Error::None);
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.location, "/headers");
    EXPECT_EQ(std::string(moved.body.begin(), moved.body.end()), "moved");

    Request echo = Get("/echo");
    echo.post = true;
    echo.headers = {"Content-Type: application/x-www-form-urlencoded"};
    // The length is explicit because the body holds a zero byte: as a plain C string it would stop
    // after "a=1&b=", six bytes instead of eight.
    echo.body = std::string("a=1&b=\0x", 8);
    Response posted = client.Perform(echo, ++ticket);
    // The empty field between the second and third bar is the Cookie header. The length 48 is 5
    // for "POST|", 33 for the content type, 2 bars and 8 body bytes.
    EXPECT_EQ(std::string(posted.body.begin(), posted.body.end()),
              std::string("POST|application/x-www-form-urlencoded||a=1&b=\0x", 48));

    // The redirect was not followed and the cookie engine stayed off.
    auto requests = server.Requests();
    // A followed redirect would show as a fourth request. The size is asserted, not just expected,
    // because the next line indexes the third entry.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[2].HasHeader("Cookie"));
}

TEST_F(ClientTest, MapsBrokenAnswersAndRefusesBodiesBeyondTheLimit) {
    struct Case {
        const char* path;
        size_t maxBody;
        Error error;
    };
    // The 3000 bytes of "/big" fail against a limit of 2048 and pass against 3000, so a body
    // exactly as long as the limit is still accepted.
    const Case cases[] = {
        {"/garbage", kDefaultMaxBodyBytes, Error::BadReply},
        {"/partial", kDefaultMaxBodyBytes, Error::Receive},
        {"/huge", kDefaultMaxBodyBytes, Error::TooLarge},  // announced length beyond the limit
        {"/big", 2048, Error::TooLarge},                   // no length, the data runs past the limit
        {"/big", 3000, Error::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Request request = Get(c.path);
        request.maxBodyBytes = c.maxBody;
        Response response = client.Perform(request, ++ticket);
        EXPECT_EQ(response.error, c.error) << response.errorText;
        // Bytes that arrived before the failure, such as the ten of "/partial", must not be handed
        // out as a body.
        if (c.error != Error::None) {
            EXPECT_TRUE(response.body.empty());
        }
    }
}

TEST_F(ClientTest, FailsToReachAClosedPortOrAnInvalidName) {
    Request closed = Get("/");
    // This second server only lends its port number: the port is read while it runs, and it is
    // stopped before the request so that it no longer listens there.
    HttpTestServer gone(Route);
    ASSERT_TRUE(gone.Start());
    closed.port = gone.Port();
    gone.Stop();
    EXPECT_EQ(client.Perform(closed, ++ticket).error, Error::Connect);

    Request invalid = Get("/");
    invalid.host = "nowhere.invalid";
    Response response = client.Perform(invalid, ++ticket);
    EXPECT_EQ(response.error, Error::Resolve);
    EXPECT_EQ(response.status, 0);
}

TEST_F(ClientTest, CancelEndsARequestUnderWayAndOneNotBegun) {
    // The lambda reads ticket by reference on another thread, so it is raised before that thread
    // starts and not again until the result is fetched.
    ++ticket;
    auto pending = std::async(std::launch::async, [&] { return client.Perform(Get("/hold"), ticket); });
    // Once the server has counted the request, Cancel meets it under way and not before its start.
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return server.RequestCount() == 1; }));
    client.Cancel(ticket);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(pending.get().error, Error::Cancelled);

    // Ticket 2 is cancelled before its Perform begins and must still fail; ticket 3 is larger, so
    // the same client goes on working.
    client.Cancel(++ticket);
    EXPECT_EQ(client.Perform(Get("/headers"), ticket).error, Error::Cancelled);
    EXPECT_EQ(client.Perform(Get("/headers"), ++ticket).error, Error::None);
}

TEST_F(ClientTest, TimeOutRunsOnThePlatformClockAndTheWaitDoesNotPoll) {
    velmo::test::ManualClockScope clock;
    Request request = Get("/hold");
    // Shorter than the 60 seconds left for connecting and sending, so the deadline to wait for is
    // start + 30000.
    request.receiveTimeoutMs = 30000;
    const uint64_t start = NowMs();
    Response response;
    // The performer writes response before it sets done, and the test reads response only after
    // Join. Only done is polled while the thread runs, so only it is atomic.
    std::atomic<bool> done{false};
    velmo::test::ProbedThread performer([&] {
        response = client.Perform(request, 1);
        done = true;
    });
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return server.RequestCount() == 1; }));
    ASSERT_TRUE(AwaitDeadline(start + 30000));
    ASSERT_TRUE(performer.WaitBlocked());
    // Short of the time-out the request sleeps in its wait, and nothing wakes it meanwhile.
    AdvanceClock(29000);
    ASSERT_TRUE(AwaitDeadline(start + 30000));
    EXPECT_TRUE(velmo::test::StaysAsleep(performer.Id(), 500));
    EXPECT_FALSE(done);
    // The advance to the time-out is what wakes it.
    AdvanceClock(1000);
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return done.load(); }));
    performer.Join();
    EXPECT_EQ(response.error, Error::Timeout);
}

class TlsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(certificates.IsValid());
        ASSERT_TRUE(server.Start(&certificates));
        caFile = root.Path() + "/ca.pem";
        ASSERT_TRUE(certificates.WriteCaFile(caFile));
    }

    Request Get(const std::string& host) {
        Request request;
        request.secure = true;
        request.host = host;
        request.port = server.Port();
        request.path = "/headers";
        request.caFile = caFile;
        request.connectTimeoutMs = request.sendTimeoutMs = request.receiveTimeoutMs = kGenerousMs;
        return request;
    }

    velmo::test::TempRoot root;
    velmo::test::TestCertificates certificates;
    HttpTestServer server{Route};
    std::string caFile;
    Client client;
};

TEST_F(TlsClientTest, VerifiesTheCertificateAgainstTheTrustedAuthority) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        // Each answered request raises the count, so the tickets here are 1 and 2; the fixed
        // tickets 10 to 12 further down stay above them.
        Response response = client.Perform(Get(host), 1 + server.RequestCount());
        EXPECT_EQ(response.error, Error::None) << response.errorText;
        EXPECT_EQ(response.status, 200);
    }

    // The system's store and another authority do not trust the test authority.
    velmo::test::TestCertificates other;
    std::string otherCa = root.Path() + "/other.pem";
    ASSERT_TRUE(other.WriteCaFile(otherCa));
    Request untrusted = Get("127.0.0.1");
    untrusted.caFile = otherCa;
    EXPECT_EQ(client.Perform(untrusted, 10).error, Error::Tls);
    Request system = Get("127.0.0.1");
    system.caFile.clear();
    EXPECT_EQ(client.Perform(system, 11).error, Error::Tls);

    // Plain HTTP to the TLS port is not an answer.
    Request plain = Get("127.0.0.1");
    plain.secure = false;
    EXPECT_NE(client.Perform(plain, 12).error, Error::None);
    // Only the two verified requests count: neither the refused handshakes nor the plain request
    // reached the server as an HTTP request.
    EXPECT_EQ(server.RequestCount(), 2u);
}

}  // namespace
}  // namespace plat::http
