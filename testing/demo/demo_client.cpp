// velmo-demo-client: the program as `velmo` runs it, pointed at a service and optionally playing a
// demo script on its own screen.
//
//   velmo-demo-client [--service URL] [--script FILE] [--shots DIR] [--name NAME] [--window] [--pace MS] [--stay]
//                     [--network SCENARIO --broker PORT --web-host HOST:PORT]
//
// The device root is $VELMO_ROOT as for `velmo`. --service writes the account-database and
// statistics hosts into the root's settings before the program starts. --network gives the phone
// the simulated networks of a scenario file (a Wi-Fi card among them); --broker and --web-host point
// its connection checks at a broker and a test-page host on 127.0.0.1. Headless (the default
// without a display), the program ends with its script unless --stay; in a window it stays for
// the person.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/module/program.h"
#include "foundation/registry.h"
#include "platform/device/network_scenario.h"
#include "platform/text/utf.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "testing/demo/script_player.h"

namespace {

constexpr const char* kUsage =
    "usage: velmo-demo-client [--service URL] [--script FILE] [--shots DIR] [--name NAME] [--window] [--pace MS] "
    "[--stay] [--network SCENARIO --broker PORT --web-host HOST:PORT]\n";

bool PointSettingsAt(const std::string& url) {
    CRegistryKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo")) return false;
    const WString base = plat::Utf8ToUtf16(url);
    return key.SetString(u"DBHostName", base) && key.SetString(u"DB2ndHostName", base) &&
           key.SetString(u"EventHostName", base + u"/stat") && key.Flush();
}

bool PointChecksAt(uint16_t brokerPort, const std::string& webHost) {
    CRegistryKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo")) return false;
    return key.SetString(u"HomePageUrl", u"http://127.0.0.1/") && key.SetString(u"BrokerHost", u"127.0.0.1") &&
           key.SetDWORD(u"BrokerPort", brokerPort) && key.SetString(u"TestWebHost", plat::Utf8ToUtf16(webHost)) &&
           key.Flush();
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string service, scriptPath, network, webHost;
    int brokerPort = 0;
    bool stay = false;
    demo::PlayerOptions player;
    const char* display = std::getenv("DISPLAY");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--service" && hasValue) {
            service = argv[++i];
        } else if (arg == "--script" && hasValue) {
            scriptPath = argv[++i];
        } else if (arg == "--shots" && hasValue) {
            player.shots = argv[++i];
        } else if (arg == "--name" && hasValue) {
            player.name = argv[++i];
        } else if (arg == "--pace" && hasValue) {
            player.paceMs = std::atoi(argv[++i]);
        } else if (arg == "--network" && hasValue) {
            network = argv[++i];
        } else if (arg == "--broker" && hasValue) {
            brokerPort = std::atoi(argv[++i]);
        } else if (arg == "--web-host" && hasValue) {
            webHost = argv[++i];
        } else if (arg == "--stay") {
            stay = true;
        } else if (arg == "--window") {
            player.window = display && *display;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    std::vector<demo::Step> steps;
    if (!scriptPath.empty()) {
        std::string script, error;
        if (!ReadFile(scriptPath, script)) {
            std::fprintf(stderr, "cannot read %s\n", scriptPath.c_str());
            return 2;
        }
        if (!demo::ParseScript(script, steps, error)) {
            std::fprintf(stderr, "%s: %s\n", scriptPath.c_str(), error.c_str());
            return 2;
        }
    }
    if (!service.empty() && !PointSettingsAt(service)) {
        std::fprintf(stderr, "cannot write the settings under $VELMO_ROOT\n");
        return 1;
    }
    if (!network.empty()) {
        if (brokerPort <= 0 || brokerPort > 65535 || webHost.empty()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        std::string error;
        if (!plat::device::net::LoadScenarioFile(network, error)) {
            std::fprintf(stderr, "%s: %s\n", network.c_str(), error.c_str());
            return 2;
        }
        if (!PointChecksAt(static_cast<uint16_t>(brokerPort), webHost)) {
            std::fprintf(stderr, "cannot write the settings under $VELMO_ROOT\n");
            return 1;
        }
    }

    wnd::ScreenOptions screen;
    screen.headless = !player.window;
    screen.zoom = 2;
    if (!player.name.empty()) screen.title = "velmo - " + player.name;
    if (screen.headless) {
        // Nobody answers a box on a headless screen: it is logged and taken as yes.
        wnd::SetMessageBoxHook([name = player.name](const wnd::MessageBoxRecord& box) {
            std::fprintf(stderr, "%s: box \"%s\" answered yes\n", name.c_str(), plat::Utf16ToUtf8(box.text).c_str());
            return wnd::IDYES;
        });
        // Nor a save dialog: it is taken as it proposes.
        wnd::SetFileDialogHook([](const wnd::OPENFILENAME& ofn, bool save, WString* chosen) {
            if (!save) return 0;
            *chosen = ofn.lpstrInitialDir + ofn.lpstrFile;
            return 1;
        });
    }
    CProgram program;
    const int claim = program.Claim();
    if (claim >= 0 || claim == kExitFail || claim == kExitInvalidArg) return claim;
    if (!program.Start(screen)) {
        program.Stop();
        return 1;
    }
    demo::ScriptPlayer play(program, player);
    const demo::PlayResult result = play.Play(steps);
    if (result == demo::PlayResult::Failed) {
        std::fprintf(stderr, "%s: %s\n", player.name.c_str(), play.Error().c_str());
        program.Module()->Exit(false);
    } else if (result == demo::PlayResult::Done && screen.headless && !stay) {
        program.Module()->Exit(false);
    }
    const int code = program.Run();
    program.Stop();
    wnd::SetMessageBoxHook(nullptr);
    wnd::SetFileDialogHook(nullptr);
    return result == demo::PlayResult::Failed ? 1 : code;
}
