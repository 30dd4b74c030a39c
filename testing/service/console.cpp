/*
 * Turns one typed line into calls on the running service and returns a one-line reply. The line is
 * split at blanks: the command word comes first, then commands that concern no single account are
 * handled, and only after that is a user read for the others. Settings live in config_, which is
 * changed and handed over whole, so earlier settings survive a later command. The reply "ok" means
 * that the command was carried out here, not that a client received anything.
 */
#include "testing/service/console.h"

#include <fstream>
#include <sstream>

#include "testing/service/addon_samples.h"

namespace velmo::service {

namespace {

// Fails only when the file cannot be opened; an empty file succeeds with no bytes.
bool ReadBytes(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Takes what the earlier reads left of the line and drops the leading spaces only, so spaces
// between words are kept. With nothing left it returns an empty text.
std::string Rest(std::istringstream& words) {
    std::string rest;
    std::getline(words, rest);
    const size_t start = rest.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : rest.substr(start);
}

}  // namespace

// The text is printed as it stands and is not tied to the branches of Run, so a new command has to
// be added in both places.
const char* Console::Help() {
    return R"(Commands on standard input (USER is a signed-in account; one command a line):
  notice USER FIRST TEXT...        a text notice ("TXT") with two parts
  update USER FILE                 the update package: the client writes it as velmo.cab
  addon USER SAMPLE                every message of a sample add-on: a file name under
                                   testing/addons (weather.addon, parameters.addon) or a path
  addon-cut USER SAMPLE N          the same, each message cut after N bytes (a truncated add-on)
  position USER SECONDS            asks for position reports ("CR"); 0 is allowed
  position-stop USER               stops position reports ("CT")
  service-status USER ID on|off NAME   a gateway service's state ("SS")
  provider USER ID NAME SSID...    a new hotspot provider with two small logos
  provider-remove USER ID          withdraws a hotspot provider
  audio-file ID FILE               the file answered to the client's audio-file request ID
                                   (the client asks at its next sign-in)
  presence buddies|all             presence only between buddies, or to everybody (the default)
  hold-searches on|off             holds the answers to contact searches until released
  garbage USER                     a message of a kind the client does not know
  drop                             closes every session (also one in the middle of a transfer)
Chat, typing notices, contact requests, searches, privacy, gateway accounts and file transfers
are routed between signed-in clients without a command.
)";
}

std::string Console::Run(const std::string& line) {
    std::istringstream words(line);
    std::string op, user;
    words >> op;
    Features& features = service_.GetFeatures();
    if (op == "presence") {
        std::string mode;
        words >> mode;
        // Any word but "buddies", or none at all, means everybody.
        config_.presenceForAll = mode != "buddies";
        features.Configure(config_);
        return "ok";
    }
    if (op == "hold-searches") {
        std::string mode;
        words >> mode;
        // Any word but "on" releases the held answers.
        features.HoldSearches(mode == "on");
        return "ok";
    }
    if (op == "drop") {
        service_.DropSessions();
        return "ok";
    }
    if (op == "audio-file") {
        int id = 0;
        std::string path;
        // If the id is not a number the stream fails and the path stays empty, so the command ends
        // at the read below with the settings unchanged.
        words >> id >> path;
        Bytes bytes;
        if (!ReadBytes(path, bytes)) return "cannot read " + path;
        config_.audioFiles[id] = bytes;
        features.Configure(config_);
        return "ok";
    }
    words >> user;
    // This comes before the command word is checked, so an unknown command without a user gets the
    // usage line, and with one the "unknown command" reply.
    if (user.empty()) return "usage: see --help";
    if (op == "notice") {
        std::string first;
        words >> first;
        features.SendTextNotice(user, first, Rest(words));
    } else if (op == "update") {
        std::string path;
        words >> path;
        Bytes bytes;
        if (!ReadBytes(path, bytes)) return "cannot read " + path;
        features.SendUpdate(user, bytes);
    } else if (op == "addon" || op == "addon-cut") {
        std::string sample;
        size_t cut = 0;
        // The cut stays 0 when no number is given; addon-cut then empties every message and sends
        // none.
        words >> sample >> cut;
        // A bare name is looked up in the sample folder. A file in the working directory needs a
        // slash, as in ./weather.addon.
        const std::string path = sample.find('/') == std::string::npos ? SampleFolder() + "/" + sample : sample;
        std::vector<SampleNode> forms;
        std::string error;
        // The whole file is parsed before the first message goes out, so a sample with a syntax
        // error sends nothing.
        if (!LoadSample(path, forms, error)) return error;
        for (const SampleNode& form : forms) {
            Bytes payload = EncodeSampleMessage(form);
            // A message no longer than N goes out whole: with N at 40, payloads of 100 and 25
            // bytes are sent as 40 and 25.
            if (op == "addon-cut" && cut < payload.size()) payload.resize(cut);
            // A form that the encoder does not know gives an empty payload and is passed over; the
            // reply is still "ok".
            if (!payload.empty()) features.SendAddonPayload(user, payload);
        }
    } else if (op == "position") {
        int seconds = 0;
        words >> seconds;
        // One byte carries the seconds, so the range is 0 to 255.
        features.SendPositionRequest(user, static_cast<uint8_t>(seconds));
    } else if (op == "position-stop") {
        features.SendPositionStop(user);
    } else if (op == "service-status") {
        int id = 0;
        std::string state;
        words >> id >> state;
        // Any state but "on" counts as off. The name is the rest of the line and may contain
        // spaces.
        features.SendServiceStatus(user, static_cast<uint8_t>(id), state == "on", Rest(words));
    } else if (op == "provider" || op == "provider-remove") {
        HotspotProvider provider;
        int id = 0;
        words >> id;
        provider.id = static_cast<uint16_t>(id);
        if (op == "provider-remove") {
            // A removal fills in just the id and this kind; the other fields keep their defaults.
            provider.kind = 2;
        } else {
            words >> provider.name;
            // Every word after the name becomes one network name, so neither the provider's name
            // nor an SSID can contain spaces here.
            for (std::string ssid; words >> ssid;) provider.ssids.push_back(ssid);
            provider.description = provider.name;
            provider.logo = {'G', 'I', 'F', '8', '9', 'a'};
            provider.connectedLogo = provider.logo;
        }
        features.SendProviders(user, {provider});
    } else if (op == "garbage") {
        features.SendRaw(user, Bytes{'q', 'q', 0});
    } else {
        return "unknown command " + op + "; see --help";
    }
    return "ok";
}

}  // namespace velmo::service
