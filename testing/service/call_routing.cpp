/*
 * Keeps the list of current calls and turns one client's dial, answer or hang-up into status lines
 * for both sides. Calls are looked up by client, whichever side it is on, and a dial is refused
 * when either side is already in one, so a client has one call at most. The media relay is told
 * when to expect each side and when a call is over, and asks back here for a client's peer.
 */
#include "testing/service/call_routing.h"

#include <algorithm>

#include "testing/service/features.h"

namespace velmo::service {

namespace {
void SendLine(Hub& hub, int client, const Bytes& body) {
    Bytes line;
    Put8(line, 'T');
    // The length is a single byte, so a longer body is cut to 255 bytes to keep the two in
    // agreement.
    Put8(line, static_cast<uint8_t>(std::min<size_t>(body.size(), 255)));
    line.insert(line.end(), body.begin(), body.begin() + static_cast<long>(std::min<size_t>(body.size(), 255)));
    hub.Send(client, line);
}
}  // namespace

CallRouter::CallRouter(Hub& hub)
    : hub_(hub),
      media_(
          hub, [&hub](const sockaddr_in& to, const Bytes& bytes) { hub.SendDatagram(to, bytes); },
          [this](int client) {
              const Call* call = Find(client);
              return !call ? -1 : call->caller == client ? call->callee : call->caller;
          }) {}

// A dial with an own direct address (not 0 and 0): both sides then say "PT".
bool CallRouter::HasOwnAddress(const Call& call) {
    return std::any_of(call.callerAddress.begin(), call.callerAddress.begin() + 4, [](uint8_t b) { return b != 0; }) &&
           std::any_of(call.callerAddress.begin() + 4, call.callerAddress.end(), [](uint8_t b) { return b != 0; });
}

// The pointer leads into calls_ and is good only until a call is added or erased.
CallRouter::Call* CallRouter::Find(int client) {
    for (Call& call : calls_) {
        if (call.caller == client || call.callee == client) return &call;
    }
    return nullptr;
}

// "CS", call id, status, the peer's media kind, call type, the peer's id [+ its direct address].
void CallRouter::SendStatus(int client, const Call& call, uint8_t status, bool toCaller) {
    Bytes body;
    PutText(body, "CS");
    Put8(body, call.id);
    Put8(body, status);
    // The caller is told kind 1 for the callee; the callee is told the kind given in the dial.
    Put8(body, toCaller ? 1 : call.mediaKind);
    Put8(body, call.callType);
    PutText(body, toCaller ? call.calleeId : call.callerId);
    if (status == 3) {
        const Bytes address = media_.OwnAddressForCallee(call.callerAddress);
        body.insert(body.end(), address.begin(), address.end());
    }
    SendLine(hub_, client, body);
}

// 'D', u8 length, media kind, call type, number, own IPv4 (4), own port (2).
void CallRouter::OnDial(int client, const Bytes& plain) {
    // The length counts what follows the first two bytes: two for kind and type, six for the
    // address, the rest is the number. With length 13 the number is the five bytes from offset 4
    // and the address starts at offset 9.
    if (plain.size() < 2 || plain[1] < 8 || plain.size() < 2u + plain[1]) return;
    const size_t length = plain[1];
    Call call;
    call.id = nextId_++;
    // Ids run from 1 to 255; the wrap to 0 is skipped.
    if (nextId_ == 0) nextId_ = 1;
    call.caller = client;
    call.callerId = hub_.UserOf(client);
    call.mediaKind = plain[2];
    call.callType = plain[3];
    call.calleeId = AsText(plain.data() + 4, length - 8);
    call.callerAddress.assign(plain.begin() + static_cast<long>(2 + length - 6),
                              plain.begin() + static_cast<long>(2 + length));
    call.callee = hub_.Find(call.calleeId);
    // Offline, calling oneself, or either side already in a call: the dial ends at once.
    if (call.callee < 0 || call.callee == client || Find(client) || Find(call.callee)) {
        // A dialler already in a call gets no line, because status 5 is also what tells a client
        // that its call has ended.
        if (!Find(client)) SendStatus(client, call, 5, true);
        return;
    }
    calls_.push_back(call);
    media_.ExpectHello(client);
    if (HasOwnAddress(call)) media_.ExpectDirectStart(client);
    Bytes ring;
    PutText(ring, "Ring");
    // Nine zero bytes follow the word, which puts the call type at offset 13 and the caller's
    // number at 14.
    ring.resize(13, 0);
    Put8(ring, call.callType);
    PutText(ring, call.callerId);
    SendLine(hub_, call.callee, ring);
}

void CallRouter::OnAnswer(int client) {
    Call* call = Find(client);
    // Only the callee can answer, and only once; a repeated answer sends nothing.
    if (!call || call->callee != client || call->answered) return;
    call->answered = true;
    media_.ExpectHello(call->callee);
    if (HasOwnAddress(*call)) media_.ExpectDirectStart(call->callee);  // it probes only a known address
    SendStatus(call->callee, *call, 3, false);
    SendStatus(call->callee, *call, 4, false);
    SendStatus(call->caller, *call, 4, true);
}

void CallRouter::OnHangup(int client) { End(client); }
void CallRouter::OnGone(int client) { End(client); }

void CallRouter::End(int client) {
    auto it = std::find_if(calls_.begin(), calls_.end(),
                           [client](const Call& c) { return c.caller == client || c.callee == client; });
    if (it == calls_.end()) return;
    // Copied because the erase destroys the entry while both ids are still needed below. With the
    // entry gone first, the relay finds no peer for either side while it ends the media.
    const Call call = *it;
    calls_.erase(it);
    media_.OnCallEnded(call.caller);
    media_.OnCallEnded(call.callee);
    SendStatus(call.caller, call, 5, true);
    SendStatus(call.callee, call, 5, false);
}

}  // namespace velmo::service
