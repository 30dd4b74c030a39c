// Moves one file between two engines over the loopback service and prints the throughput and the
// CPU time of each side. The service runs in this process; the sender and the receiver each run in
// a process of their own (this program again), as two devices would.
//
//   transfer_bench [--size BYTES] [--speedup N]
//
// The sender pauses between chunks on the platform clock; --speedup runs that clock N times faster
// in both clients, so the pacing's own ceiling is printed beside the measured figure.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/messaging_engine_impl.h"
#include "engine/tests/recording_callback.h"
#include "platform/base/clock.h"
#include "platform/fs/device_path.h"
#include "testing/service/service.h"
#include "testing/support/bench_process.h"
#include "testing/support/temp_root.h"

namespace {

// The sender's pacing: one chunk of this many file bytes (middle chunks) per pause of this length.
constexpr double kChunkBytes = 1197;
// Neither pacing figure steers the sender; they only feed the printed ceiling. 1197 bytes every 40
// ms is 29925 bytes per second, about 29.2 KiB/s at normal clock speed.
constexpr double kChunkPauseMs = 40;
constexpr int kWaitMs = 30 * 60 * 1000;

// The size is the seed, so both processes build identical bytes on their own and the receiver can
// check its file without getting a reference copy.
std::string Contents(size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Reads the standard monotonic clock rather than the platform clock, so the wall times stay real
// seconds whatever the speedup.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Remembers what a side waits for; every other call is only recorded.
class Side : public engine_test::RecordingCallback {
public:
    void OnLoggedIn() override {
        Mark([&] { loggedIn = true; });
    }
    // A lost connection counts as failure and ends the current wait at once instead of after the
    // full timeout.
    void OnConnectionLost() override {
        Mark([&] { failed = true; });
    }
    void OnFileTransferOffered(FileTransferInfo& transfer) override {
        Mark([&] {
            // The offer is copied before the flag goes up, both under the lock, so a waiter that
            // sees the flag also sees the complete offer.
            offer = transfer;
            offered = true;
        });
    }
    // The empty override keeps the frequent progress calls from reaching the recording base class.
    void OnFileTransferProgress(uint8_t, uint8_t) override {}
    void OnFileTransferCompleted(uint8_t) override {
        Mark([&] { completed = true; });
    }
    void OnFileTransferCancelled(uint8_t, int reason) override {
        Mark([&] {
            failed = true;
            std::fprintf(stderr, "transfer cancelled, reason %d\n", reason);
        });
    }

    template <typename Cond>
    bool WaitFor(Cond cond) {
        // The condition runs with the lock held, and is tested before sleeping, so an event that
        // arrived before the call is not missed.
        std::unique_lock<std::mutex> lock(lock_);
        // Returns false on timeout and also when a failure was marked, even if the condition holds
        // too.
        return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return cond() || failed; }) && !failed;
    }

    // The flags only ever go from false to true, so one object serves one sign-in and one
    // transfer.
    bool loggedIn = false;
    bool offered = false;
    bool completed = false;
    bool failed = false;
    FileTransferInfo offer;

private:
    template <typename F>
    void Mark(F change) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            change();
        }
        // Notifies after the lock is released, so the woken waiter can take it straight away.
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
};

// One client: signs in, sends or receives the file, prints "result WALL_S CPU_S OK".
int RunSide(const std::string& role, const std::string& baseUrl, size_t size, double speedup) {
    // Declared first and therefore destroyed last, after the engine that works with files under
    // it.
    velmo::test::TempRoot root;
    // The clock is scaled before the engine exists, so no pause of the engine starts on the
    // unscaled clock.
    if (speedup > 1) plat::UseScaledClock(speedup);
    const bool sending = role == "send";
    std::filesystem::create_directories(plat::fs::ToRealPath(u"\\Files"));
    const std::string bytes = Contents(size);
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the engine is created.
    if (sending) std::ofstream(plat::fs::ToRealPath(u"\\Files\\bench.bin"), std::ios::binary) << bytes;

    // Must outlive the engine, which holds its address; the declaration order ensures this.
    Side side;
    std::unique_ptr<IMessagingEngine> engine(NewMessagingEngine(&side));
    MessagingEngineParams params;
    params.firstDatabaseUrl = baseUrl;
    params.secondDatabaseUrl = baseUrl;
    params.statisticsUrl = baseUrl + "/stat";
    params.imei = sending ? "350000000000001" : "350000000000002";
    params.languageCode = "EN";
    if (engine->Initialize(params) != 0) return 1;
    if (sending) {
        engine->Connect(u"alice", u"Alice", u"secret1");
    } else {
        engine->Connect(u"bob", u"Bob", u"secret2");
    }
    bool ok = side.WaitFor([&] { return side.loggedIn; });
    std::printf("ready\n");
    // Output to a pipe is buffered, and the parent waits for this line before it starts the
    // sender. It is printed even after a failed sign-in; the result line then carries the failure.
    std::fflush(stdout);

    // Each side counts from its first step of the transfer: the offer sent, the offer received.
    double wallStart = NowSeconds();
    double cpuStart = velmo::test::OwnCpuSeconds();
    if (ok && sending) {
        FileTransferInfo info;
        info.fileName = u"bench.bin";
        info.path = u"\\Files\\bench.bin";
        info.peerId = u"bob";
        info.kind = 3;
        info.direction = 1;
        engine->StartFileTransfer(info);
    } else if (ok) {
        ok = side.WaitFor([&] { return side.offered; });
        // Restarts both counters, so the time spent waiting for the sender to start and sign in is
        // left out of the receiver's figures.
        wallStart = NowSeconds();
        cpuStart = velmo::test::OwnCpuSeconds();
        FileTransferInfo accepted = side.offer;
        // The same device path as on the sender, but resolved under this process's own root.
        accepted.path = u"\\Files\\bench.bin";
        if (ok) engine->AcceptFileTransfer(accepted, true);
    }
    // The short circuit skips the wait when an earlier step has failed.
    ok = ok && side.WaitFor([&] { return side.completed; });
    const double wall = NowSeconds() - wallStart;
    const double cpu = velmo::test::OwnCpuSeconds() - cpuStart;
    if (ok && !sending) {
        std::ifstream in(plat::fs::ToRealPath(u"\\Files\\bench.bin"), std::ios::binary);
        ok = std::string(std::istreambuf_iterator<char>(in), {}) == bytes;
        if (!ok) std::fprintf(stderr, "the received file differs from the one sent\n");
    }
    // Parse reads these three numbers back, for example "350.412 1.250 1", so the order must match
    // on both sides.
    std::printf("result %.3f %.3f %d\n", wall, cpu, ok ? 1 : 0);
    std::fflush(stdout);
    engine->Shutdown();
    engine.reset();
    return ok ? 0 : 1;
}

struct Figures {
    double wall = 0;
    double cpu = 0;
    bool ok = false;
};

Figures Parse(const std::string& text) {
    Figures f;
    int ok = 0;
    // All three fields must be read for the run to count; an empty or cut-off line leaves ok
    // false.
    if (std::sscanf(text.c_str(), "%lf %lf %d", &f.wall, &f.cpu, &ok) == 3) f.ok = ok == 1;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    size_t size = 10u * 1024u * 1024u;
    double speedup = 1;
    std::string role;
    std::string baseUrl;
    // Options are taken in name and value pairs, and a last argument without a value is ignored.
    // The side and URL options are the ones this program passes to its own children.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--size")
            size = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--speedup")
            speedup = std::strtod(argv[i + 1], nullptr);
        else if (option == "--side")
            role = argv[i + 1];
        else if (option == "--url")
            baseUrl = argv[i + 1];
    }
    // Text that is not a number parses as 0 and so also becomes 1.
    if (speedup < 1) speedup = 1;
    if (!role.empty()) return RunSide(role, baseUrl, size, speedup);

    velmo::test::TempRoot root;
    velmo::service::Config config;
    config.accounts = {{"alice", "secret1", "Alice"}, {"bob", "secret2", "Bob"}};
    velmo::service::Service service(config);
    if (!service.Start()) {
        std::fprintf(stderr, "the loopback service did not start\n");
        return 1;
    }
    // On Linux this link names the running executable, so the children run the same binary
    // wherever it was started from.
    const std::string self = "/proc/self/exe";
    const std::string sizeText = std::to_string(size);
    const std::string speedText = std::to_string(speedup);
    // The receiver signs in first, so the sender finds it online.
    velmo::test::ChildProcess receiver(
        {self, "--side", "receive", "--url", service.BaseUrl(), "--size", sizeText, "--speedup", speedText});
    if (receiver.Line("ready").empty()) return 1;
    // The service lives in this process, so its CPU time is this process's own. Counting starts
    // after the receiver's sign-in but includes the sender's.
    const double serviceCpuStart = velmo::test::OwnCpuSeconds();
    velmo::test::ChildProcess sender(
        {self, "--side", "send", "--url", service.BaseUrl(), "--size", sizeText, "--speedup", speedText});
    const Figures sent = Parse(sender.Line("result "));
    const Figures received = Parse(receiver.Line("result "));
    const double serviceCpu = velmo::test::OwnCpuSeconds() - serviceCpuStart;
    if (!sent.ok || !received.ok) {
        std::fprintf(stderr, "the transfer failed\n");
        return 1;
    }
    const double mib = static_cast<double>(size) / (1024.0 * 1024.0);
    // With a speedup of 10 the ceiling is 1197 / 0.04 * 10 / 1024, about 292 KiB/s.
    const double ceiling = kChunkBytes / (kChunkPauseMs / 1000.0) * speedup / 1024.0;  // KiB/s
    // Uses the receiver's wall time, which runs from the offer to completion.
    const double measured = static_cast<double>(size) / 1024.0 / received.wall;
    std::printf("File transfer, %.1f MiB between two engines over the loopback service (clock %gx)\n", mib, speedup);
    std::printf("  receiver: wall %.2f s, CPU %.2f s (%.1f%% of one core)\n", received.wall, received.cpu,
                100.0 * received.cpu / received.wall);
    std::printf("  sender:   wall %.2f s, CPU %.2f s (%.1f%% of one core)\n", sent.wall, sent.cpu,
                100.0 * sent.cpu / sent.wall);
    std::printf("  service:  CPU %.2f s\n", serviceCpu);
    std::printf("  throughput %.1f KiB/s; the pacing's ceiling (%g bytes per %g ms) is %.1f KiB/s: ratio %.2f\n",
                measured, kChunkBytes, kChunkPauseMs / speedup, ceiling, measured / ceiling);
    std::printf("  peer: none exists (no other client on this machine speaks the service's protocol)\n");
    return 0;
}
