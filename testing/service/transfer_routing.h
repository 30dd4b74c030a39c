#pragma once
// The server's side of file transfers: offers, control codes and chunks go from one signed-in
// client to the other. File messages carry no peer, so the server keeps each transfer's route, and
// gives every receiver transfer ids and stream numbers of its own, so that two senders that use the
// same numbers never mix at one receiver. Loop thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "testing/service/bytes.h"

namespace velmo::service {

class Hub;

class TransferRouter {
public:
    explicit TransferRouter(Hub& hub) : hub_(hub) {}

    // The length of a file message at p ("ib", "ic", "id", "BF", "BM", "BL"): kIncomplete, a
    // length, or kUnknown for one that cannot be sized; kNotFile for any other message.
    static constexpr size_t kNotFile = SIZE_MAX - 1;
    size_t MessageLength(int client, const uint8_t* p, size_t available) const;
    // Routes a whole file message; false when it is not one.
    bool OnMessage(int client, const uint8_t* p, size_t n);
    // Messages forwarded so far, by name, for tests that hold a transfer at a known point.
    size_t Forwarded(const std::string& name) const;

private:
    struct Route {
        int receiver = -1;
        uint8_t receiverId = 0;
        uint32_t fileSize = 0;
    };
    struct StreamRoute {
        int receiver = -1;
        uint8_t receiverStream = 0;
        uint16_t lastSize = 0;
    };
    struct Counters {
        uint8_t nextId = 1;
        uint8_t nextStream = 1;
    };
    void OnOffer(int client, const uint8_t* body, size_t n);
    void OnControl(int client, uint8_t id, uint8_t code);
    void Forward(int to, const Bytes& bytes, const std::string& name);

    Hub& hub_;
    std::map<std::pair<int, uint8_t>, Route> bySender_;                      // (sender, sender's id)
    std::map<std::pair<int, uint8_t>, std::pair<int, uint8_t>> byReceiver_;  // (receiver, its id) -> sender's
    std::map<std::pair<int, uint8_t>, StreamRoute> streams_;                 // (sender, sender's stream)
    std::set<std::pair<int, uint8_t>> accepted_;                             // (receiver, its id) it accepted
    std::map<int, Counters> counters_;                                       // by receiver
    mutable std::mutex lock_;                                                // guards forwarded_, which tests read
    std::map<std::string, size_t> forwarded_;
};

}  // namespace velmo::service
