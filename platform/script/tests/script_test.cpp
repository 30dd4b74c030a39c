// The script engine: conversions, host objects called from scripts, limits and isolation.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/script/engine.h"
#include "platform/text/utf.h"

namespace plat::script {
namespace {

// ---- Conversions.

TEST(ChangeTypeTest, FollowsTheAutomationRules) {
    // The want field matters only when hr is kOk; rows that expect a failure leave it empty.
    struct Case {
        const char* what;
        Variant in;
        VarType to;
        HResult hr;
        Variant want;
    };
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and text follows the same
    // rule: "7.5" gives 8. True becomes -1, not 1. 3e9 is above 2147483647, the largest I4, so it
    // overflows instead of wrapping. Empty text is a mismatch, while an empty variant counts as 0.
    const Case cases[] = {
        {"double rounds half to even", Variant::Double(2.5), VarType::I4, kOk, Variant::Int(2)},
        {"double rounds half to even up", Variant::Double(3.5), VarType::I4, kOk, Variant::Int(4)},
        {"double too large", Variant::Double(3e9), VarType::I4, kOverflow, {}},
        {"text to int", Variant::String(u" -42 "), VarType::I4, kOk, Variant::Int(-42)},
        {"decimal text to int", Variant::String(u"7.5"), VarType::I4, kOk, Variant::Int(8)},
        {"words to int", Variant::String(u"abc"), VarType::I4, kTypeMismatch, {}},
        {"empty text to int", Variant::String(u""), VarType::I4, kTypeMismatch, {}},
        {"hex text to int", Variant::String(u"0x10"), VarType::I4, kTypeMismatch, {}},
        {"true to int", Variant::Bool(true), VarType::I4, kOk, Variant::Int(-1)},
        {"nothing to int", Variant(), VarType::I4, kOk, Variant::Int(0)},
        {"null to int", Variant::Null(), VarType::I4, kTypeMismatch, {}},
        {"int to text", Variant::Int(-12), VarType::BStr, kOk, Variant::String(u"-12")},
        {"double to text", Variant::Double(0.1), VarType::BStr, kOk, Variant::String(u"0.1")},
        {"bool to text", Variant::Bool(false), VarType::BStr, kOk, Variant::String(u"0")},
        {"nothing to text", Variant(), VarType::BStr, kOk, Variant::String(u"")},
        {"null to text", Variant::Null(), VarType::BStr, kTypeMismatch, {}},
        {"text true any case", Variant::String(u"TrUe"), VarType::Bool, kOk, Variant::Bool(true)},
        {"numeric text to bool", Variant::String(u"0"), VarType::Bool, kOk, Variant::Bool(false)},
        {"word to bool", Variant::String(u"yes"), VarType::Bool, kTypeMismatch, {}},
        {"int to bool", Variant::Int(5), VarType::Bool, kOk, Variant::Bool(true)},
        {"null to object", Variant::Null(), VarType::Dispatch, kOk, Variant::Object(nullptr)},
        {"text to object", Variant::String(u"x"), VarType::Dispatch, kTypeMismatch, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Variant out;
        // A wrong result code ends the whole test here, since the value checks below mean nothing
        // without the right code; the rows after it are then not tried.
        ASSERT_EQ(ChangeType(c.in, c.to, out), c.hr);
        // After a failed conversion the content of out is left unchecked.
        if (Failed(c.hr)) continue;
        // All payload fields are compared, not just the one that vt selects. Text " -42 " turned
        // into I4 must give i4 = -42 and also an empty bstr, so nothing of the input may linger in
        // the output.
        EXPECT_EQ(out.vt, c.want.vt);
        EXPECT_EQ(out.i4, c.want.i4);
        EXPECT_EQ(out.boolean, c.want.boolean);
        EXPECT_EQ(out.bstr, c.want.bstr);
        // The one row that succeeds with an object type converts Null, so a null pointer is right
        // for every row that gets here.
        EXPECT_EQ(out.dispatch, nullptr);
    }
}

// ---- A host object built from a table of members, as the host's objects are.

struct Member {
    WString name;
    // Links a name to its action: GetIdOfName hands it out, and Invoke and GetMemberKind search by
    // it. It must be unique within one object, because the first match wins.
    int32_t id;
    MemberKind kind;
    // Arguments arrive last first: for Add(2, 3), args[0] is 3 and args[1] is 2. On an assignment
    // put is true and args[0] holds the new value.
    std::function<HResult(std::vector<Variant>&, bool put, Variant*)> run;
};

// Calls come in two steps: a name is turned into an id, then the id is invoked. Both steps search
// the members in order, so a test changes the object just by filling the table.
class TableObject : public Dispatch {
public:
    std::vector<Member> members;
    std::vector<WString> globals;

    HResult GetIdOfName(WStringView name, int32_t& dispid) override {
        for (const Member& m : members) {
            // Equal length is checked first, which keeps the index into m.name within bounds and
            // stops a mere prefix from matching.
            if (m.name.size() != name.size()) continue;
            bool same = true;
            for (size_t i = 0; i < name.size(); ++i) same = same && std::tolower(m.name[i]) == std::tolower(name[i]);
            if (same) {
                dispid = m.id;
                return kOk;
            }
        }
        // dispid is left as it was, so a caller must look at the result before using it.
        return kUnknownName;
    }
    HResult Invoke(int32_t dispid, uint16_t, std::vector<Variant>& args, bool put, Variant* result) override {
        for (Member& m : members)
            if (m.id == dispid) return m.run(args, put, result);
        return kMemberNotFound;
    }
    MemberKind GetMemberKind(int32_t dispid) override {
        for (const Member& m : members)
            if (m.id == dispid) return m.kind;
        // An id that is not in the table counts as a method; invoking it then fails with
        // kMemberNotFound.
        return MemberKind::Method;
    }
    // Only names listed here are offered as globals. The list is separate from members, so a new
    // global needs an entry in both.
    std::vector<WString> GlobalNames() override { return globals; }
};

// A site offering "host" (visible) and "GLOBALS" (global members), and recording errors.
class Site : public ScriptSite {
public:
    // The transparent std::less<> lets find take a WStringView without building a WString. Item
    // names are matched exactly, case included, unlike member names.
    std::map<WString, std::shared_ptr<Dispatch>, std::less<>> items;
    // Grows with each reported failure and is never emptied here, so a test that counts errors
    // clears it first.
    std::vector<ExcepInfo> errors;
    HResult GetItemInfo(WStringView name, std::shared_ptr<Dispatch>& item) override {
        auto it = items.find(name);
        // This answer reaches the caller of AddNamedItem, as the "nobody" item in a later test
        // shows.
        if (it == items.end()) return kInvalidArg;
        item = it->second;
        return kOk;
    }
    HResult OnScriptError(const ExcepInfo& error) override {
        errors.push_back(error);
        return kOk;
    }
};

// Shows a value the way the conversion rules write it: true becomes "-1" and an empty variant
// becomes "". Null has no text form and comes out as "<no text>", so a report can tell it from
// empty text.
WString Text(const Variant& v) {
    Variant text;
    return Succeeded(ChangeType(v, VarType::BStr, text)) ? text.bstr : u"<" + WString(u"no text") + u">";
}

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { Start(engine_, site_, Limits{}); }

    // A host with members: Report(values...) records, Add(a, b), Child() returns an object with a
    // Value property, Fail() fails, Started() tells the test that a script is running, Run(text) runs
    // text in the same engine.
    void Start(std::unique_ptr<ScriptEngine>& engine, Site& site, const Limits& limits) {
        // The members below capture the fixture, so every engine started here writes to the same
        // reports and childValue_, whichever site it has. Tests with two engines read both
        // engines' output from one list.
        auto host = std::make_shared<TableObject>();
        // Captured by value in Child and IsChild, so all calls return this one object. That is why
        // IsChild can compare pointers, and why a Value set through one Child() call is read back
        // through the next.
        auto child = std::make_shared<TableObject>();
        child->members = {
            {u"Value", 1, MemberKind::Property,
             [this](std::vector<Variant>& args, bool put, Variant* result) {
                 // The value is kept in the fixture, not in the child object, so it outlasts the
                 // script that set it.
                 if (put) {
                     childValue_ = args.at(0);
                 } else {
                     *result = childValue_;
                 }
                 return kOk;
             }},
        };
        host->members = {
            {u"Report", 1, MemberKind::Method,
             [this](std::vector<Variant>& args, bool, Variant*) {
                 WString line;
                 // Walks backwards to restore the order the script wrote: Report('a', 1) arrives
                 // as [1, 'a'] and gives "a|1". The separator is added only once line holds text,
                 // so the first value gets none.
                 for (auto it = args.rbegin(); it != args.rend(); ++it) line += (line.empty() ? u"" : u"|") + Text(*it);
                 reports.push_back(line);
                 return kOk;
             }},
            {u"Add", 2, MemberKind::Method,
             [](std::vector<Variant>& args, bool, Variant* result) {
                 if (args.size() != 2) return kMemberNotFound;
                 Variant a, b;
                 // args[1] is the script's first argument. Add('4', 1.4) arrives as [1.4, '4'],
                 // converts to a = 4 and b = 1, and returns 5. Either conversion failing makes the
                 // whole call a type mismatch.
                 if (Failed(ChangeType(args[1], VarType::I4, a)) || Failed(ChangeType(args[0], VarType::I4, b)))
                     return kTypeMismatch;
                 *result = Variant::Int(a.i4 + b.i4);
                 return kOk;
             }},
            {u"Child", 3, MemberKind::Method,
             [child](std::vector<Variant>&, bool, Variant* result) {
                 *result = Variant::Object(child);
                 return kOk;
             }},
            {u"IsChild", 4, MemberKind::Method,
             [child](std::vector<Variant>& args, bool, Variant* result) {
                 *result =
                     Variant::Bool(args.size() == 1 && args[0].vt == VarType::Dispatch && args[0].dispatch == child);
                 return kOk;
             }},
            {u"Fail", 5, MemberKind::Method, [](std::vector<Variant>&, bool, Variant*) { return kMemberNotFound; }},
            {u"Started", 6, MemberKind::Method,
             [this](std::vector<Variant>&, bool, Variant*) {
                 // A promise can be set only once, so a test whose scripts call Started more than
                 // once must put in a fresh promise before each run.
                 started.set_value();
                 return kOk;
             }},
            {u"Run", 7, MemberKind::Method, nullptr},  // set once the engine exists
            {u"Nothing", 8, MemberKind::Method, [](std::vector<Variant>&, bool, Variant*) { return kOk; }},
        };
        auto globals = std::make_shared<TableObject>();
        globals->members = {
            {u"shout", 1, MemberKind::Method,
             [this](std::vector<Variant>& args, bool, Variant*) {
                 reports.push_back(u"shout " + Text(args.at(0)));
                 return kOk;
             }},
            {u"answer", 2, MemberKind::Property,
             [](std::vector<Variant>&, bool put, Variant* result) {
                 // Makes answer read-only: an assignment fails like a call to a member that does
                 // not exist.
                 if (put) return kMemberNotFound;
                 *result = Variant::Int(42);
                 return kOk;
             }},
        };
        // These names can be used bare, as in shout('hi'), because GLOBALS is added with
        // kItemGlobalMembers below.
        globals->globals = {u"shout", u"answer"};
        // The items go in before AddNamedItem is called, since the engine refuses a name the site
        // does not know.
        site.items[u"host"] = host;
        site.items[u"GLOBALS"] = globals;
        // The ASSERT macros need a function that returns void, so the engine is handed back
        // through the reference parameter.
        ASSERT_EQ(CreateScriptEngine(u"JScript", limits, engine), kOk);
        // Index 6 is the Run entry, whose id is 7; a member inserted before it in the table would
        // shift the index. The lambda holds a plain pointer because the unique_ptr keeps
        // ownership, so Run may be called only while that engine lives. An inner failure comes
        // back to the script as a number and is not thrown.
        host->members[6].run = [e = engine.get()](std::vector<Variant>& args, bool, Variant* result) {
            *result = Variant::Int(e->ParseScriptText(Text(args.at(0)), nullptr));
            return kOk;
        };
        ASSERT_EQ(engine->SetScriptSite(&site), kOk);
        ASSERT_EQ(engine->InitNew(), kOk);
        ASSERT_EQ(engine->AddNamedItem(u"host", kItemIsVisible | kItemIsSource), kOk);
        ASSERT_EQ(engine->AddNamedItem(u"GLOBALS", kItemIsVisible | kItemIsSource | kItemGlobalMembers), kOk);
        // From here on each text runs as soon as it is parsed, which the tests that use Start rely
        // on.
        ASSERT_EQ(engine->SetScriptState(ScriptState::Connected), kOk);
    }

    HResult Run(const char16_t* code, ExcepInfo* error = nullptr) { return engine_->ParseScriptText(code, error); }

    std::unique_ptr<ScriptEngine> engine_;
    Site site_;
    // Filled on whichever thread runs the script. The test body reads it only after that run has
    // ended, so it has no lock.
    std::vector<WString> reports;
    std::promise<void> started;
    Variant childValue_;
};

TEST_F(ScriptTest, ScriptsCallTheHostsMembers) {
    struct Case {
        const char16_t* script;
        const char16_t* report;
    };
    // Reading a missing member gives undefined, while assigning to it throws -2147352573, the same
    // number that Fail's kMemberNotFound gives. Add('x', 1) throws a different number, for the
    // type mismatch.
    const Case cases[] = {
        {u"host.Report(host.Add(2, 3))", u"5"},
        {u"host.report(host.ADD('4', 1.4))", u"5"},  // member names in any case; arguments converted
        {u"host.Report('a', 1, true, 2.5)", u"a|1|-1|2.5"},
        {u"host.Report(typeof host.Missing)", u"undefined"},
        {u"var c = host.Child(); c.Value = 'kept'; host.Report(host.Child().Value)", u"kept"},
        {u"host.Report(host.IsChild(host.Child()), host.IsChild({}))", u"-1|0"},
        {u"try { host.Fail() } catch (e) { host.Report(e.number, e.description) }",
         u"-2147352573|Object doesn't support this property or method"},
        {u"try { host.Add('x', 1) } catch (e) { host.Report(e.number) }", u"-2147352571"},
        {u"try { host.Missing = 1 } catch (e) { host.Report(e.number) }", u"-2147352573"},
        {u"host.Report(typeof host.Nothing())", u"undefined"},
        {u"shout('hi'); host.Report(answer + 1)", u"43"},
        {u"host.Report(typeof Duktape, typeof require, typeof print)", u"undefined|undefined|undefined"},
        {u"host.Report(host.Run('host.Report(\"inner\")'), 'outer')", u"0|outer"},
    };
    for (const Case& c : cases) {
        // The trace needs narrow characters. Copying unit by unit is enough because these scripts
        // are plain ASCII.
        SCOPED_TRACE(std::string(c.script, c.script + std::char_traits<char16_t>::length(c.script)));
        reports.clear();
        ExcepInfo error;
        ASSERT_EQ(Run(c.script, &error), kOk) << std::string(error.description.begin(), error.description.end());
        // Calling back() on an empty vector is undefined, so a script that reported nothing must
        // stop the test here.
        ASSERT_FALSE(reports.empty());
        // Only the last report counts: the nested row leaves two, "inner" and then "0|outer",
        // where 0 is the inner run's kOk.
        EXPECT_EQ(reports.back(), c.report);
    }
}

TEST_F(ScriptTest, FailuresAreReportedAndTheEngineGoesOn) {
    struct Case {
        const char16_t* script;
        HResult code;
        int line;
    };
    const Case cases[] = {
        {u"var = ;", kScriptError, 1},
        {u"\n\nthrow new Error('boom')", kScriptError, 3},
        {u"host.Fail()", kMemberNotFound, 1},
        {u"undefinedFunction()", kScriptError, 1},
    };
    for (const Case& c : cases) {
        site_.errors.clear();
        ExcepInfo error;
        EXPECT_EQ(Run(c.script, &error), c.code);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.line, c.line) << std::string(error.description.begin(), error.description.end());
        EXPECT_FALSE(error.description.empty());
        // One failed run must reach the site exactly once, besides being returned and written to
        // error.
        ASSERT_EQ(site_.errors.size(), 1u);
        EXPECT_EQ(site_.errors[0].code, c.code);
        reports.clear();
        ASSERT_EQ(Run(u"host.Report('next')"), kOk);
        EXPECT_EQ(reports, std::vector<WString>{u"next"});
    }
}

// Sets up its engine by hand because Start would connect it at once. It reuses site_, whose host
// object SetUp has already filled, so its output also lands in reports.
TEST_F(ScriptTest, TextParsedBeforeConnectingRunsOnConnect) {
    std::unique_ptr<ScriptEngine> engine;
    ASSERT_EQ(CreateScriptEngine(u"JScript", Limits{}, engine), kOk);
    ASSERT_EQ(engine->SetScriptSite(&site_), kOk);
    ASSERT_EQ(engine->InitNew(), kOk);
    ASSERT_EQ(engine->AddNamedItem(u"host", kItemIsVisible), kOk);
    EXPECT_EQ(engine->AddNamedItem(u"nobody", kItemIsVisible), kInvalidArg);
    // Here kOk means only that the text was accepted; the run itself waits for Connected.
    EXPECT_EQ(engine->ParseScriptText(u"host.Report('first')", nullptr), kOk);
    EXPECT_EQ(engine->ParseScriptText(u"host.Report(", nullptr), kScriptError);  // syntax errors show at once
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(engine->SetScriptState(ScriptState::Connected), kOk);
    // Comparing the whole list also proves that the text with the syntax error was not kept for
    // the connect.
    EXPECT_EQ(reports, std::vector<WString>{u"first"});
    EXPECT_EQ(engine->ParseScriptText(u"host.Report('second')", nullptr), kOk);
    EXPECT_EQ(reports.back(), u"second");

    // engine still holds the working engine from above, so the null check that follows shows that
    // a failed creation also empties the caller's pointer.
    EXPECT_EQ(CreateScriptEngine(u"VBScript", Limits{}, engine), kClassNotRegistered);
    EXPECT_EQ(engine, nullptr);
}

TEST_F(ScriptTest, EnginesKeepTheirOwnFunctions) {
    std::unique_ptr<ScriptEngine> other;
    Site otherSite;
    Start(other, otherSite, Limits{});
    ASSERT_EQ(Run(u"function f() { return 'mine' } var shared = 1;"), kOk);
    // typeof accepts undeclared names, so this run succeeds and reports "undefined". The plain
    // read of shared at the end of the test throws instead.
    ASSERT_EQ(other->ParseScriptText(u"host.Report(typeof f, typeof shared)", nullptr), kOk);
    EXPECT_EQ(reports.back(), u"undefined|undefined");
    // The other engine defines its own f; the first one still sees its own.
    ASSERT_EQ(other->ParseScriptText(u"function f() { return 'theirs' }", nullptr), kOk);
    ASSERT_EQ(Run(u"host.Report(f(), shared)"), kOk);
    EXPECT_EQ(reports.back(), u"mine|1");
    EXPECT_EQ(other->ParseScriptText(u"host.Report(shared)", nullptr), kScriptError);
}

class ManualClock : public ScriptTest {
protected:
    void SetUp() override {
        // Comes before the base SetUp, so the engine is created and connected with the manual
        // clock already in place.
        plat::UseManualClock();
        ScriptTest::SetUp();
    }
    // Puts the real clock back for the tests that follow, which would otherwise wait on a clock
    // that nobody advances.
    void TearDown() override { plat::UseRealClock(); }
};

TEST_F(ManualClock, EndlessScriptsStopAtTheirDeadline) {
    // Each script calls Started first. The deadline counts from the start of the run, so the clock
    // may move only once the script is known to be running; moved earlier, it would not count
    // towards this run.
    const char16_t* scripts[] = {
        u"host.Started(); for (;;) {}",
        u"host.Started(); for (;;) { try { for (;;) {} } catch (e) {} }",          // catching does not help
        u"host.Started(); host.Run('for (;;) {}'); host.Report('outer went on')",  // nested run
        // Single built-in calls that run long without an instruction of the script's own.
        u"host.Started(); for (;;) { new Array(100001).join('x') }",
        u"host.Started(); /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')",
        u"host.Started(); [].join.call({length: 4294967295})",
        u"host.Started(); [].forEach.call({length: 4294967295}, Math.abs)",
        u"host.Started(); try { /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa') } catch (e) {} for (;;) "
        u"{}",
    };
    for (const char16_t* script : scripts) {
        started = std::promise<void>();
        std::future<void> running = started.get_future();
        site_.errors.clear();
        reports.clear();
        // The script blocks its thread until it is stopped, so it runs on another one while this
        // thread moves the clock. The engine is used here again only after the result is in, so
        // the two threads never use it at the same time.
        auto result = std::async(std::launch::async, [&] {
            ExcepInfo error;
            return Run(script, &error);
        });
        // The ten seconds are real time and only keep a broken run from waiting forever; the
        // manual clock has not moved yet.
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        plat::AdvanceClock(Limits{}.deadlineMs - 1);
        // A wait of zero just asks whether the run has ended. At 1999 of 2000 ms it must still be
        // going, and the next single millisecond reaches the deadline.
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        plat::AdvanceClock(1);
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "script not stopped";
        EXPECT_EQ(result.get(), kTimeout);
        ASSERT_FALSE(site_.errors.empty());
        // Looks at the last error without counting them, since in the nested case more than one
        // run can fail.
        EXPECT_EQ(site_.errors.back().code, kTimeout);
        // Proves that the outer script did not go on after its nested run timed out.
        EXPECT_TRUE(reports.empty());
        // The next run has a deadline of its own.
        ASSERT_EQ(Run(u"host.Report('after')"), kOk);
        EXPECT_EQ(reports.back(), u"after");
    }
}

// On the real clock, the same kinds of run end soon after their deadline however their time is
// spent: in the script's own instructions or inside one built-in call.
TEST_F(ScriptTest, RunawayScriptsEndSoonAfterTheirDeadline) {
    std::unique_ptr<ScriptEngine> engine;
    Site site;
    Limits limits;
    // Replaces the default 2000 ms to keep the test short, as each script here uses up its whole
    // deadline in real time.
    limits.deadlineMs = 200;
    Start(engine, site, limits);
    const char16_t* scripts[] = {
        u"for (;;) {}",
        u"while (true) { new Array(100001).join('x') }",
        u"/(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')",
        u"[].indexOf.call({length: 2147483647}, 1)",
        u"var s = 'x'; while (s.length < 1048576) s += s; for (;;) s.indexOf('y')",
        u"var t = 'ab'; for (;;) t.replace(/(b|a)*c/g, '')",
    };
    // The run's own processor time, which a loaded machine does not stretch the way it stretches
    // the time on the wall: a run that missed its deadline would go on using the processor.
    const auto cpu = [] {
        timespec t{};
        // Counts only the calling thread, so the script has to run on this thread for the figure
        // to mean anything.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    for (const char16_t* script : scripts) {
        const auto begin = cpu();
        ExcepInfo error;
        EXPECT_EQ(engine->ParseScriptText(script, &error), kTimeout) << plat::Utf16ToUtf8(script);
        // With a 200 ms deadline the limit checked below is 500 ms of processor time.
        const auto took = cpu() - begin;
        // A small margin past the deadline.
        EXPECT_LT(took, std::chrono::milliseconds(limits.deadlineMs + 300)) << plat::Utf16ToUtf8(script);
        EXPECT_EQ(error.description, u"The script ran past its deadline");
        // The engine goes on with its next script.
        ASSERT_EQ(engine->ParseScriptText(u"host.Report('next')", nullptr), kOk);
        EXPECT_EQ(reports.back(), u"next");
    }
}

TEST_F(ScriptTest, RunawayAllocationStopsAtTheHeapCap) {
    std::unique_ptr<ScriptEngine> small;
    Site smallSite;
    Limits limits;
    limits.heapCapBytes = 4u * 1024u * 1024u;
    Start(small, smallSite, limits);
    // Doubling from one character reaches exactly 16384 after 14 rounds. At one byte or more per
    // character, 256 such strings already fill the 4 MiB cap. Appending the length makes each
    // string different, so they cannot share storage. The second script frees its array before
    // throwing again, and the run must still be reported as out of memory.
    const char16_t* scripts[] = {
        u"var a = [], s = 'x'; while (s.length < 16384) s += s; for (;;) a.push(s + a.length);",
        u"var b = [], t = 'y'; while (t.length < 16384) t += t; "
        u"for (;;) { try { b.push(t + b.length) } catch (e) { b = null; throw e } }",
    };
    for (const char16_t* script : scripts) {
        ExcepInfo error;
        EXPECT_EQ(small->ParseScriptText(script, &error), kOutOfMemory);
        EXPECT_EQ(error.code, kOutOfMemory);
        EXPECT_EQ(smallSite.errors.back().code, kOutOfMemory);
        // The first script's array stays reachable through the global a after the failure, so it
        // has to be dropped before the engine has room again. In the second round this changes
        // nothing.
        ASSERT_EQ(small->ParseScriptText(u"a = null; host.Report('small goes on')", nullptr), kOk);
        EXPECT_EQ(reports.back(), u"small goes on");
    }
    // engine_ has its own heap and cap, so the full heap next to it must not affect it.
    ASSERT_EQ(Run(u"host.Report('others go on')"), kOk);
    EXPECT_EQ(reports.back(), u"others go on");
}

}  // namespace
}  // namespace plat::script
