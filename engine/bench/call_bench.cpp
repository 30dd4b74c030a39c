// A call of a fixed length between two engines over the loopback service, each in a process of its
// own with a virtual sound card whose microphone speaks and whose echo path is on (so the echo
// canceller works throughout): CPU seconds over the call, peak RSS and the proportional set size
// (PSS, shared pages divided among the processes that map them) at the call's end per side. In the
// same run the same call between two baresip user agents with AMR, the same figures per side, and
// our ratio.
// Also the AMR 4.75 encoder's and decoder's speed as a multiple of real time.
//
//   call_bench [--seconds N]
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/messaging_engine_impl.h"
#include "engine/tests/recording_callback.h"
#include "platform/audio/virtual_card.h"
#include "platform/audio/wav_file.h"
#include "testing/service/service.h"
#include "testing/support/bench_process.h"
#include "testing/support/temp_root.h"
#include "voice/amr_codec.h"
#include "voice/tests/signals.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 8000;
constexpr int kFrame = 160;
constexpr auto kWait = std::chrono::seconds(60);

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The proportional set size of a process ("self" for this one) in KiB; 0 when it cannot be read.
long PssKb(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
    }
    return 0;
}

uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Follows the call's state; every other call is only recorded.
class Side : public engine_test::RecordingCallback {
public:
    void OnLoggedIn() override {
        Mark([&] { loggedIn = true; });
    }
    void OnCallStateChanged(CallInfo* call) override {
        RecordingCallback::OnCallStateChanged(call);
        const int state = call->state;
        Mark([&] { callState = state; });
    }
    template <typename Cond>
    bool WaitFor(Cond cond) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, kWait, cond);
    }

    bool loggedIn = false;
    int callState = -1;  // 0 ringing, 1 dialling, 2 connected, 3 ended

private:
    template <typename F>
    void Mark(F change) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            change();
        }
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
};

// One client: signs in, dials or answers, speaks for the call's length and prints
// "result CPU_S PEAK_RSS_KB PSS_KB OK" (CPU counted from the call's connection to its end, PSS at its end).
int RunSide(const std::string& role, const std::string& baseUrl, int seconds) {
    velmo::test::TempRoot root;
    const bool calling = role == "call";
    plat::audio::VirtualCardConfig card;
    card.source =
        voice_test::SpeechLike(static_cast<size_t>(kRate) * static_cast<size_t>(seconds + 20), calling ? 3 : 7);
    card.echo.on = true;
    card.record = false;  // the card stands in for hardware: its recordings are not the client's memory
    plat::audio::UseVirtualSoundCard(std::make_shared<plat::audio::VirtualSoundCard>(std::move(card)));

    Side side;
    std::unique_ptr<IMessagingEngine> engine(NewMessagingEngine(&side));
    MessagingEngineParams params;
    params.firstDatabaseUrl = baseUrl;
    params.secondDatabaseUrl = baseUrl;
    params.statisticsUrl = baseUrl + "/stat";
    params.imei = calling ? "350000000000001" : "350000000000002";
    params.languageCode = "EN";
    params.relayPort = FreeUdpPort();
    params.directPort = FreeUdpPort();
    params.ownAddress = "127.0.0.1";
    if (engine->Initialize(params) != 0) return 1;
    engine->Connect(calling ? u"alice" : u"bob", calling ? u"Alice" : u"Bob", calling ? u"secret1" : u"secret2");
    bool ok = side.WaitFor([&] { return side.loggedIn; });
    std::printf("ready\n");
    std::fflush(stdout);

    if (ok && calling) {
        engine->Dial(1, u"bob");
    } else if (ok) {
        ok = side.WaitFor([&] { return side.callState == 0; });
        if (ok) engine->Answer();
    }
    ok = ok && side.WaitFor([&] { return side.callState == 2; });
    const double cpuStart = velmo::test::OwnCpuSeconds();
    if (ok && calling) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));  // real time: the call's length
        engine->Hangup();
    }
    ok = ok && side.WaitFor([&] { return side.callState == 3; });
    const double cpu = velmo::test::OwnCpuSeconds() - cpuStart;
    std::printf("result %.3f %ld %ld %d\n", cpu, PeakRssKb(), PssKb("self"), ok ? 1 : 0);
    std::fflush(stdout);
    engine->Shutdown();
    engine.reset();
    plat::audio::SetSoundCardFactory(nullptr);
    return ok ? 0 : 1;
}

struct Figures {
    double cpu = 0;
    long rssKb = 0;
    long pssKb = 0;
    bool ok = false;
};

Figures Parse(const std::string& text) {
    Figures f;
    int ok = 0;
    if (std::sscanf(text.c_str(), "%lf %ld %ld %d", &f.cpu, &f.rssKb, &f.pssKb, &ok) == 4) f.ok = ok == 1;
    return f;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool HaveProgram(const char* name) {
    return std::system(("command -v " + std::string(name) + " > /dev/null 2>&1").c_str()) == 0;
}

// One baresip user agent: SIP and RTP on 127.0.0.1, AMR only (its encoder has the one mode,
// 12.2 kbit/s), the speech file as its microphone and a bridge device with no reader as its
// loudspeaker (what it decodes is dropped), no registration.
std::string BaresipHome(const fs::path& folder, const std::string& user, int port, const std::string& wav) {
    fs::create_directories(folder);
    std::ofstream(folder / "config") << "poll_method\tepoll\n"
                                     << "net_interface\t127.0.0.1\n"
                                     << "sip_listen\t127.0.0.1:" << port << "\n"
                                     << "audio_source\taufile," << wav << "\n"
                                     << "audio_player\taubridge," << user << "\n"
                                     << "audio_alert\taubridge," << user << "-alert\n"
                                     << "ausrc_srate\t8000\nauplay_srate\t8000\n"
                                     << "ausrc_channels\t1\nauplay_channels\t1\n"
                                     << "rtp_ports\t" << port + 100 << "-" << port + 199 << "\n"
                                     << "module_path\t/usr/lib/baresip/modules\n"
                                     << "module\tamr.so\nmodule\taufile.so\nmodule\taubridge.so\n"
                                     << "module_app\taccount.so\nmodule_app\tmenu.so\n";
    std::ofstream(folder / "accounts") << "<sip:" << user << "@127.0.0.1:" << port
                                       << ">;regint=0;answermode=auto;audio_codecs=AMR\n";
    return folder.string();
}

// The same call between two baresip agents; false when it could not be made.
bool BaresipCall(int seconds, const std::vector<int16_t>& speech, Figures& caller, Figures& callee) {
    const fs::path base = fs::temp_directory_path() / ("velmo-call-bench-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const std::string wav = (base / "speech.wav").string();
    plat::audio::WavData data;
    data.samples = speech;
    if (!plat::audio::WriteWav(wav, data)) return false;
    const int port = 25060 + static_cast<int>(getpid() % 1000) * 4;
    const std::string calleeHome = BaresipHome(base / "b", "b", port + 2, wav);
    const std::string callerHome = BaresipHome(base / "a", "a", port, wav);
    velmo::test::ChildProcess b({"baresip", "-f", calleeHome}, calleeHome + "/log");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // real time: the callee listens
    velmo::test::ChildProcess a(
        {"baresip", "-f", callerHome, "-e", "/dial sip:b@127.0.0.1:" + std::to_string(port + 2)}, callerHome + "/log");
    // Established when both logs say so (they are another program's: polled).
    bool established = false;
    for (int i = 0; i < 100 && !established; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        established = ReadAll(calleeHome + "/log").find("stablished") != std::string::npos &&
                      ReadAll(callerHome + "/log").find("stablished") != std::string::npos;
    }
    const auto aStart = velmo::test::UsageOf(a.Pid()), bStart = velmo::test::UsageOf(b.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));  // real time: the call's length
    const auto aEnd = velmo::test::UsageOf(a.Pid()), bEnd = velmo::test::UsageOf(b.Pid());
    const long aPss = PssKb(std::to_string(a.Pid())), bPss = PssKb(std::to_string(b.Pid()));
    a.Stop();
    b.Stop();
    const bool amr = ReadAll(callerHome + "/log").find("AMR") != std::string::npos;
    if (!established || !amr) {
        std::fprintf(stderr, "baresip: the call was %s; logs in %s\n", established ? "not on AMR" : "not established",
                     base.c_str());
        return false;
    }
    caller = {aEnd.cpuSeconds - aStart.cpuSeconds, aEnd.peakRssKb, aPss, true};
    callee = {bEnd.cpuSeconds - bStart.cpuSeconds, bEnd.peakRssKb, bPss, true};
    fs::remove_all(base);
    return true;
}

// The codec alone: seconds of speech coded and decoded per second of CPU.
void CodecSpeed(const std::vector<int16_t>& speech) {
    const size_t frames = speech.size() / kFrame;
    std::vector<uint8_t> coded(frames * 32);
    std::vector<int> sizes(frames);
    void* encoder = AmrEncoderCreate(0);
    const double encodeStart = velmo::test::OwnCpuSeconds();
    for (size_t f = 0; f < frames; ++f) sizes[f] = AmrEncodeFrame(encoder, &speech[f * kFrame], &coded[f * 32], 0);
    const double encodeCpu = velmo::test::OwnCpuSeconds() - encodeStart;
    AmrStateFree(encoder);
    void* decoder = AmrDecoderCreate();
    int16_t pcm[kFrame];
    const double decodeStart = velmo::test::OwnCpuSeconds();
    for (size_t f = 0; f < frames; ++f) (void)AmrDecodeFrame(decoder, &coded[f * 32], sizes[f], pcm);
    const double decodeCpu = velmo::test::OwnCpuSeconds() - decodeStart;
    AmrStateFree(decoder);
    const double audio = static_cast<double>(frames * kFrame) / kRate;
    std::printf("AMR 4.75 codec on %.0f s of speech: encoder %.0fx real time, decoder %.0fx real time\n", audio,
                audio / std::max(encodeCpu, 1e-6), audio / std::max(decodeCpu, 1e-6));
}

void PrintRow(const char* who, const Figures& ours, const Figures* peer) {
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("  %-7s velmo CPU %.2f s, peak RSS %ld KiB, PSS %ld KiB", who, ours.cpu, ours.rssKb, ours.pssKb);
    if (peer) {
        std::printf(
            " | baresip CPU %.2f s, peak RSS %ld KiB, PSS %ld KiB | ratio velmo/baresip: CPU %.2f, RSS %.2f, "
            "PSS %.2f",
            peer->cpu, peer->rssKb, peer->pssKb, ratio(ours.cpu, peer->cpu),
            ratio(double(ours.rssKb), double(peer->rssKb)), ratio(double(ours.pssKb), double(peer->pssKb)));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    std::string role;
    std::string baseUrl;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--side")
            role = argv[i + 1];
        else if (option == "--url")
            baseUrl = argv[i + 1];
    }
    if (!role.empty()) return RunSide(role, baseUrl, seconds);

    velmo::test::TempRoot root;
    velmo::service::Config config;
    config.accounts = {{"alice", "secret1", "Alice"}, {"bob", "secret2", "Bob"}};
    velmo::service::Service service(config);
    if (!service.Start()) {
        std::fprintf(stderr, "the loopback service did not start\n");
        return 1;
    }
    const std::string self = "/proc/self/exe";
    const std::string length = std::to_string(seconds);
    Figures caller, callee;
    {
        // The callee signs in first, so the caller finds it online.
        velmo::test::ChildProcess answering(
            {self, "--side", "answer", "--url", service.BaseUrl(), "--seconds", length});
        if (answering.Line("ready").empty()) return 1;
        velmo::test::ChildProcess calling({self, "--side", "call", "--url", service.BaseUrl(), "--seconds", length});
        caller = Parse(calling.Line("result "));
        callee = Parse(answering.Line("result "));
    }
    service.Stop();
    if (!caller.ok || !callee.ok) {
        std::fprintf(stderr, "the call between the engines failed\n");
        return 1;
    }

    const std::vector<int16_t> speech =
        voice_test::SpeechLike(static_cast<size_t>(kRate) * static_cast<size_t>(seconds + 20), 3);
    Figures peerCaller, peerCallee;
    const bool peer = HaveProgram("baresip") && BaresipCall(seconds, speech, peerCaller, peerCallee);
    std::printf(
        "Call of %d s over loopback, speech in both microphones. velmo: AMR 4.75, echo path on and the echo "
        "canceller running; baresip: AMR 12.2 (its only mode), no echo canceller in its Debian build\n",
        seconds);
    PrintRow("caller", caller, peer ? &peerCaller : nullptr);
    PrintRow("callee", callee, peer ? &peerCallee : nullptr);
    if (!peer) std::printf("  baresip: %s, no ratio\n", HaveProgram("baresip") ? "its call failed" : "not installed");
    CodecSpeed(speech);
    return 0;
}
