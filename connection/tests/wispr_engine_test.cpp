/*
 * Runs the hotspot login test against local test servers and checks both the verdict given to the
 * callback and the requests that reached the servers. Each connection test builds a world, sets
 * its configuration or provider records, starts a CTestWISPrConnection and waits until the Owner
 * callback holds a result. The owner, the world and any page server are declared before the
 * connection, so they outlive it. The last test calls the URL encoder and the element finder
 * directly, with no connection.
 */
#include "connection/wispr_engine.h"

#include <gtest/gtest.h>

#include <atomic>

#include "connection_test_env.h"
#include "platform/base/clock.h"

using Login = velmo::test::HotspotGateway::Login;

namespace {

// Keeps the verdict where the test thread can poll it: result stays -1 until a callback arrives,
// then becomes 1 or 0. Counting the calls in results lets a test tell one verdict from a repeated
// one.
class Owner : public ITestWISPrConnectionCallback {
public:
    void OnTestResult(bool passed) override {
        // The count goes up before result is set, so a thread that sees result leave -1 also sees
        // this call counted.
        results++;
        result = passed ? 1 : 0;
    }
    std::atomic<int> result{-1};
    std::atomic<int> results{0};
};

// True once a verdict of either kind has arrived. False means none came within the wait, so
// callers assert on it before they read result.
bool WaitResult(Owner& owner) {
    return velmo::test::WaitUntil([&] { return owner.result >= 0; }, 10000);
}

}  // namespace

// The body must match as a whole: "t" passes, while "t" with a line feed fails. The refresh page
// naming /t.txt also passes as it stands, since just one request may reach the server. A redirect
// or an error status fails.
TEST(WISPrEngine, TestPageDecides) {
    const struct {
        int status;
        const char* body;
        int passed;
    } cases[] = {
        {200, "t", 1},
        {200, "t\n", 0},
        {200, "<html><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=/t.txt\"></html>", 1},
        {301, "moved", 0},
        {404, "none", 0},
    };
    conntest::World world;
    for (const auto& c : cases) {
        velmo::test::HttpTestServer page([&](const velmo::test::HttpRequest&) {
            velmo::test::HttpReply reply;
            reply.status = c.status;
            reply.body = c.body;
            if (c.status == 301) reply.headers = {{"Location", "http://127.0.0.1:1/elsewhere"}};
            return reply;
        });
        ASSERT_TRUE(page.Start());
        // The port is read after the server has started, and the address is written before the
        // connection is built from the configuration.
        world.config.webHost = "127.0.0.1:" + std::to_string(page.Port());
        Owner owner;
        CTestWISPrConnection test(world.host, world.config);
        test.Start("Open", &owner, true);
        ASSERT_TRUE(WaitResult(owner)) << c.body;
        EXPECT_EQ(c.passed, owner.result.load()) << c.body;
        ASSERT_EQ(1u, page.RequestCount());
        EXPECT_EQ("GET", page.Requests()[0].method);
        EXPECT_EQ("/t.txt", page.Requests()[0].target);
    }
}

TEST(WISPrEngine, FormLoginPostsTheUamFieldsOverHttps) {
    conntest::World world(Login::Form);
    world.gateway->SetIntercepting([] { return true; });
    world.AddProvider(10, "CafeNet", u"Cafe", u"guest", u"letmein");
    Owner owner;
    CTestWISPrConnection test(world.host, world.config);
    test.Start("CafeNet", &owner, true);
    ASSERT_TRUE(WaitResult(owner)) << world.log.Dump();
    EXPECT_EQ(1, owner.result.load());
    std::vector<velmo::test::HttpRequest> portal = world.gateway->PortalRequests();
    // One portal request comes before the login; the second must be the form post itself.
    ASSERT_EQ(2u, portal.size());
    EXPECT_EQ("POST", portal[1].method);
    EXPECT_EQ("/login?res=notyet&amp;uamip=10.1.0.1&amp;uamport=3990&amp;challenge=c0ffee", portal[1].target);
    EXPECT_EQ(
        "button=Login&uamip=10%2E1%2E0%2E1&uamport=3990&challenge=c0ffee&ClientId=velmo&ClientVersion=1%2E0"
        "&DeviceId=nokiaN80&DeviceOS=symbian&HotspotName=CafeNet&UserName=guest%23fon&Password=letmein"
        "&FNAME=0&OriginatingServer=127%2E0%2E0%2E1\r\n",
        portal[1].body);
    EXPECT_EQ("application/x-www-form-urlencoded", portal[1].Header("Content-Type"));
    EXPECT_EQ(1u, world.log.Count("credentials stored CafeNet"));
}

TEST(WISPrEngine, LoginOutcomes) {
    // Each row pairs a gateway behaviour with the verdict, the number of posts and a log line. The
    // wrong password is posted once either way, but it logs an error when prompting is barred and
    // a credentials question when it is allowed. Without credentials, or with a plain http login
    // URL, nothing may be posted.
    const struct {
        const char* name;
        Login login;
        const char16_t* user;
        const char16_t* password;
        bool noPrompt;
        const char* loginUrlHost;  // the host the login URL names; empty: the gateway's own
        const char* scheme;        // the login URL's scheme
        int passed;
        size_t posts;
        const char* logged;  // a line the program must have seen; empty for none
    } cases[] = {
        {"wispr", Login::Wispr, u"guest", u"letmein", true, "", "https", 1, 1, "credentials stored CityZone"},
        {"pending then polled", Login::Pending, u"guest", u"letmein", true, "", "https", 1, 1,
         "credentials stored CityZone"},
        {"rejected", Login::Wispr, u"guest", u"bad", true, "", "https", 0, 1,
         "error 869 Invalid user name or password"},
        {"rejected asks", Login::Wispr, u"guest", u"bad", false, "", "https", 0, 1, "credentials? CityZone"},
        {"no credentials, no prompt", Login::Wispr, u"", u"", true, "", "https", 0, 0, ""},
        // The gateway's answer may name a login host other than the one it redirected to.
        {"login host elsewhere", Login::Wispr, u"guest", u"letmein", true, "localhost", "https", 1, 1,
         "credentials stored CityZone"},
        {"plain http login url", Login::Wispr, u"guest", u"letmein", true, "", "http", 0, 0, ""},
        // The login's answer leads to a page naming another login URL: nothing more is posted.
        {"later page names a login url", Login::Moved, u"guest", u"letmein", true, "", "https", 0, 1, ""},
    };
    for (const auto& c : cases) {
        // A new world for each row starts the request list and the log afresh, so the exact counts
        // below belong to this row alone.
        conntest::World world(c.login, c.loginUrlHost, c.scheme);
        world.gateway->SetIntercepting([] { return true; });
        world.AddProvider(10, "CityZone", u"City", c.user, c.password);
        Owner owner;
        CTestWISPrConnection test(world.host, world.config);
        test.Start("CityZone", &owner, c.noPrompt);
        ASSERT_TRUE(WaitResult(owner)) << c.name << ": " << world.log.Dump();
        EXPECT_EQ(c.passed, owner.result.load()) << c.name;
        size_t posts = 0;
        // The comparison adds 1 for a POST and 0 for other methods, so the polling in the pending
        // case does not raise its count above one.
        for (const auto& r : world.gateway->PortalRequests()) posts += r.method == "POST";
        EXPECT_EQ(c.posts, posts) << c.name;
        if (*c.logged) {
            EXPECT_EQ(1u, world.log.Count(c.logged)) << c.name << ": " << world.log.Dump();
        }
        EXPECT_EQ(1, owner.results.load()) << c.name;
    }
}

TEST(WISPrEngine, GivesUpWhenTheTestPageNeverAnswersAndIgnoresALateAnswer) {
    // Declared first so that the start time and the request's deadline both come from the clock
    // the test moves by hand.
    velmo::test::ManualClockScope clock;
    conntest::World world;
    std::atomic<bool> release{false};
    velmo::test::HttpTestServer page([&](const velmo::test::HttpRequest&) {
        velmo::test::WaitUntil([&] { return release.load(); }, 10000);
        velmo::test::HttpReply reply;
        reply.body = "t";
        return reply;
    });
    ASSERT_TRUE(page.Start());
    world.config.webHost = "127.0.0.1:" + std::to_string(page.Port());
    Owner owner;
    CTestWISPrConnection test(world.host, world.config);
    const uint64_t start = plat::NowMs();
    test.Start("Slow", &owner, true);
    // The request has to reach the server before the clock moves; otherwise its 30 s could be
    // counted from a later time than start.
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return page.RequestCount() == 1; }, 10000));
    // The request's own 30 s limit ends it before the test's 60 s: a millisecond short of it, the
    // request still waits for its limit and nothing has answered.
    plat::AdvanceClock(29999);
    ASSERT_TRUE(plat::AwaitDeadline(start + 30000));
    EXPECT_EQ(-1, owner.result.load());
    // This completes 29999 + 1 = 30000 ms, the request's limit, so the failure must come now.
    plat::AdvanceClock(1);
    ASSERT_TRUE(WaitResult(owner));
    EXPECT_EQ(0, owner.result.load());
    release = true;  // the late "t" changes nothing
    // The handler is released before the server is stopped, and the checks after the stop show
    // that the verdict was neither repeated nor changed.
    page.Stop();
    EXPECT_EQ(1, owner.results.load());
    EXPECT_EQ(0, owner.result.load());
}

TEST(WISPrEngine, UrlEncodingAndElements) {
    // A space becomes a plus sign, letters and digits stay, and the other characters tried turn
    // into % and two hex digits, even the dot, hyphen, underscore and tilde.
    EXPECT_EQ("a+b%2E%2D%5F%7E%23%26Z9", UrlEncode("a b.-_~#&Z9"));
    EXPECT_EQ("x", FindElement("<A><B>x</B></A>", "B"));
    EXPECT_EQ("", FindElement("</B><B>x", "B"));  // the closing tag must come after the opening
    EXPECT_EQ("<B>1</B>", FindElement("<A attr=\"v\"><B>1</B></A>", "A"));
    // An empty element gives the same empty string as a missing one, so a caller cannot tell the
    // two apart by the result.
    EXPECT_EQ("", FindElement("<A></A>", "A"));
}
