// The add-on download queue against a loopback HTTP server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "addons/downloader.h"
#include "foundation/file.h"
#include "foundation/strings.h"
#include "testing/support/http_test_server.h"
#include "testing/support/temp_root.h"

namespace {

using velmo::test::HttpReply;
using velmo::test::HttpRequest;
using velmo::test::HttpTestServer;

// Reports can arrive on another thread than the one the test waits on, so lock_ guards the list
// and changed_ wakes the waiter.
class Recorder : public IFileDownloaderCallback {
public:
    struct Report {
        WString fileName;
        bool success;
    };
    // The request is owned here and freed on return; the name and the outcome are what is kept.
    void OnDownloadComplete(std::unique_ptr<DownloadRequest> request, bool success) override {
        std::lock_guard<std::mutex> guard(lock_);
        reports.push_back({request->fileName, success});
        changed_.notify_all();
    }
    // Waits (bounded, in real time) for `count` reports.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(lock_);
        // The condition is checked before sleeping, so reports that came before the call count
        // too. The result is false if fewer than count have arrived after 20 seconds.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return reports.size() >= count; });
    }
    // Hands out a copy made under the lock, so the caller can walk it while more reports come in.
    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> guard(lock_);
        return reports;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Report> reports;
};

// Members are destroyed in reverse order, so downloader_ goes before the server and the temporary
// root that its downloads use.
class DownloaderTest : public ::testing::Test {
protected:
    DownloaderTest()
        : server_([this](const HttpRequest& request) {
              HttpReply reply;
              std::string path = request.target;
              if (path.rfind("/status/", 0) == 0) {
                  // Eight is the length of "/status/", so "/status/503" yields 503.
                  reply.status = std::stoi(path.substr(8));
                  reply.reason = "Status";
                  reply.body = "no";
              } else if (path == "/big") {
                  // One byte over the cap, the smallest body that has to be refused.
                  reply.body.assign(CMCDownloader::kMaxBodyBytes + 1, 'b');
              } else {
                  reply.body = "body of " + path;
              }
              return reply;
          }) {}

    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        ASSERT_EQ(MakeDirectory(u"\\cache\\"), LIB_OK);
    }

    // A path that starts with a slash is asked of the test server; anything else is taken as a
    // full URL. The file name repeats the path, so a report can be matched to its request. A null
    // batch makes it a lone download.
    std::unique_ptr<DownloadRequest> Request(const std::string& path, Recorder* to, const void* batch = nullptr,
                                             uint32_t kind = 0) {
        auto request = std::make_unique<DownloadRequest>();
        request->url = Utf8ToWide(path.rfind("/", 0) == 0 ? server_.Url(path) : path);
        request->fileName = Utf8ToWide(path);
        // Each request gets its own file, \cache\a, then \cache\b and so on, so no download
        // overwrites another's result.
        request->localPath = u"\\cache\\" + WString(1, static_cast<char16_t>(u'a' + count_++));
        request->requester = to;
        request->batch = batch;
        request->batchKind = kind;
        return request;
    }

    // Counts what reached the server, retries included; each comparison adds 1 or 0.
    size_t Hits(const std::string& path) {
        size_t hits = 0;
        for (const auto& request : server_.Requests()) hits += request.target == path;
        return hits;
    }

    velmo::test::TempRoot root_;
    HttpTestServer server_;
    CMCDownloader downloader_;
    int count_ = 0;
};

TEST_F(DownloaderTest, RetriesWhatMaySucceedAndReportsEachLoneDownload) {
    struct Case {
        std::string path;
        bool success;
        size_t tries;
    };
    const Case cases[] = {
        {"/icon.png", true, 1},           {"/status/404", false, 1},  // a client error is never retried
        {"/status/503", false, 3},        {"/big", false, 3},         // longer than the cap: never written
        {"file:///etc/passwd", false, 0}, {"ftp://127.0.0.1/x", false, 0},
    };
    Recorder recorder;
    std::vector<WString> paths;
    for (const Case& c : cases) {
        auto request = Request(c.path, &recorder);
        // Must be read before Enqueue, which takes the request away.
        paths.push_back(request->localPath);
        downloader_.Enqueue(std::move(request));
    }
    downloader_.StartIfIdle();
    ASSERT_TRUE(recorder.WaitFor(std::size(cases)));
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), std::size(cases));
    // Looked up by name, because a retried download reports later than ones queued after it.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.path);
        bool found = false;
        for (const auto& report : reports) {
            if (report.fileName != Utf8ToWide(c.path)) continue;
            found = true;
            EXPECT_EQ(report.success, c.success);
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(Hits(c.path), c.tries);
        // The file has to exist after a success and be absent after a failure.
        EXPECT_EQ(FileExists(paths[i]), c.success);
    }
    uint32_t size = 0;
    auto body = ReadWholeFile(paths[0], size);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body.get()), size), "body of /icon.png");
}

TEST_F(DownloaderTest, ABatchReportsOnceWhenItsLastDownloadEnds) {
    Recorder recorder;
    // Its address serves as the batch's identity; the value is not used.
    int batch = 0;
    downloader_.Enqueue(Request("/a", &recorder, &batch, 2));
    // It fails three times, each retry going behind the rest, so it ends after /a and /c. The
    // single report of the batch therefore carries its name and its failure.
    downloader_.Enqueue(Request("/status/503", &recorder, &batch, 2));  // retried behind the others
    downloader_.Enqueue(Request("/c", &recorder, &batch, 2));
    // Queued downloads already make the batch busy, even before the queue is started.
    EXPECT_FALSE(downloader_.IsBatchIdle(&batch));
    downloader_.StartIfIdle();
    ASSERT_TRUE(recorder.WaitFor(1));
    // A lone download behind the batch proves that nothing more came from it.
    Recorder marker;
    downloader_.Enqueue(Request("/marker", &marker));
    downloader_.StartIfIdle();
    ASSERT_TRUE(marker.WaitFor(1));
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].fileName, u"/status/503");
    EXPECT_FALSE(reports[0].success);
    EXPECT_TRUE(downloader_.IsBatchIdle(&batch));
}

TEST_F(DownloaderTest, ARemovedRequesterHearsNothing) {
    Recorder gone;
    downloader_.Enqueue(Request("/one", &gone));
    downloader_.Enqueue(Request("/two", &gone));
    // Removal silences the requester but does not take its downloads out of the queue: the server
    // still sees /one and /two once each.
    downloader_.RemoveRequester(&gone);
    // Queued last, so its report shows that both earlier downloads are over and had their chance
    // to report.
    Recorder marker;
    downloader_.Enqueue(Request("/marker", &marker));
    downloader_.StartIfIdle();
    ASSERT_TRUE(marker.WaitFor(1));
    EXPECT_TRUE(gone.Reports().empty());
    EXPECT_EQ(Hits("/one"), 1u);
    EXPECT_EQ(Hits("/two"), 1u);
}

}  // namespace
