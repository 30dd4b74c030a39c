#pragma once
// What the session server does between signed-in accounts once their sessions are ready: contacts
// and authorisation, search, chat and typing routing, gateway service accounts, privacy, hotspot
// providers, audio files, the update package, text notices, position requests and add-on delivery.
// Runs on the service's loop thread; the Send* and Set* operations may be called from any thread
// and are carried out on the loop.
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/service/addon_samples.h"
#include "testing/service/bytes.h"
#include "testing/service/call_routing.h"
#include "testing/service/transfer_routing.h"

namespace velmo::service {

// What the session server offers the features (loop thread only). Clients are signed-in sessions.
class Hub {
public:
    virtual ~Hub() = default;
    virtual void Send(int client, const Bytes& bytes) = 0;
    // An envelope of the session's key: type 'Z' (privacy, providers) or 'm' (add-on messages).
    virtual void SendSealed(int client, uint8_t type, const Bytes& plain) = 0;
    virtual int Find(const std::string& userId) = 0;  // -1 when not signed in
    virtual std::string UserOf(int client) = 0;
    virtual void SendPresence(int client, const std::string& aboutUser, bool online) = 0;
    // Every account: id and nick.
    virtual std::vector<std::pair<std::string, std::string>> Directory() = 0;
    virtual void Drop(int client) = 0;
    // A datagram from the session port.
    virtual void SendDatagram(const sockaddr_in& to, const Bytes& bytes) = 0;
};

// A hotspot provider the service announces in its provider list.
struct HotspotProvider {
    uint16_t id = 0;
    uint16_t version = 1;
    uint16_t credentialsVersion = 1;
    std::vector<std::string> ssids;
    std::string description;
    Bytes logo;
    Bytes connectedLogo;
    std::string userName;
    std::string password;
    std::string name;
    uint8_t kind = 1;  // 1 new, 2 withdrawn, 3 changed
};

struct FeatureConfig {
    // Presence goes to every signed-in account; when false only to buddies.
    bool presenceForAll = true;
    std::map<int, Bytes> audioFiles;         // by audio-file id
    bool answerUnknownAudioFiles = true;     // false: a request for a file not above is never answered
    std::vector<HotspotProvider> providers;  // answered to a provider report
    // Sample add-on files (see addon_samples.h) by account: at each sign-in the account hears every
    // message of its sample but the pages ("MD"), which answer its requests for a page ("GM").
    std::map<std::string, std::string> addonSamples;
    bool answerAddonPages = true;  // false: a request for a page ("GM") is never answered
};

class Features {
public:
    // post runs a task on the loop thread.
    Features(Hub& hub, std::function<void(std::function<void()>)> post)
        : hub_(hub), post_(std::move(post)), transfers_(hub), calls_(hub) {
        calls_.Media().SetPost(post_);
    }

    void Configure(FeatureConfig config);

    // Loop thread: the session server hands over every message of a ready session.
    void OnSignedIn(int client);
    // A ready session closed.
    void OnSignedOut(int client) { calls_.OnGone(client); }
    void OnClearMessage(int client, const uint8_t* p, size_t n);
    void OnSealedMessage(int client, bool addon, const Bytes& plain);
    // A datagram on the session port (the media relay).
    void OnDatagram(const sockaddr_in& from, const uint8_t* p, size_t n) { calls_.Media().OnDatagram(from, p, n); }
    MediaRelay& Media() { return calls_.Media(); }
    bool SharesPresence(const std::string& a, const std::string& b);
    // The length of a file-transfer message, which only the routes can size (see TransferRouter).
    size_t FileMessageLength(int client, const uint8_t* p, size_t available) const {
        return transfers_.MessageLength(client, p, available);
    }
    TransferRouter& Transfers() { return transfers_; }

    // Any thread: what a test or a person makes the service send.
    void SendTextNotice(const std::string& user, const std::string& first, const std::string& second);
    void SendUpdate(const std::string& user, Bytes package);
    // Add-on messages in the server's form (plain payload, sealed as 'm' 'T').
    void SendAddonPayload(const std::string& user, Bytes payload);
    // Every message of a sample add-on file (see addon_samples.h); false when it does not read.
    bool SendSample(const std::string& user, const std::string& path);
    void SendPositionRequest(const std::string& user, uint8_t periodSeconds);
    void SendPositionStop(const std::string& user);
    void SendServiceStatus(const std::string& user, uint8_t service, bool enabled, const std::string& name);
    // A gateway-service result ("SBD") of the wire kind, unasked: 1 registered, 2 removed.
    void SendServiceResult(const std::string& user, uint8_t service, uint8_t wireKind, bool success);
    void SendRaw(const std::string& user, Bytes bytes);
    void SendProviders(const std::string& user, std::vector<HotspotProvider> providers);
    // While held, search answers wait until released.
    void HoldSearches(bool hold);

    // Any thread: what arrived.
    std::vector<std::string> AddonBodies(const std::string& user);  // plain "mT" bodies, in order
    uint8_t PrivacyFlags(const std::string& user);
    // The calls the account dialled: "<call type> <number>", in order.
    std::vector<std::string> Dials(const std::string& user);

private:
    void Routed(const std::function<void()>& task) { post_(task); }
    void ToUser(const std::string& user, const std::function<void(int)>& send);
    void OnContactAction(int client, uint8_t action, const std::string& id);
    void OnChat(int client, const uint8_t* body, size_t n);
    void OnTyping(int client, const uint8_t* body, size_t n);
    void OnSearch(int client, const std::string& text);
    void AnswerSearch(int client, const std::string& text);
    void OnServiceAccount(int client, const Bytes& plain);
    void OnPrivacy(int client, const Bytes& plain);
    void AnswerAddonRequest(int client, const Bytes& plain);
    void SendText(int client, const std::string& text);
    Bytes ProviderList(const std::vector<HotspotProvider>& providers);
    void DeliverStored(int client);
    // The forms of the account's sign-in sample; none when it has none or it does not read.
    std::vector<SampleNode> SignInSample(const std::string& user);

    Hub& hub_;
    std::function<void(std::function<void()>)> post_;
    FeatureConfig config_;
    TransferRouter transfers_;
    CallRouter calls_;
    std::set<std::pair<std::string, std::string>> buddies_;  // both orders
    struct Request {
        std::string from;
        std::string to;
    };
    std::map<std::string, Request> requests_;
    int nextRequest_ = 1;
    std::map<std::string, std::vector<Bytes>> stored_;  // messages for accounts not signed in
    uint64_t nextMessageId_ = 1;
    bool holdSearches_ = false;
    std::vector<std::pair<int, std::string>> heldSearches_;

    std::mutex lock_;  // guards what arrived
    std::map<std::string, std::vector<std::string>> addonBodies_;
    std::map<std::string, uint8_t> privacy_;
    std::map<std::string, std::vector<std::string>> dials_;
};

}  // namespace velmo::service
