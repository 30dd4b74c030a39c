/*
 * Tests the HTTP session against a local server in the same process. Route builds the server's
 * answer from the request's path, the session reports on its own thread, and Recorder stores each
 * report under a mutex for the test thread to wait on. A test therefore starts a request, waits
 * for a number of reports, and then compares them with what the server saw. The session needs
 * Init, then Connect, before a request; the fixture's SetUp does both. The TLS fixture adds a
 * second server with its own certificates.
 */
#include "foundation/http_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/strings.h"
#include "platform/base/clock.h"
#include "testing/support/http_test_server.h"
#include "testing/support/temp_root.h"

namespace {

using velmo::test::HttpReply;
using velmo::test::HttpRequest;
using velmo::test::HttpTestServer;

std::string NoLengthBody() {
    std::string body(10000, '\0');
    // The pattern repeats every 26 bytes, so a lost or doubled piece of the body shows up as a
    // shift. The length also exceeds the 4096-byte limit that a later test sets.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
}

HttpReply Route(const HttpRequest& request) {
    HttpReply reply;
    const std::string& target = request.target;
    // The cookie is there to show that a redirect's cookie is not stored. The location is only
    // reported: no test expects a request to go there.
    auto redirect = [&](int status, const char* reason) {
        reply.status = status;
        reply.reason = reason;
        reply.headers = {{"Location", "http://127.0.0.1:1/next?a=1"}, {"Set-Cookie", "r=1"}};
        reply.body = "moved";
    };
    if (target == "/ok") {
        reply.body = "ok-body";
    } else if (target == "/s300") {
        reply.status = 300;
        reply.reason = "Multiple Choices";
        reply.body = "choices";
    } else if (target == "/r301") {
        redirect(301, "Moved Permanently");
    } else if (target == "/r302") {
        redirect(302, "Found");
    } else if (target == "/nf") {
        reply.status = 404;
        reply.reason = "Not Found";
        reply.body = "missing";
    } else if (target == "/bad") {
        reply.raw = "GARBAGE\r\n\r\n";
    } else if (target == "/nolen") {
        reply.body = NoLengthBody();
        // Without a length the client cannot know the body's size in advance and has to find its
        // end while reading.
        reply.contentLength = false;
    } else if (target == "/empty") {
        reply.body.clear();
    } else if (target == "/setc") {
        reply.headers = {{"Set-Cookie", "a=1; Path=/"}};
    } else if (target == "/setc2") {
        reply.headers = {{"Set-Cookie", "b=2"}};
    } else if (target == "/longc") {
        // 602 characters with the "c=", more than the session is expected to keep.
        reply.headers = {{"Set-Cookie", "c=" + std::string(600, 'x')}};
    } else if (target == "/echoc") {
        // Echoes the cookie as the body, so a test can read what the session sent without
        // searching the request list.
        reply.body = request.HasHeader("Cookie") ? request.Header("Cookie") : "none";
    } else if (target.rfind("/slow", 0) == 0) {
        // Held unanswered (a query tells such requests apart).
        reply.hold = true;
    } else {
        // Any other path comes back as the body, which shows the request target exactly as it
        // arrived.
        reply.body = target;
    }
    return reply;
}

// OnHTTPResponse passes no status, so a successful report keeps the zeros set here, even for an
// answer with status 300.
struct Report {
    bool response = false;  // OnHTTPResponse, else OnHTTPError
    int result = 0;
    bool hasBody = false;  // a non-null body pointer
    std::string body;
    int status = 0;
    WString location;
    std::thread::id thread;
};

// Records what the session reports; an optional hook runs inside the callback.
class Recorder : public IHTTPSessionCallback {
public:
    void OnHTTPError(int result, const uint8_t* body, uint32_t length, int status, const WString& location) override {
        Report report;
        report.result = result;
        report.hasBody = body != nullptr;
        // The bytes are copied, so the report does not depend on the session's buffer after the
        // callback. A null body leaves the text empty, and hasBody tells it from an empty one.
        if (body) report.body.assign(reinterpret_cast<const char*>(body), length);
        report.status = status;
        report.location = location;
        Add(report);
    }
    void OnHTTPResponse(const uint8_t* body, uint32_t length) override {
        Report report;
        report.response = true;
        report.hasBody = body != nullptr;
        if (body) report.body.assign(reinterpret_cast<const char*>(body), length);
        Add(report);
    }

    // Waits (real time) until there are count reports. The bound only ends a failing test: a
    // loaded machine may take seconds for a request.
    bool WaitFor(size_t count, int ms = 20000) {
        std::unique_lock<std::mutex> lock(lock_);
        if (changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return reports_.size() >= count; }))
            return true;
        ADD_FAILURE() << "waited for " << count << " reports, got " << reports_.size();
        return false;
    }
    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> guard(lock_);
        return reports_;
    }
    // Needs at least one report, since back() on an empty vector is undefined. It returns a copy
    // because the session's thread may grow the vector as soon as the lock is released.
    Report Last() {
        std::lock_guard<std::mutex> guard(lock_);
        return reports_.back();
    }

    // Read on the session's thread without the lock, so it has to be set before the request
    // starts.
    std::function<void(const Report&)> hook;

private:
    void Add(Report report) {
        report.thread = std::this_thread::get_id();
        // The hook runs before the lock is taken, so it may call Reports or start another request
        // without a deadlock. It also runs before the report is stored: once WaitFor sees the
        // report, its hook has finished, but the hook does not find its own report in the list.
        if (hook) hook(report);
        std::lock_guard<std::mutex> guard(lock_);
        reports_.push_back(std::move(report));
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
};

// The reports, one a line, for a failure's message.
std::string Describe(const std::vector<Report>& reports) {
    std::string text;
    for (const Report& report : reports) {
        text += report.response ? "response" : "error " + std::to_string(report.result);
        // Only the first 40 bytes of a body are shown, to keep the message readable.
        text += " status " + std::to_string(report.status) + " body \"" + report.body.substr(0, 40) + "\"\n";
    }
    return text;
}

class HTTPSessionTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSessionTimeoutMs = 60000;
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        // No case here waits for the session's own time-out, and a TLS hand-shake under the
        // sanitizers on a loaded machine can take seconds.
        ASSERT_EQ(session.Init(kSessionTimeoutMs), LIB_OK);
        ASSERT_EQ(session.Connect(server.Url()), LIB_OK);
    }

    // A GET of the path, waited for; returns its report.
    Report Fetch(const std::string& path) {
        // Counted before the request is sent, so that earlier reports cannot satisfy the wait.
        size_t before = recorder.Reports().size();
        EXPECT_EQ(session.Get(path, false), LIB_OK);
        EXPECT_TRUE(recorder.WaitFor(before + 1));
        // After a time-out WaitFor has already recorded the failure. The empty report keeps an
        // older one from being taken for this request's answer.
        return recorder.Reports().size() > before ? recorder.Last() : Report{};
    }

    velmo::test::TempRoot root;
    HttpTestServer server{Route};
    Recorder recorder;
    // Declared last and so destroyed first: the recorder it calls back and the server it talks to
    // both outlive it.
    CHTTPSession session{&recorder};
};

TEST_F(HTTPSessionTest, ReportsEachAnswerByItsStatus) {
    struct Case {
        const char* path;
        bool response;
        int result;
        int status;
        bool hasBody;
        std::string body;
        const char16_t* location;
    };
    // An answer of 300 still counts as a response, while 301, 302 and 404 are errors. Redirects
    // pass on their body and location, but the 404's body is dropped. An empty body arrives as a
    // null pointer. The malformed answer has status 0, as no status line could be read.
    const Case cases[] = {
        {"/ok", true, 0, 0, true, "ok-body", u""},
        {"/s300", true, 0, 0, true, "choices", u""},
        {"/r301", false, LIB_BAD_SERVER_ANSWER, 301, true, "moved", u"http://127.0.0.1:1/next?a=1"},
        {"/r302", false, LIB_BAD_SERVER_ANSWER, 302, true, "moved", u"http://127.0.0.1:1/next?a=1"},
        {"/nf", false, LIB_BAD_SERVER_ANSWER, 404, false, "", u""},
        {"/bad", false, LIB_BAD_SERVER_ANSWER, 0, false, "", u""},
        {"/nolen", true, 0, 0, true, NoLengthBody(), u""},
        {"/empty", true, 0, 0, false, "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Report report = Fetch(c.path);
        EXPECT_EQ(report.response, c.response);
        EXPECT_EQ(report.result, c.result);
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(report.hasBody, c.hasBody);
        EXPECT_EQ(report.body, c.body);
        EXPECT_EQ(report.location, c.location);
        // Errors too return the session to Connected, so the next case needs no new Connect.
        EXPECT_EQ(session.GetState(), CHTTPSession::Connected);
    }
    // Redirects are left to the owner; every report came on the session's one thread.
    EXPECT_EQ(server.RequestCount(), std::size(cases));
    auto reports = recorder.Reports();
    // The callbacks must not run on the thread that called Get.
    EXPECT_NE(reports.front().thread, std::this_thread::get_id());
    for (const Report& report : reports) EXPECT_EQ(report.thread, reports.front().thread);
}

TEST_F(HTTPSessionTest, KeepsOneCookieAndSendsItOnlyToItsHost) {
    EXPECT_EQ(Fetch("/echoc").body, "none");
    Fetch("/r302");  // a failed answer's cookie is not kept
    EXPECT_EQ(Fetch("/echoc").body, "none");
    Fetch("/setc");
    // The whole Set-Cookie text is stored and sent back, attributes included.
    EXPECT_EQ(Fetch("/echoc").body, "a=1; Path=/");
    Fetch("/ok");  // an answer without Set-Cookie keeps it
    EXPECT_EQ(Fetch("/echoc").body, "a=1; Path=/");
    Fetch("/setc2");
    // The second cookie replaces the first instead of being added to it.
    EXPECT_EQ(Fetch("/echoc").body, "b=2");
    Fetch("/longc");  // too long: ignored
    EXPECT_EQ(Fetch("/echoc").body, "b=2");

    // The same server under another host name does not get the cookie; its own host does again.
    session.Close();
    ASSERT_EQ(session.Connect("http://localhost:" + std::to_string(server.Port())), LIB_OK);
    // Neither Close nor the visit to another host discards the cookie; it is only withheld, as the
    // last step shows.
    EXPECT_EQ(Fetch("/echoc").body, "none");
    session.Close();
    ASSERT_EQ(session.Connect(server.Url()), LIB_OK);
    EXPECT_EQ(Fetch("/echoc").body, "b=2");
}

TEST_F(HTTPSessionTest, ReportsConnectionFailuresAndRefusesAbsurdBodies) {
    HttpTestServer gone(Route);
    ASSERT_TRUE(gone.Start());
    // Starting and stopping a server gives a well-formed address on which nothing listens any
    // more.
    std::string closedUrl = gone.Url();
    gone.Stop();
    struct Case {
        std::string url;
        const char* path;
        int result;
        int status;
    };
    const Case cases[] = {
        {"http://nowhere.invalid", "/x", LIB_CONNECTION_FAILED, 0},
        {closedUrl, "/x", LIB_CONNECTION_FAILED, 0},
        {server.Url(), "/nolen", LIB_OUT_OF_RESOURCES, 200},
    };
    // The 10000-byte body of /nolen exceeds this limit. Its headers have arrived by then, so that
    // case reports status 200, while the two failed connections report 0.
    session.SetMaxBodyBytes(4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        session.Close();
        ASSERT_EQ(session.Connect(c.url), LIB_OK);
        Report report = Fetch(c.path);
        EXPECT_FALSE(report.response);
        EXPECT_EQ(report.result, c.result);
        EXPECT_EQ(report.status, c.status);
        EXPECT_FALSE(report.hasBody);
        EXPECT_TRUE(report.location.empty());
    }
}

TEST_F(HTTPSessionTest, TimesOutOnThePlatformClock) {
    velmo::test::ManualClockScope clock;
    // A second Init replaces the long time-out from SetUp with the 30 seconds that this test
    // measures; Connect follows it again.
    ASSERT_EQ(session.Init(30000), LIB_OK);
    ASSERT_EQ(session.Connect(server.Url()), LIB_OK);
    // The test relies on the manual clock standing still from here until Get, so that the deadline
    // falls at exactly start + 30000.
    const uint64_t start = plat::NowMs();
    ASSERT_EQ(session.Get("/slow", true), LIB_OK);
    // The request has to be at the server before the clock moves, so that the time-out strikes
    // while the session waits for the answer.
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return server.RequestCount() == 1; }));
    plat::AdvanceClock(29000);
    // Still waiting for the answer, until the time-out's own deadline.
    ASSERT_TRUE(plat::AwaitDeadline(start + 30000));
    EXPECT_TRUE(recorder.Reports().empty());
    // 29000 + 1000 reaches the 30000 exactly: nothing may be reported before this step, and the
    // time-out must be after it.
    plat::AdvanceClock(1000);
    ASSERT_TRUE(recorder.WaitFor(1));
    Report report = recorder.Last();
    EXPECT_EQ(report.result, LIB_TIMED_OUT);
    EXPECT_EQ(report.status, 0);
}

TEST_F(HTTPSessionTest, ClosedRequestIsNeverReported) {
    ASSERT_EQ(session.Get("/slow", false), LIB_OK);
    EXPECT_EQ(session.GetState(), CHTTPSession::RequestSent);
    ASSERT_TRUE(velmo::test::WaitUntil([&] { return server.RequestCount() == 1; }));
    // The join ensures that the close is complete before the state is checked.
    std::thread([&] { session.CloseRequest(); }).join();  // from another thread, like a timer's
    EXPECT_EQ(session.GetState(), CHTTPSession::Connected);

    // Nor is one closed at once, whether or not the session's thread took it already. It must
    // still be unanswered when closed: an answer the session reported before the close came is
    // no fault, and a loaded machine may run a whole quick request between two lines here.
    ASSERT_EQ(session.Get("/slow?closed", false), LIB_OK);
    session.CloseRequest();

    // A full request after the two closed ones gives a stray report time to appear; either of them
    // would raise the count above one.
    EXPECT_EQ(Fetch("/ok").body, "ok-body");
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 1u) << Describe(reports);

    // Destroying a session with a request under way reports nothing either.
    Recorder other;
    {
        // Destroyed at the end of the block, while its recorder lives on and can still be checked
        // for late reports.
        CHTTPSession doomed(&other);
        ASSERT_EQ(doomed.Init(kSessionTimeoutMs), LIB_OK);
        ASSERT_EQ(doomed.Connect(server.Url()), LIB_OK);
        // Its own request must have arrived: the closed one above may reach the server late, or
        // never, so the total count would not tell.
        auto doomedArrived = [&] {
            for (const auto& request : server.Requests())
                if (request.target == "/slow?doomed") return true;
            return false;
        };
        ASSERT_EQ(doomed.Get("/slow?doomed", false), LIB_OK);
        ASSERT_TRUE(velmo::test::WaitUntil(doomedArrived));
    }
    EXPECT_TRUE(other.Reports().empty());
}

TEST_F(HTTPSessionTest, OwnerCanStartTheNextRequestFromItsCallback) {
    // Follows a redirect the way an owner does: close, connect to the location's server, GET its path.
    std::string target = server.Url() + "/followed";
    // Runs on the session's thread, inside OnHTTPError, so Close, Connect and Get are all called
    // from within the callback. It goes to the test server's own address instead of the reported
    // location.
    recorder.hook = [&](const Report& report) {
        // The second report has status 0, so the hook ends here and does not start a third
        // request.
        if (report.status != 302) return;
        WString base;
        WString path = CHTTPSession::SplitUrl(Utf8ToWide(target), base);
        session.Close();
        EXPECT_EQ(session.Connect(WideToAnsi(base)), LIB_OK);
        EXPECT_EQ(session.Get(WideToAnsi(path), false), LIB_OK);
    };
    ASSERT_EQ(session.Get("/r302", false), LIB_OK);
    // The first report is stored only when the hook returns, after the second request was started.
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_TRUE(recorder.Last().response);
    EXPECT_EQ(recorder.Last().body, "/followed");
}

TEST_F(HTTPSessionTest, PostsAFormWithItsHeaders) {
    // The %23 is already encoded and the line break is part of the form: the body must arrive byte
    // for byte, with nothing escaped again.
    const std::string form = "button=Login&UserName=a%23fon&Password=p\r\n";
    HTTPPostRequest post;
    // A plain pointer into form, which therefore has to stay alive and unchanged while the request
    // is used.
    post.body = reinterpret_cast<const uint8_t*>(form.data());
    post.length = static_cast<uint32_t>(form.size());
    post.acceptTypes =
        u"text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png,*/*;q=0.5";
    post.contentType = u"application/x-www-form-urlencoded";

    ASSERT_EQ(session.Post(u"/login", post), LIB_OK);
    ASSERT_TRUE(recorder.WaitFor(1));
    // Picks up a cookie between the two posts, so the first must go out without one and the second
    // with it.
    Fetch("/setc");
    post.extraHeader = u"X-Extra: 1";
    ASSERT_EQ(session.Post(u"/login", post), LIB_OK);
    ASSERT_TRUE(recorder.WaitFor(3));
    EXPECT_TRUE(recorder.Last().response);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Index 1 is the GET of /setc; only the two posts are compared.
    for (size_t i : {0u, 2u}) {
        const HttpRequest& request = requests[i];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/login");
        EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(request.Header("Accept"), WideToUtf8(post.acceptTypes));
        EXPECT_EQ(request.Header("User-Agent"), "Velmo/3.22 (Symbian; en; rv:3.22.9)");
        EXPECT_EQ(request.body, form);
    }
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
    EXPECT_FALSE(requests[0].HasHeader("X-Extra"));
    EXPECT_EQ(requests[2].Header("Cookie"), "a=1; Path=/");
    EXPECT_EQ(requests[2].Header("X-Extra"), "1");
}

TEST_F(HTTPSessionTest, SendsThePathAsOneEscapedRequestTarget) {
    session.Close();
    ASSERT_EQ(session.Connect(server.Url("/base")), LIB_OK);
    // The path of the connected URL is put in front, and the trailing space is sent as %20 instead
    // of being trimmed.
    EXPECT_EQ(Fetch("/t.txt ").body, "/base/t.txt%20");
    // An unescaped line break would end the request line and turn the rest into a header of its
    // own. The question mark and the equals sign stay as they are.
    EXPECT_EQ(Fetch("?a=1\r\nX: y").body, "/base?a=1%0D%0AX:%20y");
    auto requests = server.Requests();
    EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
    EXPECT_FALSE(requests[1].HasHeader("X"));
}

TEST_F(HTTPSessionTest, FollowsTheCallingOrder) {
    CHTTPSession fresh(&recorder);
    EXPECT_EQ(fresh.GetState(), CHTTPSession::New);
    EXPECT_EQ(fresh.Connect(server.Url()), LIB_FAILED);  // before Init
    EXPECT_EQ(fresh.Init(1000), LIB_OK);
    EXPECT_EQ(fresh.GetState(), CHTTPSession::Opened);
    EXPECT_EQ(fresh.Get("/ok", false), LIB_FAILED);  // before Connect
    // In order: a scheme other than http or https, no scheme, no host, and a port above 65535.
    for (const char* bad : {"ftp://127.0.0.1/x", "127.0.0.1/x", "http://", "http://h:99999/"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(fresh.Connect(bad), LIB_FAILED);
    }
    EXPECT_EQ(fresh.Connect("http://h/" + std::string(300, 'p')), LIB_FAILED);  // path beyond 259 characters
    // A refused URL leaves the state as it was, so the next Connect works without another Init.
    EXPECT_EQ(fresh.GetState(), CHTTPSession::Opened);
    EXPECT_EQ(fresh.Connect(server.Url()), LIB_OK);
    EXPECT_EQ(fresh.GetState(), CHTTPSession::Connected);
    fresh.Close();
    EXPECT_EQ(fresh.GetState(), CHTTPSession::Opened);
    // Calls made out of order fail through their return value alone, never through the callback.
    EXPECT_TRUE(recorder.Reports().empty());
}

TEST(HTTPSessionSplitUrlTest, SplitsIntoPathAndServer) {
    struct Case {
        const char16_t* url;
        const char16_t* path;
        const char16_t* base;
    };
    const Case cases[] = {
        {u"https://h:8443/a/b", u"/a/b", u"pre:https://h:8443"},
        {u"https://h/a?x=1&y=2", u"/a?x=1&y=2", u"pre:https://h"},
        {u"http://h:80/x", u"/x", u"pre:http://h"},
        {u"http://h:8080", u"", u"pre:http://h:8080"},
        // A port other than the scheme's own is kept, so the base still names the same server.
        {u"http://h:443/x", u"/x", u"pre:http://h:443"},
        {u"https://h:80/x", u"/x", u"pre:https://h:80"},
        {u"http://[::1]:81/x", u"/x", u"pre:http://[::1]:81"},
        {u"mailto:someone", u"", u"pre:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.url));
        // The prefix shows that SplitUrl appends to base and does not clear it, so a caller that
        // wants only the server must pass an empty string. For a URL without a server, nothing is
        // appended.
        WString base = u"pre:";
        EXPECT_EQ(CHTTPSession::SplitUrl(c.url, base), c.path);
        EXPECT_EQ(base, c.base);
    }
}

class HTTPSessionTlsTest : public HTTPSessionTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(certificates.IsValid());
        ASSERT_TRUE(tlsServer.Start(&certificates));
        caFile = root.Path() + "/ca.pem";
        ASSERT_TRUE(certificates.WriteCaFile(caFile));
        // The base class starts the plain server and connects the session to it, so TLS tests must
        // close that connection and connect anew.
        HTTPSessionTest::SetUp();
    }

    // Declared before the server that gets a pointer to it, so that it is destroyed after that
    // server.
    velmo::test::TestCertificates certificates;
    HttpTestServer tlsServer{Route};
    std::string caFile;
};

TEST_F(HTTPSessionTlsTest, UsesTlsForHttpsUrlsAndSecurePostsWithTheCertificateChecked) {
    // An https URL makes the GET go over TLS (the server speaks nothing else).
    session.Close();
    ASSERT_EQ(session.Connect(tlsServer.Url()), LIB_OK);
    Report untrusted = Fetch("/ok");  // the system's store does not know the test authority
    // The hand-shake fails before any HTTP answer, which is why the status below is 0.
    EXPECT_EQ(untrusted.result, LIB_FAILED);
    EXPECT_EQ(untrusted.status, 0);

    // Takes effect on the next request: the session stays connected and needs no new Connect.
    session.SetTrustedCaFile(caFile);
    EXPECT_EQ(Fetch("/ok").body, "ok-body");

    // A secure POST uses TLS even when the URL says http.
    session.Close();
    ASSERT_EQ(session.Connect("http://127.0.0.1:" + std::to_string(tlsServer.Port())), LIB_OK);
    const std::string form = "a=1";
    HTTPPostRequest post;
    post.body = reinterpret_cast<const uint8_t*>(form.data());
    post.length = static_cast<uint32_t>(form.size());
    post.contentType = u"application/x-www-form-urlencoded";
    // The URL above says http but names the TLS server's port, so the post can succeed only if
    // this flag alone selects TLS.
    post.secure = true;
    ASSERT_EQ(session.Post(u"/form", post), LIB_OK);
    // The three reports are the refused hand-shake, the GET and this post.
    ASSERT_TRUE(recorder.WaitFor(3));
    EXPECT_TRUE(recorder.Last().response);
    EXPECT_EQ(recorder.Last().body, "/form");
    auto requests = tlsServer.Requests();
    // Only two requests arrived, since the session sent none to the server whose certificate it
    // did not accept.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, "a=1");
}

}  // namespace
