/*
 * Tells from a message's first one or two bytes how long the whole message is, header included. It
 * keeps no state: after kIncomplete the caller asks again from the same start with more bytes, and
 * kUnknown means no length can be given.
 */
#include "testing/service/framing.h"

#include "testing/service/bytes.h"
#include "testing/service/media_relay.h"

namespace velmo::service {

namespace {
// Header bytes + a length field of the given width at the given offset.
size_t WithLength(const uint8_t* p, size_t available, size_t offset, int width) {
    const size_t header = offset + static_cast<size_t>(width);
    if (available < header) return kIncomplete;
    size_t len = width == 1 ? p[offset] : width == 2 ? Get16(p + offset) : Get32(p + offset);
    // Tested before waiting for the body, so an absurd length is refused at once. Exactly 2 MiB
    // (2097152) still passes.
    if (len > (2u << 20)) return kUnknown;  // far beyond any client message
    // A message read in parts is whole only once its last byte is in.
    return available < header + len ? kIncomplete : header + len;
}

size_t Fixed(size_t available, size_t n) { return available < n ? kIncomplete : n; }
}  // namespace

size_t HelloLength(const uint8_t* p, size_t available) {
    // A 0x15 among the first 11 bytes does not end the hello, so the shortest one is 12 bytes.
    for (size_t i = 11; i < available; ++i) {
        if (p[i] == 0x15) return i + 1;
        if (i > 200) return kUnknown;
    }
    return kIncomplete;
}

size_t ClientMessageLength(const uint8_t* p, size_t available) {
    if (available < 1) return kIncomplete;
    const uint8_t op = p[0];
    // These opcodes are families: the second letter decides the length rule, so nothing is known
    // until it has arrived.
    if (op == 'Z' || op == 'm' || op == 'c' || op == 'i') {
        if (available < 2) return kIncomplete;
        const std::string two = AsText(p, 2);
        if (two == "ZH" || two == "ZS" || two == "mT" || two == "cW" || two == "cD" || two == "ib")
            return WithLength(p, available, 2, 2);
        if (two == "ia") return WithLength(p, available, 2, 1);
        if (two == "ic") return Fixed(available, 5);
        return kUnknown;
    }
    switch (op) {
    case 'S':
    case 'W':
    case 'H': return 1;
    // Fixed sizes include the opcode byte.
    case 'Q':
    case 'F':
    case 'O':
    case 'R':
    case 'M': return Fixed(available, 2);
    case 'K':
    case 'V': return Fixed(available, 3);
    case 'J': return Fixed(available, 5);
    case 'U':
    case 'I': return WithLength(p, available, 1, 4);
    case 'X': return WithLength(p, available, 1, 2);
    case 'G': return WithLength(p, available, 1, 1);
    case 'w': return WithLength(p, available, 2, 2);
    // The record's size depends on its second byte, which must be there first.
    case 'A': return available < 2 ? kIncomplete : Fixed(available, AudioRecordSize(p[1]));
    default: return kUnknown;
    }
}

std::string MessageName(const uint8_t* p) {
    const uint8_t op = p[0];
    // Reads two bytes for these opcodes, so p must hold both.
    if (op == 'Z' || op == 'm' || op == 'c' || op == 'i' || op == 'B') return AsText(p, 2);
    return std::string(1, static_cast<char>(op));
}

}  // namespace velmo::service
