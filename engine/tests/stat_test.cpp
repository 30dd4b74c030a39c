// Usage statistics against real HTTP servers on 127.0.0.1: the exact query texts, one request at a
// time, a host that is down, and a teardown while a report is in flight.
#include "engine/stat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/result.h"
#include "foundation/strings.h"
#include "testing/service/service.h"
#include "testing/support/http_test_server.h"
#include "testing/support/temp_root.h"

using velmo::test::HttpReply;
using velmo::test::HttpRequest;
using velmo::test::HttpTestServer;
using velmo::test::WaitUntil;

namespace {

constexpr const char* kImei = "356938035643809";

std::string EscapedDate(const CDateTime& t) { return FormatString("%02u%%2F%02u%%2F%04u", t.day, t.month, t.year); }
std::string EscapedTime(const CDateTime& t) { return FormatString("%02u%%3A%02u%%3A%02u", t.hour, t.minute, t.second); }

// Statistics sent to the loopback service; the queries as it recorded them.
class StatTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.Start());
        stat_ = std::make_unique<CStat>(kImei, service_.BaseUrl() + "/stat");
        ASSERT_EQ(stat_->Init(), LIB_OK);
    }

    // Runs a report and returns the query the service received, which must be one of the texts
    // expected for the local time just before or just after it (a second may tick meanwhile).
    // With prefixOnly the query must start with the expected text.
    std::string Report(const std::function<void()>& report,
                       const std::function<std::string(const CDateTime&)>& expected, bool prefixOnly = false) {
        const size_t before = service_.StatisticsQueries().size();
        const CDateTime start = CDateTime::Now();
        report();
        const CDateTime end = CDateTime::Now();
        EXPECT_TRUE(WaitUntil([&] { return service_.StatisticsQueries().size() == before + 1; }));
        EXPECT_TRUE(WaitUntil([&] { return stat_->IsIdle(); }));
        const auto queries = service_.StatisticsQueries();
        if (queries.size() <= before) return {};
        const std::string got = queries[before];
        const auto matches = [&](const std::string& text) {
            return prefixOnly ? got.rfind(text, 0) == 0 : got == text;
        };
        EXPECT_TRUE(matches(expected(start)) || matches(expected(end))) << got << "\n" << expected(end);
        return got;
    }

    velmo::test::TempRoot root_;
    velmo::service::Service service_{velmo::service::Config{}};
    std::unique_ptr<CStat> stat_;
};

TEST_F(StatTest, AccountEventsSendTheirExactQueries) {
    stat_->SetUserId(u"john.doe");
    const auto base = [](const char* id) {
        return [id](const CDateTime& t) {
            return std::string("EventId=") + id + "&UserId=john%2Edoe&VerNum=03350348&Date=" + EscapedDate(t) +
                   "&Time=" + EscapedTime(t) + "&IMEI=" + kImei;
        };
    };
    // Types 2 and 3 wait for a registration sent in this run.
    stat_->ReportEvent(CStat::EVENT_LOGIN, u"Johnny");
    stat_->ReportEvent(CStat::EVENT_GATEWAY_REGISTERED, u"jd_sky");
    stat_->ReportEvent(7, u"x");
    Report([&] { stat_->ReportEvent(CStat::EVENT_REGISTRATION_SENT, u"ignored"); }, base("70"));
    Report([&] { stat_->ReportEvent(CStat::EVENT_REGISTERED, u"Johnny"); },
           [&](const CDateTime& t) { return base("71")(t) + "&Nick=Johnny"; });
    Report([&] { stat_->ReportEvent(CStat::EVENT_GATEWAY_REGISTERED, u"jd sky"); },
           [&](const CDateTime& t) { return base("72")(t) + "&SkypeName=jd_sky"; });
    Report([&] { stat_->ReportEvent(CStat::EVENT_LOGIN, u"J. D."); },
           [&](const CDateTime& t) { return base("73")(t) + "&Nick=J%2E_D%2E"; });
    EXPECT_EQ(service_.StatisticsQueries().size(), 4u);
}

TEST_F(StatTest, ConnectionEventsAndPacketDelaySendTheirExactQueries) {
    stat_->SetUserId(u"ann");
    struct Case {
        int kind;
        const char* id;
    };
    const Case cases[] = {{2, "AfterLogin"}, {5, "UMTSConn"}, {6, "GPRSConn"}, {7, "EDGEConn"}, {8, "WIFIConn"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string got = Report([&] { stat_->ReportConnectionEvent(c.kind); },
                                       [&](const CDateTime& t) {
                                           return std::string("EventId=") + c.id +
                                                  "_UserId=ann_VerNum=03350348_Time=" + EscapedDate(t) + "_" +
                                                  EscapedTime(t) + "_IMEI=" + kImei + "_ConnType=_TTC=";
                                       },
                                       true);
        // Whole seconds since the reporter was built: a moment ago.
        const std::string ttc = got.substr(got.rfind('=') + 1);
        EXPECT_TRUE(ttc == "0" || ttc == "1" || ttc == "2") << ttc;
    }
    stat_->ReportConnectionEvent(3);  // no such event

    struct Delay {
        uint32_t values[6];  // session, samples, average, max, min, drops
        const char* figures;
    };
    const Delay delays[] = {
        {{9, 120, 180, 400, 90, 3}, "NofSamples=120&averageOfTrips=180&MaxTrip=400&MinTrip=90&NOFDrops=3"},
        // No ping sample: the minimum is 65535, and every figure goes as 0.
        {{9, 120, 0, 0, 65535, 3}, "NofSamples=0&averageOfTrips=0&MaxTrip=0&MinTrip=0&NOFDrops=0"},
        {{4, 5, 50000, 50000, 50000, 1}, "NofSamples=5&averageOfTrips=50000&MaxTrip=50000&MinTrip=50000&NOFDrops=1"},
        {{4, 5, 10, 50001, 1, 1}, "NofSamples=0&averageOfTrips=0&MaxTrip=0&MinTrip=0&NOFDrops=0"},
    };
    for (const Delay& d : delays) {
        SCOPED_TRACE(d.figures);
        const uint32_t* v = d.values;
        Report([&] { stat_->ReportPacketDelay(v[0], v[1], v[2], v[3], v[4], v[5]); },
               [&](const CDateTime&) {
                   return "PacketDelay&UserId=ann&sessionId=" + std::to_string(v[0]) + "&IMEI=" + kImei + "&" +
                          d.figures;
               });
    }
    EXPECT_EQ(service_.StatisticsQueries().size(), 9u);
}

// Values from the user cannot add keys: they arrive percent-encoded and decode back to themselves.
TEST(StatValues, UserTextIsEncodedAndCannotAddKeys) {
    velmo::test::TempRoot root;
    HttpTestServer server([](const HttpRequest&) { return HttpReply{}; });
    ASSERT_TRUE(server.Start());
    CStat stat(kImei, server.Url());
    ASSERT_EQ(stat.Init(), LIB_OK);
    stat.SetUserId(u"ev&EventId=99?x#y%z=1");
    stat.ReportEvent(CStat::EVENT_REGISTRATION_SENT, u"");
    stat.ReportEvent(CStat::EVENT_REGISTERED, u"n\u00e9&Nick=a:b/c+d");
    stat.ReportPacketDelay(1, 0, 0, 0, 65535, 0);
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() == 3 && stat.IsIdle(); }));
    const auto requests = server.Requests();
    const std::string user = "UserId=ev%26EventId%3D99%3Fx%23y%25z%3D1&";
    for (const auto& r : requests) {
        SCOPED_TRACE(r.target);
        EXPECT_NE(r.target.find(user), std::string::npos);
        EXPECT_EQ(r.target.find('#'), std::string::npos);
        EXPECT_EQ(r.target.find("EventId=99"), std::string::npos);
    }
    EXPECT_NE(requests[1].target.find("&Nick=n%C3%A9%26Nick%3Da%3Ab%2Fc%2Bd"), std::string::npos);
    // Exactly one of each key in every request.
    for (const auto& r : requests) {
        size_t keys = 0;
        for (char ch : r.target) keys += ch == '&';
        EXPECT_EQ(keys, r.target.find("PacketDelay") != std::string::npos ? 8u : (&r == &requests[0] ? 5u : 6u));
    }
}

// A server that holds each request until the test lets it go.
class GateServer {
public:
    GateServer()
        : server([this](const HttpRequest&) {
              const int index = arrived++;
              WaitUntil([&] { return released > index; }, 10000);
              return HttpReply{};
          }) {}
    std::atomic<int> arrived{0};
    std::atomic<int> released{0};
    HttpTestServer server;
};

TEST(StatSending, ReportsGoOneAtATimeInOrder) {
    velmo::test::TempRoot root;
    GateServer gate;
    ASSERT_TRUE(gate.server.Start());
    CStat stat(kImei, gate.server.Url());
    ASSERT_EQ(stat.Init(), LIB_OK);
    stat.SetUserId(u"u1");
    for (int sessionId : {1, 2, 3}) stat.ReportPacketDelay(sessionId, 0, 0, 0, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return gate.arrived == 1; }));
    // The others wait for the first answer: still queued, so none of them can have gone.
    EXPECT_EQ(stat.GetPendingCount(), 2u);
    EXPECT_EQ(gate.arrived, 1);
    gate.released = 1;
    ASSERT_TRUE(WaitUntil([&] { return gate.arrived == 2; }));
    EXPECT_EQ(stat.GetPendingCount(), 1u);
    EXPECT_EQ(gate.arrived, 2);
    gate.released = 3;
    ASSERT_TRUE(WaitUntil([&] { return gate.arrived == 3 && stat.IsIdle(); }));
    const auto requests = gate.server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(requests[i].target.find("&sessionId=" + std::to_string(i + 1) + "&"), std::string::npos);
    stat.Shutdown();
}

// A teardown cancels the report in flight; the reports behind it and later ones still go.
TEST(StatSending, TeardownDuringAReportDoesNotStallLaterOnes) {
    velmo::test::TempRoot root;
    GateServer gate;
    ASSERT_TRUE(gate.server.Start());
    CStat stat(kImei, gate.server.Url());
    ASSERT_EQ(stat.Init(), LIB_OK);
    stat.ReportPacketDelay(1, 0, 0, 0, 0, 0);
    stat.ReportPacketDelay(2, 0, 0, 0, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return gate.arrived == 1; }));
    stat.Disconnect();
    gate.released = 100;
    ASSERT_TRUE(WaitUntil([&] { return gate.arrived == 2 && stat.IsIdle(); }));
    stat.ReportPacketDelay(3, 0, 0, 0, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return gate.arrived == 3 && stat.IsIdle(); }));
    EXPECT_EQ(stat.GetPendingCount(), 0u);
    const auto requests = gate.server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[2].target.find("&sessionId=3&"), std::string::npos);
}

// A statistics host that refuses or fails: the engine's start still succeeds, every report is tried
// once and dropped, and the reporter is idle afterwards.
TEST(StatSending, HostDownDropsReportsWithoutRetry) {
    velmo::test::TempRoot root;
    std::atomic<int> hits{0};
    HttpTestServer failing([&](const HttpRequest&) {
        ++hits;
        HttpReply reply;
        reply.status = 500;
        reply.reason = "Error";
        return reply;
    });
    ASSERT_TRUE(failing.Start());
    HttpTestServer gone([](const HttpRequest&) { return HttpReply{}; });
    ASSERT_TRUE(gone.Start());
    const std::string closedUrl = gone.Url();
    gone.Stop();

    for (const std::string& url : {closedUrl, failing.Url()}) {
        SCOPED_TRACE(url);
        CStat stat(kImei, url);
        ASSERT_EQ(stat.Init(), LIB_OK);
        stat.ReportEvent(CStat::EVENT_REGISTRATION_SENT, u"");
        for (int kind : {2, 8}) stat.ReportConnectionEvent(kind);
        stat.ReportPacketDelay(1, 0, 0, 0, 0, 0);
        EXPECT_TRUE(WaitUntil([&] { return stat.IsIdle() && stat.GetPendingCount() == 0; }));
        stat.Shutdown();
    }
    // Each hit is counted before its answer goes out, and the reporter was idle after the answers.
    EXPECT_EQ(hits, 4);
}

TEST(StatEscape, EscapesOnlyItsFiveCharacters) {
    std::string query = "?a=1+2/3:4.5 6&b=%7?#";
    CStat::Escape(query);
    EXPECT_EQ(query, "?a=1%2B2%2F3%3A4%2E5_6&b=%7?#");
}

}  // namespace
