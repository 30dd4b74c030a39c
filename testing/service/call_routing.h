#pragma once
// Call signalling between signed-in accounts, from the server's side: a dial rings the callee, an
// answer connects both, a hang-up from either side (or a refusal) ends the call for both. A callee
// that is offline or already in a call ends the dial at once. Loop thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "testing/service/bytes.h"
#include "testing/service/media_relay.h"

namespace velmo::service {

class Hub;

class CallRouter {
public:
    explicit CallRouter(Hub& hub);
    // The voice of the calls.
    MediaRelay& Media() { return media_; }

    // The plain 'D' of a sealed message: [len8]['D'... as sent] (see OnDial in the .cpp).
    void OnDial(int client, const Bytes& plain);
    void OnAnswer(int client);
    void OnHangup(int client);
    // A session closed: its call ends for the other side.
    void OnGone(int client);

private:
    struct Call {
        uint8_t id = 0;
        int caller = -1;
        int callee = -1;
        std::string callerId;
        std::string calleeId;
        uint8_t callType = 0;
        uint8_t mediaKind = 0;
        Bytes callerAddress;  // IPv4 and port of the caller's direct socket, as sent
        bool answered = false;
    };
    Call* Find(int client);
    static bool HasOwnAddress(const Call& call);
    void SendStatus(int client, const Call& call, uint8_t status, bool toCaller);
    void End(int client);

    Hub& hub_;
    MediaRelay media_;
    std::vector<Call> calls_;
    uint8_t nextId_ = 1;
};

}  // namespace velmo::service
