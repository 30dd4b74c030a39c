/*
 * Carries file transfers between two clients, rewriting the id or stream byte of each message into
 * the number the receiver was given. An offer ("ib") creates the route, "BF" finds that route and
 * opens a stream entry, and "BM" and "BL" follow the stream entry; control codes ("ic") travel the
 * route in either direction. MessageLength reads the same tables, because "id" and "BL" carry no
 * length of their own, so a message has to be routed before the ones that depend on it are
 * measured.
 */
#include "testing/service/transfer_routing.h"

#include "testing/service/features.h"
#include "testing/service/framing.h"

namespace velmo::service {

namespace {

// Bytes after the two-letter name of a "BF": the stream number is p[2], the size of the first part
// p[3..4], the size of the last part p[9..10], and the transfer id p[13], the last header byte.
constexpr size_t kChunkHeader = 12;
constexpr size_t kMiddleData = 1197;

bool Is(const uint8_t* p, const char* name) { return p[0] == name[0] && p[1] == name[1]; }

// Codes only the receiver sends; those only the sender sends.
bool FromReceiver(uint8_t code) {
    return code == 1 || code == 3 || code == 7 || code == 10 || code == 13 || code == 14;
}
bool FromSender(uint8_t code) { return code == 4 || code == 5 || code == 8; }

}  // namespace

size_t TransferRouter::MessageLength(int client, const uint8_t* p, size_t available) const {
    // One byte can rule a file message out but not confirm it. The caller must have at least that
    // one byte, since p[0] is read whatever available says.
    if (available < 2) return p[0] == 'B' || p[0] == 'i' ? kIncomplete : kNotFile;
    if (Is(p, "id")) {
        if (available < 3) return kIncomplete;
        auto route = bySender_.find({client, p[2]});
        if (route == bySender_.end()) return kUnknown;
        // The size comes from the offer: a file announced with 10 bytes makes a message of 13.
        const size_t n = 3 + route->second.fileSize;
        return available < n ? kIncomplete : n;
    }
    if (Is(p, "BF")) {
        if (available < 2 + kChunkHeader) return kIncomplete;
        const size_t first = Get16(p + 3);
        // The size counts three bytes that the header already covers, so 3 means no data (14 bytes
        // in all) and 100 gives 2 + 12 + 100 - 3 = 111. A smaller value would end inside the
        // header.
        if (first < 3) return kUnknown;
        const size_t n = 2 + kChunkHeader + first - 3;
        return available < n ? kIncomplete : n;
    }
    if (Is(p, "BM")) return available < 3 + kMiddleData ? kIncomplete : 3 + kMiddleData;
    if (Is(p, "BL")) {
        if (available < 3) return kIncomplete;
        auto stream = streams_.find({client, p[2]});
        if (stream == streams_.end()) return kUnknown;
        const size_t n = 3 + stream->second.lastSize;
        return available < n ? kIncomplete : n;
    }
    return kNotFile;  // "ib" and "ic" have lengths of their own
}

void TransferRouter::Forward(int to, const Bytes& bytes, const std::string& name) {
    // Sent before the lock is taken, so the mutex is not held during the send, and a test that
    // sees the count rise knows Send has returned.
    hub_.Send(to, bytes);
    std::lock_guard<std::mutex> guard(lock_);
    ++forwarded_[name];
}

size_t TransferRouter::Forwarded(const std::string& name) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = forwarded_.find(name);
    return it == forwarded_.end() ? 0 : it->second;
}

bool TransferRouter::OnMessage(int client, const uint8_t* p, size_t n) {
    if (n < 3) return false;
    if (Is(p, "ib") && n >= 4) {
        OnOffer(client, p + 4, n - 4);
    } else if (Is(p, "ic") && n == 5) {
        OnControl(client, p[3], p[4]);
    } else if (Is(p, "id")) {
        auto route = bySender_.find({client, p[2]});
        // It is still a file message, so without a route it is dropped and reported as handled.
        if (route == bySender_.end()) return true;
        Bytes out(p, p + n);
        out[2] = route->second.receiverId;
        Forward(route->second.receiver, out, "id");
    } else if (Is(p, "BF")) {
        auto route = bySender_.find({client, p[13]});
        if (route == bySender_.end()) return true;
        Counters& counters = counters_[route->second.receiver];
        // The size of the last part is kept here because "BL" does not carry it; MessageLength
        // needs it later.
        StreamRoute stream{route->second.receiver, counters.nextStream, Get16(p + 9)};
        // Stream numbers run from 1 to 255 and wrap to 1, skipping 0. Two senders that both use
        // stream 1 towards a new receiver become its streams 1 and 2.
        counters.nextStream = counters.nextStream == 255 ? 1 : counters.nextStream + 1;
        streams_[{client, p[2]}] = stream;
        Bytes out(p, p + n);
        out[2] = stream.receiverStream;
        out[13] = route->second.receiverId;
        Forward(stream.receiver, out, "BF");
    } else if (Is(p, "BM") || Is(p, "BL")) {
        auto stream = streams_.find({client, p[2]});
        if (stream == streams_.end()) return true;
        Bytes out(p, p + n);
        out[2] = stream->second.receiverStream;
        Forward(stream->second.receiver, out, std::string(reinterpret_cast<const char*>(p), 2));
    } else {
        return false;
    }
    return true;
}

void TransferRouter::OnOffer(int client, const uint8_t* body, size_t n) {
    // transfer id, kind, peer (ANSI), ':', u32 size, name  ->  the peer becomes the sender
    if (n < 2) return;
    const std::string all = AsText(body, n);
    // The search starts after the id and kind bytes, because either may happen to have the value
    // of ':'.
    const size_t colon = all.find(':', 2);
    if (colon == std::string::npos || n - colon - 1 < 4) return;
    const uint8_t id = body[0];
    const int receiver = hub_.Find(all.substr(2, colon - 2));
    if (receiver < 0) {
        Bytes refusal = {'i', 'c', 2, id, 3};  // nobody to take it
        hub_.Send(client, refusal);
        return;
    }
    Counters& counters = counters_[receiver];
    Route route{receiver, counters.nextId, Get32(body + colon + 1)};
    counters.nextId = counters.nextId >= 127 ? 1 : counters.nextId + 1;
    // Both maps are written together: the first leads from the sender's id to the receiver, the
    // second back again, which lets OnControl answer either side.
    bySender_[{client, id}] = route;
    byReceiver_[{receiver, route.receiverId}] = {client, id};
    // Receiver ids wrap from 127 to 1, so this one may have served before. A leftover acceptance
    // would make OnControl swallow the refusal of the new offer.
    accepted_.erase({receiver, route.receiverId});
    Bytes forwarded;
    Put8(forwarded, route.receiverId);
    Put8(forwarded, body[1]);
    PutText(forwarded, hub_.UserOf(client));
    PutText(forwarded, all.substr(colon));
    Bytes out = {'i', 'b'};
    Put16(out, static_cast<uint16_t>(forwarded.size()));
    out.insert(out.end(), forwarded.begin(), forwarded.end());
    Forward(receiver, out, "ib");
}

void TransferRouter::OnControl(int client, uint8_t id, uint8_t code) {
    auto asSender = bySender_.find({client, id});
    auto asReceiver = byReceiver_.find({client, id});
    const bool senderKnown = asSender != bySender_.end();
    const bool receiverKnown = asReceiver != byReceiver_.end();
    if (receiverKnown && code == 1) accepted_.insert({client, id});
    // A refusal answers an offer: once the transfer is accepted it can only answer another offer
    // of that id (one this service did not route), and the transfer under way is not its business.
    if (receiverKnown && code == 3 && accepted_.count({client, id})) return;
    // One client may use the same id as a sender and as a receiver, and then the code decides: 1
    // goes back to the other sender, 4 goes on to the receiver, and a code in neither list, such
    // as 2, counts as the sender's. With only the receiving route known, 4, 5 and 8 are dropped.
    if (senderKnown && (!FromReceiver(code) || !receiverKnown)) {
        Forward(asSender->second.receiver, Bytes{'i', 'c', 2, asSender->second.receiverId, code}, "ic");
    } else if (receiverKnown && !FromSender(code)) {
        Forward(asReceiver->second.first, Bytes{'i', 'c', 2, asReceiver->second.second, code}, "ic");
    }
}

}  // namespace velmo::service
