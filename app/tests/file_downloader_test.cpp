#include "app/file_downloader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file.h"
#include "foundation/strings.h"
#include "platform/fs/device_path.h"
#include "testing/support/http_test_server.h"
#include "app/tests/loopback_port.h"
#include "testing/support/temp_root.h"

namespace {

using velmo::test::HttpReply;
using velmo::test::HttpRequest;
using velmo::test::HttpTestServer;

const WString kFolder = u"\\Downloads\\";

std::string ReadFile(const WString& devicePath) {
    std::ifstream in(plat::fs::ToRealPath(devicePath), std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The origin: "/f<n>" answers its own body, "/missing" 404, "/moved" 301, "/held" never answers.
// It records how many GETs ever ran at once.
class Origin {
public:
    Origin() : server([this](const HttpRequest& request) { return Serve(request); }) { EXPECT_TRUE(server.Start()); }

    static std::string Body(const std::string& target) { return "body of " + target; }

    HttpReply Serve(const HttpRequest& request) {
        const int now = ++inFlight;
        int seen = maxInFlight.load();
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
        }
        HttpReply reply;
        if (request.target == "/missing") {
            reply.status = 404;
            reply.reason = "Not Found";
        } else if (request.target == "/moved") {
            reply.status = 301;
            reply.reason = "Moved Permanently";
            reply.headers = {{"Location", server.Url("/f1")}};
        } else if (request.target == "/gate") {
            std::unique_lock<std::mutex> guard(gateLock);
            gateReached = true;
            gateChanged.notify_all();
            gateChanged.wait(guard, [&] { return gateOpen; });
            reply.body = "gate";
        } else if (request.target == "/held") {
            reply.hold = true;
            held = true;
        } else {
            reply.body = Body(request.target);
        }
        --inFlight;
        return reply;
    }

    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    void OpenGate() {
        std::lock_guard<std::mutex> guard(gateLock);
        gateOpen = true;
        gateChanged.notify_all();
    }
    bool WaitGateReached() {
        std::unique_lock<std::mutex> guard(gateLock);
        return gateChanged.wait_for(guard, std::chrono::seconds(10), [&] { return gateReached; });
    }

    std::atomic<bool> held{false};
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool gateReached = false;
    bool gateOpen = false;
    HttpTestServer server;
};

struct Outcome {
    WString url;
    bool success;
};

// Records every finished request, in order, and frees it.
class Recorder : public IFileDownloaderCallback {
public:
    void OnDownloadFinished(FileDownloadRequest* request, bool success) override {
        std::lock_guard<std::mutex> guard(lock_);
        outcomes_.push_back({request->url, success});
        delete request;
        changed_.notify_all();
    }

    // Waits (bounded) for count outcomes; fails with what was seen.
    std::vector<Outcome> WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        const bool done = changed_.wait_for(guard, std::chrono::seconds(20), [&] { return outcomes_.size() >= count; });
        EXPECT_TRUE(done) << "only " << outcomes_.size() << " of " << count << " requests finished";
        return outcomes_;
    }

    std::vector<Outcome> Seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return outcomes_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Outcome> outcomes_;
};

FileDownloadRequest* NewRequest(const std::string& url, const WString& name, IFileDownloaderCallback* callback) {
    auto* request = new FileDownloadRequest;
    request->url = Utf8ToWide(url);
    request->localPath = kFolder + name;
    request->callback = callback;
    return request;
}

class FileDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MakeDirectory(kFolder), LIB_OK); }

    velmo::test::TempRoot root;
    Origin origin;
    Recorder recorder;
};

// Fifty requests, a fifth to failing hosts or refused answers, some without a callback: they run
// one at a time in the order given, each with callback gets exactly one outcome, and the
// successful ones leave the served bytes.
TEST_F(FileDownloaderTest, QueueUnderLoadFinishesInOrderWithOneOutcomeEach) {
    const std::string dead = "http://127.0.0.1:" + std::to_string(device_test::FreeLoopbackPort());
    struct Expected {
        std::string url;
        WString name;
        bool success;
        bool callback;
    };
    std::vector<Expected> expected;
    for (int i = 0; i < 50; ++i) {
        const WString name = u"file" + IntToWString(i);
        const std::string own = "/f" + std::to_string(i);
        switch (i % 10) {
        case 3: expected.push_back({dead + own, name, false, true}); break;
        case 5: expected.push_back({origin.server.Url("/missing"), name, false, true}); break;
        case 7: expected.push_back({origin.server.Url("/moved"), name, false, true}); break;
        case 8: expected.push_back({origin.server.Url(own), name, true, false}); break;
        case 9: expected.push_back({"nonsense" + own, name, false, true}); break;
        default: expected.push_back({origin.server.Url(own), name, true, true}); break;
        }
    }
    size_t withCallback = 0;
    {
        CFileDownloader downloader(kFolder);
        for (const auto& e : expected) {
            withCallback += e.callback;
            (void)downloader.Download(NewRequest(e.url, e.name, e.callback ? &recorder : nullptr));  // outcomes below
        }
        const auto outcomes = recorder.WaitFor(withCallback);
        ASSERT_TRUE(velmo::test::WaitUntil([&] { return !downloader.IsBusy(); }));
        ASSERT_EQ(outcomes.size(), withCallback);
        size_t n = 0;
        for (const auto& e : expected) {
            if (e.callback) {
                EXPECT_EQ(WideToUtf8(outcomes[n].url), e.url) << "outcome " << n;
                EXPECT_EQ(outcomes[n].success, e.success) << e.url;
                ++n;
            }
            if (e.success) {
                EXPECT_EQ(ReadFile(kFolder + e.name), Origin::Body(e.url.substr(e.url.rfind('/'))));
            }
        }
    }
    EXPECT_EQ(origin.maxInFlight.load(), 1);
    // The origin saw its GETs in the order given.
    std::vector<std::string> targets;
    for (const auto& request : origin.server.Requests()) targets.push_back(request.target);
    std::vector<std::string> wanted;
    for (const auto& e : expected) {
        if (e.url.rfind(origin.server.Url(), 0) == 0) {
            wanted.push_back(e.url.substr(origin.server.Url().size()));
        }
    }
    EXPECT_EQ(targets, wanted);
}

// A request that cannot even start ends with its outcome before Download returns, and the
// downloader is idle; a path outside the downloader's folder is never written.
TEST_F(FileDownloaderTest, StartFailuresAreReportedAtOnce) {
    const std::string dead = "http://127.0.0.1:" + std::to_string(device_test::FreeLoopbackPort()) + "/x";
    struct Case {
        std::string url;
        WString path;
    };
    const Case cases[] = {
        {"ftp://127.0.0.1/x", kFolder + u"a"},
        {"", kFolder + u"a"},
        {origin.server.Url("/f1"), u"\\Other\\a"},
        {origin.server.Url("/f1"), kFolder + u"..\\Other\\a"},
        {origin.server.Url("/f1"), kFolder + u"sub\\..\\..\\a"},
        {origin.server.Url("/f1"), kFolder},
    };
    CFileDownloader downloader(kFolder);
    for (const auto& c : cases) {
        auto* request = new FileDownloadRequest;
        request->url = Utf8ToWide(c.url);
        request->localPath = c.path;
        request->callback = &recorder;
        const size_t before = recorder.Seen().size();
        EXPECT_FALSE(downloader.Download(request)) << c.url;
        const auto seen = recorder.Seen();
        ASSERT_EQ(seen.size(), before + 1) << c.url;
        EXPECT_FALSE(seen.back().success);
        EXPECT_FALSE(downloader.IsBusy());
    }
    EXPECT_EQ(origin.server.RequestCount(), 0u);
    EXPECT_EQ(ReadFile(u"\\Other\\a"), "<missing>");

    // A closed port fails on the session's thread; the downloader is idle afterwards.
    EXPECT_TRUE(downloader.Download(NewRequest(dead, u"b", &recorder)));
    const auto outcomes = recorder.WaitFor(std::size(cases) + 1);
    EXPECT_FALSE(outcomes.back().success);
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return !downloader.IsBusy(); }));
    EXPECT_FALSE(downloader.DownloadNext());
}

// Requests given from four threads while completions run: every one gets exactly one outcome and
// the session never carries two requests.
TEST_F(FileDownloaderTest, RequestsFromManyThreadsEachFinishOnce) {
    CFileDownloader downloader(kFolder);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string own = "/t" + std::to_string(t) + "_" + std::to_string(i);
                // Each outcome arrives through the recorder.
                (void)downloader.Download(NewRequest(origin.server.Url(own), Utf8ToWide(own.substr(1)), &recorder));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto outcomes = recorder.WaitFor(100);
    ASSERT_EQ(outcomes.size(), 100u);
    std::vector<WString> urls;
    for (const auto& o : outcomes) {
        EXPECT_TRUE(o.success) << WideToUtf8(o.url);
        urls.push_back(o.url);
    }
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(std::unique(urls.begin(), urls.end()), urls.end());
    EXPECT_EQ(origin.maxInFlight.load(), 1);
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return !downloader.IsBusy(); }));
}

// Thousands of queued requests that fail as they start are worked off in a loop on the session's
// thread, one outcome each, without one call nesting in the other.
TEST_F(FileDownloaderTest, ManyStartFailuresInARowDoNotNest) {
    CFileDownloader downloader(kFolder);
    ASSERT_TRUE(downloader.Download(NewRequest(origin.server.Url("/gate"), u"gate", &recorder)));
    ASSERT_TRUE(origin.WaitGateReached());
    constexpr size_t kFailing = 3000;
    // Queued behind the gate; each failure arrives through the recorder.
    for (size_t i = 0; i < kFailing; ++i) (void)downloader.Download(NewRequest("nonsense", u"x", &recorder));
    origin.OpenGate();
    const auto outcomes = recorder.WaitFor(kFailing + 1);
    ASSERT_EQ(outcomes.size(), kFailing + 1);
    EXPECT_TRUE(outcomes[0].success);
    EXPECT_EQ(std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.success; }), 1);
    EXPECT_TRUE(velmo::test::WaitUntil([&] { return !downloader.IsBusy(); }));
}

// Destroying the downloader while a request waits for its answer and others are queued ends the
// request without an outcome and frees every request (the leak checker watches).
TEST_F(FileDownloaderTest, DestroyWithRequestInFlightFreesEverything) {
    {
        CFileDownloader downloader(kFolder);
        EXPECT_TRUE(downloader.Download(NewRequest(origin.server.Url("/held"), u"held", &recorder)));
        for (int i = 0; i < 3; ++i) {
            // Queued behind the held request.
            (void)downloader.Download(
                NewRequest(origin.server.Url("/f" + std::to_string(i)), u"q", i ? &recorder : nullptr));
        }
        ASSERT_TRUE(velmo::test::WaitUntil([&] { return origin.held.load(); }));
        EXPECT_EQ(downloader.QueuedCount(), 3u);
        EXPECT_FALSE(downloader.DownloadNext());  // the held request keeps the queue waiting
    }
    EXPECT_TRUE(recorder.Seen().empty());
    EXPECT_EQ(ReadFile(kFolder + u"held"), "<missing>");
}

}  // namespace
