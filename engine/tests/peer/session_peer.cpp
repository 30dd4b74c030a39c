// A second client in a process of its own, for tests that need two engines at one service: like
// two devices, the two engines then share no named event. It signs in with the account of its
// arguments (base URL, user id, nick, password), writes every callback it gets to its standard
// output, one per line, and signs out when its standard input ends. Options may follow, as
// name=value: relay=PORT direct=PORT own=ADDRESS (its media sockets), quirks=N (its device) and
// speaker=PATH (a virtual sound card with a silent microphone whose loudspeaker is written there
// at each close).
//
// Each input line is one engine operation; texts are given as hex of their UTF-8 bytes:
//   add ID | remove ID | accept ID | reject ID | search HEX
//   chat KIND TO HEX | typing KIND PEER STATE
//   send-file PATH-HEX NAME-HEX PEER KIND | accept-file ID PATH-HEX | refuse-file ID
//   pause-file ID | resume-file ID | cancel-file ID | status VALUE
//   dial TYPE NUMBER | answer | hangup
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/messaging_engine_impl.h"
#include "platform/audio/virtual_card.h"
#include "engine/tests/recording_callback.h"
#include "platform/text/utf.h"
#include "testing/support/temp_root.h"

namespace {

// Remembers offers so that a later line can accept or refuse them.
class PeerCallback : public engine_test::RecordingCallback {
public:
    void OnFileTransferOffered(FileTransferInfo& transfer) override {
        {
            std::lock_guard<std::mutex> lock(offersLock_);
            offers_[transfer.transferId] = transfer;
        }
        RecordingCallback::OnFileTransferOffered(transfer);
    }
    bool TakeOffer(int id, FileTransferInfo& transfer) {
        std::lock_guard<std::mutex> lock(offersLock_);
        auto it = offers_.find(id);
        if (it == offers_.end()) return false;
        transfer = it->second;
        offers_.erase(it);
        return true;
    }

private:
    std::mutex offersLock_;
    std::map<int, FileTransferInfo> offers_;
};

WString FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return plat::Utf8ToUtf16(bytes);
}

WString Wide(const std::string& text) { return plat::Utf8ToUtf16(text); }

void Run(IMessagingEngine& engine, PeerCallback& callback, const std::string& line) {
    std::istringstream words(line);
    std::string op, a, b, c, d;
    words >> op >> a >> b >> c >> d;
    if (op == "add")
        engine.AddContact(Wide(a));
    else if (op == "remove")
        engine.RemoveContact(Wide(a));
    else if (op == "accept")
        engine.AcceptContact(Wide(a));
    else if (op == "reject")
        engine.RejectContact(Wide(a));
    else if (op == "search")
        engine.SearchContact(FromHex(a));
    else if (op == "chat")
        engine.SendChat(std::stoi(a), Wide(b), FromHex(c));
    else if (op == "typing")
        engine.SendTypingNotification(std::stoi(a), Wide(b), std::stoi(c));
    else if (op == "status")
        engine.ChangeStatus(std::stoi(a));
    else if (op == "dial")
        engine.Dial(std::stoi(a), Wide(b));
    else if (op == "answer")
        engine.Answer();
    else if (op == "hangup")
        engine.Hangup();
    else if (op == "send-file") {
        FileTransferInfo transfer;
        transfer.path = FromHex(a);
        transfer.fileName = FromHex(b);
        transfer.peerId = Wide(c);
        transfer.kind = std::stoi(d);
        transfer.direction = 1;
        engine.StartFileTransfer(transfer);
    } else if (op == "accept-file" || op == "refuse-file") {
        FileTransferInfo transfer;
        if (!callback.TakeOffer(std::stoi(a), transfer)) return;
        if (op == "accept-file") transfer.path = FromHex(b);
        engine.AcceptFileTransfer(transfer, op == "accept-file");
    } else if (op == "pause-file")
        engine.PauseFileTransfer(static_cast<uint8_t>(std::stoi(a)));
    else if (op == "resume-file")
        engine.ResumeFileTransfer(static_cast<uint8_t>(std::stoi(a)));
    else if (op == "cancel-file")
        engine.CancelFileTransfer(static_cast<uint8_t>(std::stoi(a)));
    else
        std::fprintf(stderr, "peer: unknown command %s\n", op.c_str());
}

// Waits a few milliseconds for input and runs the complete lines that arrived; false once the input
// has ended.
bool ReadCommands(std::string& pending, IMessagingEngine& engine, PeerCallback& callback) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, 5) <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        Run(engine, callback, pending.substr(0, end));
        pending.erase(0, end + 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s base-url user-id nick password [name=value...]\n", argv[0]);
        return 2;
    }
    std::map<std::string, std::string> options;
    for (int i = 5; i < argc; ++i) {
        const std::string option = argv[i];
        const size_t equals = option.find('=');
        if (equals != std::string::npos) options[option.substr(0, equals)] = option.substr(equals + 1);
    }
    if (options.count("speaker")) {
        plat::audio::VirtualCardConfig card;
        card.sinkPath = options["speaker"];
        plat::audio::UseVirtualSoundCard(std::make_shared<plat::audio::VirtualSoundCard>(card));
    }
    PeerCallback callback;
    std::unique_ptr<IMessagingEngine> engine(NewMessagingEngine(&callback));
    MessagingEngineParams params;
    params.firstDatabaseUrl = argv[1];
    params.secondDatabaseUrl = argv[1];
    params.statisticsUrl = std::string(argv[1]) + "/stat";
    params.imei = "350000000000002";
    params.languageCode = "EN";
    if (options.count("relay")) params.relayPort = static_cast<uint16_t>(std::stoi(options["relay"]));
    if (options.count("direct")) params.directPort = static_cast<uint16_t>(std::stoi(options["direct"]));
    if (options.count("own")) params.ownAddress = options["own"];
    if (options.count("quirks")) params.quirks = static_cast<TDeviceQuirks>(std::stoi(options["quirks"]));
    if (engine->Initialize(params) != 0) return 1;
    engine->Connect(plat::Utf8ToUtf16(argv[2]), plat::Utf8ToUtf16(argv[3]), plat::Utf8ToUtf16(argv[4]));

    size_t written = 0;
    std::string pending;
    while (ReadCommands(pending, *engine, callback)) {
        const auto calls = callback.Calls();
        for (; written < calls.size(); ++written) std::printf("%s\n", calls[written].c_str());
        std::fflush(stdout);
    }
    engine->Shutdown();
    engine.reset();
    return 0;
}
