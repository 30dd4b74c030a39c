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

class Recorder : public IFileDownloaderCallback {
public:
    struct Report {
        WString fileName;
        bool success;
    };
    void OnDownloadComplete(std::unique_ptr<DownloadRequest> request, bool success) override {
        std::lock_guard<std::mutex> guard(m_lock);
        reports.push_back({request->fileName, success});
        m_changed.notify_all();
    }
    // Waits (bounded, in real time) for `count` reports.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return reports.size() >= count; });
    }
    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> guard(m_lock);
        return reports;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Report> reports;
};

class DownloaderTest : public ::testing::Test {
protected:
    DownloaderTest()
        : m_server([this](const HttpRequest& request) {
              HttpReply reply;
              std::string path = request.target;
              if (path.rfind("/status/", 0) == 0) {
                  reply.status = std::stoi(path.substr(8));
                  reply.reason = "Status";
                  reply.body = "no";
              } else if (path == "/big") {
                  reply.body.assign(CMCDownloader::kMaxBodyBytes + 1, 'b');
              } else {
                  reply.body = "body of " + path;
              }
              return reply;
          }) {}

    void SetUp() override {
        ASSERT_TRUE(m_server.Start());
        ASSERT_EQ(MakeDirectory(u"\\cache\\"), LIB_OK);
    }

    std::unique_ptr<DownloadRequest> Request(const std::string& path, Recorder* to, const void* batch = nullptr,
                                             uint32_t kind = 0) {
        auto request = std::make_unique<DownloadRequest>();
        request->url = Utf8ToWide(path.rfind("/", 0) == 0 ? m_server.Url(path) : path);
        request->fileName = Utf8ToWide(path);
        request->localPath = u"\\cache\\" + WString(1, static_cast<char16_t>(u'a' + m_count++));
        request->requester = to;
        request->batch = batch;
        request->batchKind = kind;
        return request;
    }

    size_t Hits(const std::string& path) {
        size_t hits = 0;
        for (const auto& request : m_server.Requests()) hits += request.target == path;
        return hits;
    }

    velmo::test::TempRoot m_root;
    HttpTestServer m_server;
    CMCDownloader m_downloader;
    int m_count = 0;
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
        paths.push_back(request->localPath);
        m_downloader.Enqueue(std::move(request));
    }
    m_downloader.StartIfIdle();
    ASSERT_TRUE(recorder.WaitFor(std::size(cases)));
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), std::size(cases));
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
        EXPECT_EQ(FileExists(paths[i]), c.success);
    }
    uint32_t size = 0;
    auto body = ReadWholeFile(paths[0], size);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body.get()), size), "body of /icon.png");
}

TEST_F(DownloaderTest, ABatchReportsOnceWhenItsLastDownloadEnds) {
    Recorder recorder;
    int batch = 0;
    m_downloader.Enqueue(Request("/a", &recorder, &batch, 2));
    m_downloader.Enqueue(Request("/status/503", &recorder, &batch, 2));  // retried behind the others
    m_downloader.Enqueue(Request("/c", &recorder, &batch, 2));
    EXPECT_FALSE(m_downloader.IsBatchIdle(&batch));
    m_downloader.StartIfIdle();
    ASSERT_TRUE(recorder.WaitFor(1));
    // A lone download behind the batch proves that nothing more came from it.
    Recorder marker;
    m_downloader.Enqueue(Request("/marker", &marker));
    m_downloader.StartIfIdle();
    ASSERT_TRUE(marker.WaitFor(1));
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].fileName, u"/status/503");
    EXPECT_FALSE(reports[0].success);
    EXPECT_TRUE(m_downloader.IsBatchIdle(&batch));
}

TEST_F(DownloaderTest, ARemovedRequesterHearsNothing) {
    Recorder gone;
    m_downloader.Enqueue(Request("/one", &gone));
    m_downloader.Enqueue(Request("/two", &gone));
    m_downloader.RemoveRequester(&gone);
    Recorder marker;
    m_downloader.Enqueue(Request("/marker", &marker));
    m_downloader.StartIfIdle();
    ASSERT_TRUE(marker.WaitFor(1));
    EXPECT_TRUE(gone.Reports().empty());
    EXPECT_EQ(Hits("/one"), 1u);
    EXPECT_EQ(Hits("/two"), 1u);
}

}  // namespace
