// program_bench: the program's figures on loopback, in an optimised build (scripts/bench).
//   1. start-up to a filled buddy list of 500 buddies: first start with the sign-in form, and ten
//      starts with the stored account (their median and maximum);
//   2. a presence storm of 5,000 changes in one second: list paints and the time until current;
//      then presence lists of 10,000, 50,000 and 100,000 new entries sent in one go, each to a
//      fresh client: the time until every entry is applied (it grows about linearly), and the
//      longest the GUI thread kept a request posted meanwhile waiting;
//   3. an idle signed-in client over a period (60 s by default): CPU and wake-ups, against an idle
//      baresip registered to nothing when one is installed, in the same run, and against a bare
//      process that wakes as often as the client's ticks (what the machine charges for the
//      wake-ups alone).
//
//   program_bench [--idle SECONDS]
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/common_storage.h"
#include "app/main_window.h"
#include "app/module/account_setup_view.h"
#include "app/module/contacts_view.h"
#include "app/module/program.h"
#include "foundation/registry.h"
#include "platform/text/utf.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "testing/demo/script_player.h"
#include "testing/service/features.h"
#include "testing/service/service.h"
#include "testing/support/bench_process.h"
#include "testing/support/temp_root.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBuddies = 500;
constexpr int kStormChanges = 5000;
constexpr int kStormBatches = 50;  // one second in steps of 20 ms
constexpr int kStoredStarts = 10;

std::string SignInScript(const std::string& user) {
    return "wait Account setup\nkey F2\nwait Login into your account\nfield 1 " + user + "\nfield 2 secret\nkey F1\n";
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string BuddyId(int i) {
    char id[16];
    std::snprintf(id, sizeof id, "b%03d", i);
    return id;
}

velmo::service::Config BenchConfig() {
    velmo::service::Config config;
    // Alice for start-up and the storm, and the idle client in an account of its own.
    config.accounts = {{"alice", "secret", "Alice"}, {"idler", "secret", "Idler"}};
    for (int i = 1; i <= kBuddies; ++i) {
        config.accounts.push_back({BuddyId(i), "secret", "Buddy " + BuddyId(i).substr(1)});
        config.buddies.push_back({"alice", BuddyId(i)});
        config.buddies.push_back({"idler", BuddyId(i)});
    }
    return config;
}

std::string MakeRoot(const std::string& name) {
    const fs::path root = fs::temp_directory_path() / ("velmo-bench-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(root);
    fs::create_directories(root);
    return root.string();
}

bool PointSettingsAt(const std::string& url) {
    CRegistryKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo")) return false;
    const WString base = plat::Utf8ToUtf16(url);
    return key.SetString(u"DBHostName", base) && key.SetString(u"DB2ndHostName", base) &&
           key.SetString(u"EventHostName", base + u"/stat") && key.Flush();
}

template <typename Cond>
bool Pump(Cond cond, int limitMs = 60000) {
    const auto start = Clock::now();
    while (!cond()) {
        if (MsSince(start) > limitMs) return false;
        wnd::PumpMessages();
        wnd::SleepWithMessages(1);
    }
    return true;
}

int VisibleBuddies(CProgram& program) {
    CCommonStorage* storage = program.Module()->Storage();
    if (!storage) return 0;
    CScopedLock lock(storage->buddyLock);
    return storage->CountVisibleBuddies();
}

bool ListFilled(CProgram& program) {
    CContactsView* view = program.Module()->ContactsView();
    return program.Module()->LoggedIn() && VisibleBuddies(program) == kBuddies && view &&
           program.Module()->CurrentView() == view && !view->RowTexts().empty();
}

bool PlaySignIn(CProgram& program) {
    std::vector<demo::Step> steps;
    std::string error;
    demo::ParseScript(SignInScript("alice"), steps, error);
    demo::ScriptPlayer player(program, {});
    if (player.Play(steps) != demo::PlayResult::Done) {
        std::fprintf(stderr, "sign-in failed: %s\n", player.Error().c_str());
        return false;
    }
    return true;
}

// ---- list paints: WM_PAINT reaching the buddy list's frame or one of its children

std::map<wnd::HWND, wnd::WNDPROC> g_original;
int g_paints = 0;

wnd::LRESULT CountingProc(wnd::HWND hwnd, wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == wnd::WM_PAINT) ++g_paints;
    return wnd::CallWindowProc(g_original[hwnd], hwnd, msg, wParam, lParam);
}

void CountPaints(wnd::HWND hwnd) {
    if (!hwnd || g_original.count(hwnd)) return;
    g_original[hwnd] = reinterpret_cast<wnd::WNDPROC>(
        wnd::SetWindowLongPtr(hwnd, wnd::GWLP_WNDPROC, reinterpret_cast<wnd::LONG_PTR>(&CountingProc)));
}

void CountListPaints(CContactsView* view) {
    CountPaints(view->frameWindow);
    for (wnd::HWND child = wnd::GetWindow(view->frameWindow, wnd::GW_CHILD); child;
         child = wnd::GetWindow(child, wnd::GW_HWNDNEXT))
        CountPaints(child);
}

void UncountPaints() {
    for (const auto& [hwnd, proc] : g_original) {
        if (wnd::IsWindow(hwnd)) wnd::SetWindowLongPtr(hwnd, wnd::GWLP_WNDPROC, reinterpret_cast<wnd::LONG_PTR>(proc));
    }
    g_original.clear();
}

velmo::service::Bytes PresenceMessage(const std::string& id, const char* status) {
    const std::string line = "US\x01" + id + " " + status + " WIFI Buddy " + id.substr(1);
    // Built as one text: GCC's bounds check misreads an insert after a two-byte start at -O2.
    const std::string message = "T" + std::string(1, static_cast<char>(line.size())) + line;
    return velmo::service::Bytes(message.begin(), message.end());
}

bool AllAway(CProgram& program) {
    CCommonStorage* storage = program.Module()->Storage();
    {
        CScopedLock lock(storage->buddyLock);
        std::vector<BuddyRecord*> buddies;
        storage->GetVisibleBuddyRange(0, storage->CountVisibleBuddies(), buddies);
        if (buddies.size() != static_cast<size_t>(kBuddies)) return false;
        for (const BuddyRecord* buddy : buddies) {
            if (buddy->presence != PRESENCE_AWAY) return false;
        }
    }
    for (const WString& row : program.Module()->ContactsView()->RowTexts()) {
        if (row.find(u"away") == WString::npos) return false;
    }
    return true;
}

// ---- 1 and 2, in this process

bool StartUpAndStorm(velmo::service::Service& service) {
    const std::string root = MakeRoot("list");
    setenv("VELMO_ROOT", root.c_str(), 1);
    if (!PointSettingsAt(service.BaseUrl())) return false;
    wnd::SetMessageBoxHook([](const wnd::MessageBoxRecord&) { return wnd::IDYES; });

    {
        CProgram program;
        const auto start = Clock::now();
        if (program.Claim() != -1 || !program.Start(wnd::ScreenOptions{})) return false;
        if (!PlaySignIn(program)) return false;
        const double signedInMs = MsSince(start);
        if (!Pump([&] { return ListFilled(program); })) {
            std::fprintf(stderr, "the list never held %d buddies (%d)\n", kBuddies, VisibleBuddies(program));
            return false;
        }
        std::printf(
            "start-up, first start (form typed in): %.0f ms to a filled list of %d (sign-in tapped at %.0f ms)\n",
            MsSince(start), kBuddies, signedInMs);

        // The storm: ten rounds over every buddy, alternating online and away, in one second.
        CountListPaints(program.Module()->ContactsView());
        g_paints = 0;
        std::thread sender([&] {
            const auto begin = Clock::now();
            for (int batch = 0; batch < kStormBatches; ++batch) {
                for (int k = 0; k < kStormChanges / kStormBatches; ++k) {
                    const int n = batch * (kStormChanges / kStormBatches) + k;
                    const int round = n / kBuddies;
                    service.GetFeatures().SendRaw(
                        "alice", PresenceMessage(BuddyId(n % kBuddies + 1), round % 2 == 0 ? "ONLINE" : "AWAY"));
                }
                std::this_thread::sleep_until(begin + std::chrono::milliseconds(20 * (batch + 1)));
            }
        });
        const auto stormStart = Clock::now();
        Pump([&] { return false; }, 950);  // the GUI thread serves while the storm comes
        sender.join();
        const auto sent = Clock::now();
        const bool current = Pump([&] { return AllAway(program); });
        const double currentMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        std::printf("presence storm: %d changes in %.0f ms; list paints %d; current %s %.0f ms after the last change\n",
                    kStormChanges, std::chrono::duration<double, std::milli>(sent - stormStart).count(), g_paints,
                    current ? "" : "NEVER (gave up)", currentMs);
        UncountPaints();
        program.Module()->Exit(false);
        program.Run();
        program.Stop();
    }
    // Further starts on the same root: the stored account signs in by itself.
    std::vector<double> starts;
    for (int run = 0; run < kStoredStarts; ++run) {
        CProgram program;
        const auto start = Clock::now();
        if (program.Claim() != -1 || !program.Start(wnd::ScreenOptions{})) return false;
        bool typed = false;
        const bool filled = Pump([&] {
            if (!typed && program.Module()->CurrentView() == program.Module()->AccountSetupView() &&
                wnd::IsWindowVisible(program.Module()->AccountSetupView()->frameWindow)) {
                typed = true;  // no stored account: typed in again
                PlaySignIn(program);
            }
            return ListFilled(program);
        });
        const double ms = MsSince(start);
        if (typed || !filled) {
            std::printf("start-up, stored account: %s after %.0f ms\n",
                        typed ? "NOT kept (the form was typed in again)" : "the list was NEVER filled", ms);
            return false;
        }
        starts.push_back(ms);
        program.Module()->Exit(false);
        program.Run();
        program.Stop();
    }
    std::sort(starts.begin(), starts.end());
    const double median = (starts[(starts.size() - 1) / 2] + starts[starts.size() / 2]) / 2;
    std::printf("start-up, stored account: median %.0f ms, max %.0f ms to a filled list of %d (%d starts:", median,
                starts.back(), kBuddies, kStoredStarts);
    for (double ms : starts) std::printf(" %.0f", ms);
    std::printf(")\n");
    wnd::SetMessageBoxHook(nullptr);
    fs::remove_all(root);
    return true;
}

// How long the GUI thread keeps posted work waiting while it applies a list: a probe posts an empty
// request every 5 ms of real time and notes the longest wait for its answer, and the most CPU time
// the GUI thread spent of its own during one wait (on a busy machine the wait also holds the time
// the thread was not given). Made on the GUI thread.
class GuiProbe {
public:
    explicit GuiProbe(CMainWindow* window)
        : gui_(pthread_self()), thread_([this, window] {
              clockid_t guiClock;
              if (pthread_getcpuclockid(gui_, &guiClock) != 0) return;
              const auto guiCpuMs = [guiClock] {
                  timespec t{};
                  clock_gettime(guiClock, &t);
                  return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
              };
              // Shared with the posted requests, which may still be queued when the probe is gone.
              const std::shared_ptr<State> state = state_;
              std::unique_lock<std::mutex> lock(state->lock);
              while (state->probing) {
                  const uint64_t asked = state->answers;
                  const auto posted = Clock::now();
                  const double cpuBefore = guiCpuMs();
                  lock.unlock();
                  const bool sent = window->Post([state] {
                      std::lock_guard<std::mutex> answered(state->lock);
                      ++state->answers;
                      state->changed.notify_all();
                  });
                  lock.lock();
                  if (!sent) return;
                  // Woken by the answer or the end. Bounded: a GUI thread that never answers shows as
                  // a wait of 5 s. The last probe ends unanswered when the measurement ends, and
                  // counts for nothing.
                  state->changed.wait_for(lock, std::chrono::seconds(5),
                                          [&] { return state->answers > asked || !state->probing; });
                  if (state->answers == asked && !state->probing) return;
                  worstMs_ = std::max(worstMs_, MsSince(posted));
                  worstCpuMs_ = std::max(worstCpuMs_, guiCpuMs() - cpuBefore);
                  ++probes_;
                  // A probe every 5 ms of real time, which is what the probe measures against.
                  state->changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return !state->probing; });
              }
          }) {}
    // Stops the probe; its figures.
    void Stop(double& worstMs, double& worstCpuMs, int& probes) {
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->probing = false;
            state_->changed.notify_all();
        }
        thread_.join();
        worstMs = worstMs_;
        worstCpuMs = worstCpuMs_;
        probes = probes_;
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        uint64_t answers = 0;
        bool probing = true;
    };
    const pthread_t gui_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();
    double worstMs_ = 0;
    double worstCpuMs_ = 0;
    int probes_ = 0;
    std::thread thread_;
};

// A presence list of `entries` new buddies at once, to a fresh client signed in with its 500: the
// time from the list's sending until every entry is in the buddy list, and the longest the GUI
// thread kept other work waiting meanwhile.
bool PresenceList(velmo::service::Service& service, int entries) {
    const std::string root = MakeRoot("presence-" + std::to_string(entries));
    setenv("VELMO_ROOT", root.c_str(), 1);
    if (!PointSettingsAt(service.BaseUrl())) return false;
    wnd::SetMessageBoxHook([](const wnd::MessageBoxRecord&) { return wnd::IDYES; });
    bool ok = false;
    {
        CProgram program;
        if (program.Claim() != -1 || !program.Start(wnd::ScreenOptions{}) || !PlaySignIn(program)) return false;
        if (Pump([&] { return ListFilled(program); })) {
            velmo::service::Bytes list;
            for (int i = 0; i < entries; ++i) {
                const velmo::service::Bytes one = PresenceMessage("p" + std::to_string(i), i % 3 ? "ONLINE" : "AWAY");
                list.insert(list.end(), one.begin(), one.end());
            }
            GuiProbe probe(program.Module()->MainWindow());
            const auto start = Clock::now();
            service.GetFeatures().SendRaw("alice", list);
            ok = Pump([&] {
                return VisibleBuddies(program) == kBuddies + entries && program.Module()->PendingPresence() == 0;
            });
            const double ms = MsSince(start);
            double worstMs = 0, worstCpuMs = 0;
            int probes = 0;
            probe.Stop(worstMs, worstCpuMs, probes);
            std::printf(
                "presence list of %d new entries: %s%.0f ms until applied (%.1f us each); GUI answered within %.1f ms, "
                "%.1f ms of its own work (%d probes)\n",
                entries, ok ? "" : "NEVER (gave up): ", ms, ms * 1000.0 / entries, worstMs, worstCpuMs, probes);
        }
        program.Module()->Exit(false);
        program.Run();
        program.Stop();
    }
    wnd::SetMessageBoxHook(nullptr);
    fs::remove_all(root);
    return ok;
}

// ---- 3, the idle client in a process of its own

using velmo::test::UsageOf;

// A child with its output to /dev/null and its input from `input` (a pipe that stays open, so that
// a console program waits instead of reading the end of its input).
pid_t Spawn(const std::vector<std::string>& args, const std::string& root, int input) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!root.empty()) setenv("VELMO_ROOT", root.c_str(), 1);
    unsetenv("DISPLAY");
    const int null = open("/dev/null", O_RDWR);
    dup2(input >= 0 ? input : null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

std::string OwnFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// The floor of the client's figure: a process that only wakes twice a second, as the client's two
// ticks (one second and half a second, in step) wake it, and does nothing else. What the machine
// charges for those wake-ups alone.
pid_t SpawnTicker() {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const timespec half{0, 500 * 1000 * 1000};
    for (;;) nanosleep(&half, nullptr);
}

bool HaveProgram(const char* name) {
    return std::system(("command -v " + std::string(name) + " > /dev/null 2>&1").c_str()) == 0;
}

void Idle(velmo::service::Service& service, int seconds) {
    const std::string root = MakeRoot("idle");
    const std::string script = root + "/idle.script";
    // The script's last step shoots the filled list: the sign-in's own work is over once it is there.
    std::ofstream(script) << SignInScript("idler") << "wait Buddy 001\nshot settled\n";
    const pid_t client = Spawn({OwnFolder() + "/velmo-demo-client", "--service", service.BaseUrl(), "--script", script,
                                "--shots", root, "--stay"},
                               root, -1);
    pid_t baresip = -1;
    int console[2] = {-1, -1};
    std::string baresipHome;
    if (HaveProgram("baresip")) {
        // No accounts: registered to nothing; its own default configuration otherwise.
        baresipHome = MakeRoot("baresip");
        std::ofstream(baresipHome + "/accounts") << "";
        if (pipe(console) == 0) baresip = Spawn({"baresip", "-f", baresipHome}, "", console[0]);
    }
    const pid_t ticker = SpawnTicker();
    // The client is another process: the service sees its sign-in, and its script's shot marks the end
    // of the work that follows it.
    const bool signedIn = velmo::test::WaitUntil(
        [&] {
            const auto in = service.SignedIn();
            return std::find(in.begin(), in.end(), "idler") != in.end() && fs::exists(root + "/settled.png");
        },
        60000);
    const size_t keepAlivesBefore = [&] {
        size_t n = 0;
        for (const std::string& m : service.MessagesFrom("idler")) n += m == "W";
        return n;
    }();
    const auto clientBefore = UsageOf(client);
    const auto baresipBefore = baresip > 0 ? UsageOf(baresip) : velmo::test::ProcessUsage{};
    const auto tickerBefore = UsageOf(ticker);
    // Real time is what this measures: the idle period itself.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto clientAfter = UsageOf(client);
    const auto baresipAfter = baresip > 0 ? UsageOf(baresip) : velmo::test::ProcessUsage{};
    const auto tickerAfter = UsageOf(ticker);
    size_t keepAlives = 0;
    for (const std::string& m : service.MessagesFrom("idler")) keepAlives += m == "W";
    keepAlives -= keepAlivesBefore;

    const double clientCpu = 100.0 * (clientAfter.cpuSeconds - clientBefore.cpuSeconds) / seconds;
    const long clientWakes = clientAfter.wakeUps - clientBefore.wakeUps;
    std::printf("idle signed-in client%s over %d s: %.3f%% of a core, %ld wake-ups (%.1f/s), %zu keep-alives sent\n",
                signedIn ? "" : " (NOT signed in)", seconds, clientCpu, clientWakes,
                static_cast<double>(clientWakes) / seconds, keepAlives);
    if (ticker > 0) {
        std::printf("floor, a process that only wakes twice a second, over %d s: %.3f%% of a core, %ld wake-ups\n",
                    seconds, 100.0 * (tickerAfter.cpuSeconds - tickerBefore.cpuSeconds) / seconds,
                    tickerAfter.wakeUps - tickerBefore.wakeUps);
        kill(ticker, SIGKILL);
        waitpid(ticker, nullptr, 0);
    }
    if (baresip > 0) {
        const double peerCpu = 100.0 * (baresipAfter.cpuSeconds - baresipBefore.cpuSeconds) / seconds;
        const long peerWakes = baresipAfter.wakeUps - baresipBefore.wakeUps;
        std::printf("idle baresip, no accounts, over %d s: %.3f%% of a core, %ld wake-ups (%.1f/s)\n", seconds, peerCpu,
                    peerWakes, static_cast<double>(peerWakes) / seconds);
        std::printf("ratio velmo/baresip: CPU %s, wake-ups %s\n",
                    peerCpu > 0 ? std::to_string(clientCpu / peerCpu).c_str() : "n/a (baresip used no measurable CPU)",
                    peerWakes > 0 ? std::to_string(static_cast<double>(clientWakes) / peerWakes).c_str() : "n/a");
        kill(baresip, SIGTERM);
        waitpid(baresip, nullptr, 0);
        close(console[0]);
        close(console[1]);
        fs::remove_all(baresipHome);
    } else {
        std::printf("idle baresip: not installed (apt-get install baresip), no ratio\n");
    }
    kill(client, SIGTERM);
    waitpid(client, nullptr, 0);
    fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
    int idleSeconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc) {
            idleSeconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: program_bench [--idle SECONDS]\n");
            return 2;
        }
    }
    velmo::service::Service service(BenchConfig());
    if (!service.Start()) {
        std::fprintf(stderr, "cannot start the service\n");
        return 1;
    }
    bool ok = StartUpAndStorm(service);
    for (int entries : {10000, 50000, 100000}) ok = ok && PresenceList(service, entries);
    if (ok && idleSeconds > 0) Idle(service, idleSeconds);
    service.Stop();
    return ok ? 0 : 1;
}
