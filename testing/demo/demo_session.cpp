// velmo-demo: the loopback service and three clients, alice, bob and carol, each on its own device
// root, each playing its demo script. Alice and Bob use the host's network; Carol's phone has a
// Wi-Fi card and the networks of a scenario, with a broker and a test-page host on 127.0.0.1 for
// its connection checks, so that her script can show the connection screens. Headless, the clients
// write a shot after each step; in a window they are left to the person once their scripts hand over.
//
//   velmo-demo [--window] [--shots DIR] [--work DIR] [--http-port N] [--session-port N]
//              [--scripts DIR] [--client PATH] [--limit SECONDS] [--account ID:PASSWORD[:NICK]]...
//
// The device roots are DIR/alice, DIR/bob and DIR/carol under --work, made fresh for each run. At the end the
// service's record of what each account sent is written to DIR/service.txt under --shots.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/hotspot/hotspot_gateway.h"
#include "testing/service/addon_samples.h"
#include "testing/service/broker.h"
#include "testing/service/features.h"
#include "testing/service/service.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHeadlessLimitSeconds = 120;

volatile sig_atomic_t g_stop = 0;

struct Client {
    std::string name;
    pid_t pid = -1;
    int status = -1;
};

std::string OwnFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

pid_t Spawn(const std::string& client, const std::string& root, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("VELMO_ROOT", root.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(client.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(client.c_str(), argv.data());
    std::perror(client.c_str());
    _exit(127);
}

void WriteServiceRecord(const velmo::service::Service& service, const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    for (const velmo::service::Account& account : service.Accounts()) {
        out << account.userId << ":";
        for (const std::string& message : service.MessagesFrom(account.userId)) out << " " << message;
        out << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool window = false;
    std::string shots = "shots", work = "demo-roots";
    std::string scripts = VELMO_DEMO_SCRIPTS;
    std::string client = OwnFolder() + "/velmo-demo-client";
    int limitSeconds = kHeadlessLimitSeconds;
    velmo::service::Config config;
    config.accounts = {{"alice", "secret", "Alice"}, {"bob", "secret", "Bob"}, {"carol", "secret", "Carol"}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--window") {
            window = true;
        } else if (arg == "--shots" && hasValue) {
            shots = argv[++i];
        } else if (arg == "--work" && hasValue) {
            work = argv[++i];
        } else if (arg == "--http-port" && hasValue) {
            config.httpPort = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (arg == "--session-port" && hasValue) {
            config.sessionPort = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (arg == "--scripts" && hasValue) {
            scripts = argv[++i];
        } else if (arg == "--client" && hasValue) {
            client = argv[++i];
        } else if (arg == "--account" && hasValue) {  // ID:PASSWORD[:NICK], one more account
            std::istringstream parts(argv[++i]);
            velmo::service::Account account;
            std::getline(parts, account.userId, ':');
            std::getline(parts, account.password, ':');
            std::getline(parts, account.nick);
            config.accounts.push_back(account);
        } else if (arg == "--limit" && hasValue) {
            limitSeconds = std::atoi(argv[++i]);
        } else {
            if (arg != "--help") std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            std::fprintf(stderr,
                         "usage: velmo-demo [--window] [--shots DIR] [--work DIR] [--http-port N] "
                         "[--session-port N] [--scripts DIR] [--client PATH] [--limit SECONDS] [--account "
                         "ID:PASSWORD[:NICK]]...\n");
            return 2;
        }
    }
    std::error_code error;
    fs::create_directories(shots, error);
    for (const auto& entry : fs::directory_iterator(shots, error)) {  // the last run's shots
        const std::string file = entry.path().filename().string();
        if (file.rfind("alice-", 0) == 0 || file.rfind("bob-", 0) == 0 || file.rfind("carol-", 0) == 0 ||
            file == "service.txt")
            fs::remove(entry.path(), error);
    }
    velmo::service::Service service(config);
    if (!service.Start()) {
        std::fprintf(stderr, "cannot bind the service ports\n");
        return 1;
    }
    // Alice is subscribed to a sample add-on: it shows in her buddy list, and its page on View.
    velmo::service::FeatureConfig features;
    features.addonSamples["alice"] = velmo::service::SampleFolder() + "/demo.addon";
    service.GetFeatures().Configure(features);
    std::printf("service: %s (sessions on 127.0.0.1:%u)\n", service.BaseUrl().c_str(), service.SessionPort());
    std::fflush(stdout);

    // Carol's connection checks: the broker answers its probe, and the test page comes back as it
    // is (no gateway takes over).
    velmo::service::Broker broker;
    velmo::test::HotspotGateway webHost({});
    webHost.SetIntercepting([] { return false; });
    if (!broker.Start() || !webHost.Start()) {
        std::fprintf(stderr, "cannot bind the connection check ports\n");
        return 1;
    }
    std::vector<Client> clients = {{"alice"}, {"bob"}, {"carol"}};
    for (Client& c : clients) {
        const std::string root = work + "/" + c.name;
        fs::remove_all(root, error);
        fs::create_directories(root, error);
        std::vector<std::string> args = {
            "--service", service.BaseUrl(), "--script", scripts + "/" + c.name + ".script", "--shots",
            shots,       "--name",          c.name};
        if (c.name == "carol") {
            for (const std::string& arg :
                 {std::string("--network"), std::string(VELMO_DEMO_SCENARIOS) + "/known_wifi.scenario",
                  std::string("--broker"), std::to_string(broker.Port()), std::string("--web-host"), webHost.WebHost()})
                args.push_back(arg);
        }
        // In a window, a pause before each step lets a person follow.
        if (window) {
            args.push_back("--window");
            args.push_back("--pace");
            args.push_back("400");
        }
        c.pid = Spawn(client, fs::absolute(root).string(), args);
    }
    if (window) {
        std::printf(
            "alice, bob and carol are signing in; close the windows (or Ctrl-C) to end.\n"
            "Another client on its own root:\n  VELMO_ROOT=%s/dave %s --service %s --window\n",
            fs::absolute(work).c_str(), client.c_str(), service.BaseUrl().c_str());
        std::fflush(stdout);
    }

    // Waits for both; a client still running at the limit (headless) or at Ctrl-C is ended.
    signal(SIGINT, [](int) { g_stop = 1; });
    signal(SIGTERM, [](int) { g_stop = 1; });
    const time_t end = time(nullptr) + limitSeconds;
    int running = static_cast<int>(clients.size());
    while (running > 0) {
        for (Client& c : clients) {
            if (c.status >= 0) continue;
            if (c.pid < 0) {  // never started
                c.status = 127;
                --running;
                continue;
            }
            int status = 0;
            if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
                c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                --running;
            } else if (g_stop) {
                kill(c.pid, SIGTERM);
            } else if (!window && time(nullptr) > end) {
                std::fprintf(stderr, "%s still running after %d s: ended\n", c.name.c_str(), limitSeconds);
                kill(c.pid, SIGKILL);
            }
        }
        if (running > 0) usleep(50 * 1000);  // looks at its clients, Ctrl-C and the time limit 20 times a second
    }
    WriteServiceRecord(service, shots + "/service.txt");
    webHost.Stop();
    broker.Stop();
    service.Stop();
    int failed = 0;
    for (const Client& c : clients) {
        std::printf("%s: %s (exit %d)\n", c.name.c_str(),
                    c.status == 0 ? "ok"
                    : g_stop      ? "stopped"
                                  : "FAILED",
                    c.status);
        failed += c.status != 0;
    }
    if (!window) std::printf("shots: %s\n", fs::absolute(shots).c_str());
    return failed == 0 ? 0 : 1;
}
