// A hostile service against the running program: add-on pages whose HTML nests thousands deep,
// and scripts that would run for minutes or take all memory. The GUI thread keeps answering, the
// session stays up, each page is refused with a note in its place and each script stops at its
// deadline or heap cap, after which the add-on's next script runs.
#include <chrono>
#include <string>

#include "addons/controls/browser_control.h"
#include "addons/views/media_view.h"
#include "addons/views/media_view_manager.h"
#include "app/module/module_addons.h"
#include "app/module/tests/addon_samples_push.h"
#include "app/module/tests/program_fixture.h"
#include "platform/base/log.h"
#include "platform/html/html_view.h"
#include "testing/support/wait.h"

namespace program_test {
namespace {

using Clock = std::chrono::steady_clock;

// The add-on whose scripts run; the pages come from three more, one deep page each.
constexpr uint16_t kHostile = 405;

std::string Announce(uint16_t channel) {
    return "(NC (entry " + std::to_string(channel) + " 24 1 \"Hostile " + std::to_string(channel) +
           "\" \"Pages and scripts\" (param 1 \"no icon\" \"plain\")))";
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A client command of the add-on that runs a script on arrival.
std::string ScriptCommand(int id, const std::string& script) {
    return "(CC 405 (command " + std::to_string(id) + " 2 \"c\" (actions (action 23 (params (param 1 \"s\" \"" +
           script + "\"))))))";
}

class HostileAddOnsTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        plat::log::KeepRecent(true);
    }
    void TearDown() override {
        plat::log::KeepRecent(false);
        ProgramTest::TearDown();
    }
    void SignIn() {
        ASSERT_EQ(program.Claim(), -1);
        ASSERT_TRUE(program.Start(wnd::ScreenOptions{}));
        LogInThroughForm(u"alice", u"secret");
        ASSERT_TRUE(PumpUntil([&] { return SessionStarted() && Module().State() == STATE_ONLINE; }, "online"));
    }
    void Subscribe(uint16_t channel) {
        CModuleAddOns* addOns = Module().AddOns();
        Push(Announce(channel));
        ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().FindChannel(channel) != nullptr; }, "announced"));
        addOns->ChangeAddOnSubscription(channel, true, u"", u"");
        ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().IsSubscribed(channel); }, "subscribed"));
    }
    void Push(const std::string& text) { PushAddonSample(service, "alice", text.c_str()); }
    // A page of the add-on with one HTML control named "page".
    void PushPage(uint16_t channel, const std::string& html) {
        const std::string id = std::to_string(channel);
        Push("(CD " + id + " 1 (commands) (params) (controls))");
        Push("(MD " + id + " 1 (controls (control 9 \"page\" (disp 0 3 " + id +
             " 0 4 4 200 120 0 0) (param 1 \"html\" \"" + html +
             "\") 0 (param 1 \"alt\" \"x\") (commands))) (commands))");
    }
    bool Sent(const std::string& text) {
        for (const std::string& body : service.GetFeatures().AddonBodies("alice"))
            if (body.rfind("SC", 0) == 0 && body.find(text) != std::string::npos) return true;
        return false;
    }
    // Pumps like PumpUntil and keeps the longest time one pump of the GUI thread took.
    template <typename Cond>
    bool PumpTimed(Cond cond, const char* what) {
        const auto pump = [&] {
            const auto begin = Clock::now();
            wnd::PumpMessages();
            longestPump = std::max(longestPump, Clock::now() - begin);
        };
        return velmo::test::ServeUntil(pump, wnd::NextTimerDueMs, cond, 30000, what);
    }
    const plat::html::HtmlView* HtmlOf(uint16_t channel) {
        auto* control =
            dynamic_cast<CMCBrowserControl*>(Module().AddOns()->ViewManager()->FindControlByKey(channel, u"page"));
        if (!control || !control->htmlWindow) return nullptr;
        return dynamic_cast<const plat::html::HtmlView*>(wnd::WindowObject::FromHandle(control->htmlWindow));
    }
    void ExitAndStop() {
        Module().Exit(false);
        EXPECT_EQ(program.Run(), 0);
        program.Stop();
    }

    Clock::duration longestPump{};
};

TEST_F(HostileAddOnsTest, DeeplyNestedPagesAreRefusedWhileTheClientKeepsAnswering) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_NO_FATAL_FAILURE(Subscribe(kHostile));
    // Three add-ons, each with a page nested far deeper than any page needs (as large as one
    // add-on message carries).
    const struct {
        uint16_t channel;
        std::string html;
    } pages[] = {
        {406, Repeat("<b>", 20000) + "x"},
        {407, Repeat("<table><tr><td>", 4000) + "x"},
        {408, Repeat("<div>", 12000) + "x"},
    };
    for (const auto& page : pages) {
        ASSERT_NO_FATAL_FAILURE(Subscribe(page.channel));
        PushPage(page.channel, page.html);
        CMediaView* view = nullptr;
        ASSERT_TRUE(PumpTimed(
            [&] {
                view = Module().AddOns()->ViewManager()->FindChannelView(page.channel);
                return view && view->hasTab && HtmlOf(page.channel);
            },
            "the add-on page with its HTML control"));
        Module().OnTabSelected(view);
        ASSERT_TRUE(PumpTimed([&] { return Showing(view); }, "the add-on page"));
        wnd::PaintNow();
        const plat::html::HtmlView* html = HtmlOf(page.channel);
        ASSERT_NE(html, nullptr);
        EXPECT_EQ(html->Refused(), "it is nested too deeply") << page.channel;
        EXPECT_GT(html->DocumentHeight(), 0);  // the note shows in the page's place
        EXPECT_NE(plat::log::Recent().find("page refused: it is nested too deeply"), std::string::npos);
    }
    // The session is up: the add-on's next script reaches the service.
    Push(ScriptCommand(1, "velmo.SendToServer('still here')"));
    ASSERT_TRUE(PumpTimed([&] { return Sent("still here"); }, "the script's message at the service"));
    EXPECT_EQ(Module().State(), STATE_ONLINE);
    EXPECT_LT(longestPump, std::chrono::milliseconds(100));
    ExitAndStop();
}

TEST_F(HostileAddOnsTest, RunawayScriptsStopAtTheirLimitsAndTheAddOnGoesOn) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_NO_FATAL_FAILURE(Subscribe(kHostile));
    const struct {
        const char* script;
        const char* stopped;  // the line the stop leaves in the log
        bool toDeadline;      // runs for the whole deadline (2 s)
    } cases[] = {
        {"while (true) { new Array(100001).join('x') }", "run stopped: past its deadline", true},
        {"/(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')",
         "run stopped: past its deadline", true},
        {"var kept = [], s = 'x'; while (s.length < 1048576) s += s; for (;;) kept.push(s + kept.length)",
         "run stopped: its heap reached the cap", false},
    };
    auto stops = [](const char* line) {
        const std::string log = plat::log::Recent();
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };
    int id = 1;
    for (const auto& c : cases) {
        const std::string marker = "after " + std::to_string(id);
        const size_t stopsBefore = stops(c.stopped);
        const auto begin = Clock::now();
        Push(ScriptCommand(id++, c.script));
        Push(ScriptCommand(id++, "velmo.SendToServer('" + marker + "')"));
        ASSERT_TRUE(PumpTimed([&] { return Sent(marker); }, "the next script's message at the service")) << c.script;
        // The runaway script ran to its limit and a small margin, no more; then the add-on's next
        // script ran.
        const auto took = Clock::now() - begin;
        if (c.toDeadline) {
            EXPECT_GE(took, std::chrono::milliseconds(2000)) << c.script;
        }
        EXPECT_LT(took, std::chrono::milliseconds(3000)) << c.script;
        EXPECT_GT(stops(c.stopped), stopsBefore) << c.script;
        EXPECT_EQ(Module().State(), STATE_ONLINE);
    }
    // Scripts run on the GUI thread: a runaway one holds it for its run, which ends at the deadline
    // and a small margin, never longer.
    EXPECT_LT(longestPump, std::chrono::milliseconds(3000));
    ExitAndStop();
}

}  // namespace
}  // namespace program_test
