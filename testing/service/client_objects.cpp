/*
 * Parses the body of a client's add-on message into a tree of objects and prints such a tree as
 * text. One cursor moves through the body field by field, and objects that carry others are read
 * by recursion. The cursor remembers a failed read, so a run of fields can be read first and
 * checked once afterwards. The body has two ends: its full size, which limits ordinary fields, and
 * the end before the padding, where open-ended data stops.
 */
#include "testing/service/client_objects.h"

namespace velmo::service {

namespace {

constexpr uint16_t kInt = 0, kText = 1, kIcon = 2, kReference = 3, kDisposition = 4, kBinary = 11, kArgument = 12;
constexpr int kMaxDepth = 32;

// A cursor over the body that fails, and stays failed, on any read past its end.
class Reader {
public:
    Reader(const uint8_t* p, size_t n, size_t dataEnd) : p_(p), n_(n), dataEnd_(dataEnd) {}
    bool ok() const { return ok_; }
    bool AtEnd() const { return at_ == n_; }
    // After a failure the number reads give 0 and Text gives an empty string, without moving.
    uint8_t U8() { return Need(1) ? p_[at_++] : 0; }
    uint16_t U16() {
        if (!Need(2)) return 0;
        at_ += 2;
        return Get16(p_ + at_ - 2);
    }
    uint32_t U32() {
        if (!Need(4)) return 0;
        at_ += 4;
        return Get32(p_ + at_ - 4);
    }
    std::string Text(size_t length) {
        if (!Need(length)) return {};
        at_ += length;
        return AsText(p_ + at_ - length, length);
    }
    // Everything up to the end of the data (before the padding).
    Bytes Rest() {
        Bytes rest;
        // The cursor may already be past the data's end, when the last field's own zero bytes
        // looked like padding; the result is then empty.
        if (at_ < dataEnd_) rest.assign(p_ + at_, p_ + dataEnd_);
        at_ = n_;
        return rest;
    }

private:
    bool Need(size_t count) {
        // at_ never passes n_, so the subtraction cannot wrap, whereas at_ + count could overflow
        // for a huge count.
        if (ok_ && count <= n_ - at_) return true;
        ok_ = false;
        return false;
    }
    const uint8_t* p_;
    size_t n_;
    size_t dataEnd_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Declared ahead because a disposition can hold an object and an object can be a disposition.
bool ReadObject(Reader& in, ClientObject& object, int depth);

void ReadDisposition(Reader& in, ClientObject& object, int depth) {
    object.container = in.U32();
    // Containers 0, 1 and 3 are followed by a channel, 2 by a whole object with a flag and a
    // number; other values go straight on to the hidden field.
    if (object.container == 0 || object.container == 1 || object.container == 3) {
        object.channel = in.U16();
    } else if (object.container == 2) {
        object.nested.emplace_back();
        if (!ReadObject(in, object.nested.back(), depth + 1)) return;
        object.chatFlag = in.U8();
        object.chatNumber = in.U16();
    }
    object.hidden = in.U32();
    object.layout = in.U32();
    if (object.layout != 0) return;
    // The two percent bytes sit between the first and second placement values on the wire, so the
    // seven values cannot be read in one loop.
    object.placement.push_back(in.U16());
    object.xPercent = in.U8();
    object.yPercent = in.U8();
    for (int i = 0; i < 6; ++i) object.placement.push_back(in.U16());
    object.percentFlags = in.U8();
}

bool ReadObject(Reader& in, ClientObject& object, int depth) {
    // Limits the recursion. Top-level objects are at depth 1, so a chain of arguments fails at its
    // 33rd object.
    if (depth > kMaxDepth) return false;
    object.type = in.U16();
    object.name = in.Text(in.U16());
    switch (object.type) {
    case kInt: object.number = in.U32(); break;
    case kText:
    case kReference: object.text = in.Text(in.U16()); break;
    case kIcon: {
        in.U8();  // always 0
        // The size has 24 bits, low half first: 34 12 01 is 0x011234, or 70196 bytes. The low half
        // is read in its own statement because C++ does not fix the order in which the operands of
        // | are evaluated.
        const uint32_t low = in.U16();
        const uint32_t size = low | static_cast<uint32_t>(in.U8()) << 16;
        const std::string image = in.Text(size);
        object.data.assign(image.begin(), image.end());
        break;
    }
    case kDisposition: ReadDisposition(in, object, depth); break;
    case kBinary: object.data = in.Rest(); break;
    case kArgument: object.nested.emplace_back(); return ReadObject(in, object.nested.back(), depth + 1) && in.ok();
    default: break;  // the other kinds are their type and name only
    }
    return in.ok();
}

std::string Hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

std::optional<ClientMessage> ReadClientMessage(std::string_view body) {
    const auto* p = reinterpret_cast<const uint8_t*>(body.data());
    size_t dataEnd = body.size();
    // Steps back over at most three zero bytes, and only if the body is a multiple of four: twelve
    // bytes ending in 07 00 00 give a data end of 10.
    for (int i = 0; i < 3 && dataEnd > 0 && body.size() % 4 == 0 && p[dataEnd - 1] == 0; ++i) --dataEnd;
    // Both ends are passed because trailing zeros may belong to a field: a final number 5 is
    // stored as 05 00 00 00, and its zeros must stay readable.
    Reader in(p, body.size(), dataEnd);
    ClientMessage message;
    message.code = in.Text(2);
    // A body shorter than two bytes gives an empty code and also ends here.
    if (message.code != "SC" && message.code != "CN") return std::nullopt;
    message.first = in.U16();
    if (message.code == "CN") message.second = in.U8();
    const uint8_t count = in.U8();
    // Stops at the first failed read, so a large count on a short body does not add empty objects.
    for (uint8_t i = 0; i < count && in.ok(); ++i) {
        message.objects.emplace_back();
        if (!ReadObject(in, message.objects.back(), 1)) return std::nullopt;
    }
    // What follows the last object can only be the seal's padding.
    Bytes rest = in.Rest();
    for (uint8_t b : rest) {
        if (b != 0 || rest.size() > 3) return std::nullopt;
    }
    if (!in.ok()) return std::nullopt;
    return message;
}

// Starts with the type number and the quoted name, then adds what that type carries: an Int named
// speed with value 40 gives 0 "speed" 40. Nested objects go through the same function.
std::string Describe(const ClientObject& o) {
    std::string text = std::to_string(o.type) + " \"" + o.name + "\"";
    switch (o.type) {
    case kInt: text += " " + std::to_string(o.number); break;
    case kText:
    case kReference: text += " \"" + o.text + "\""; break;
    case kIcon:
    case kBinary: text += " " + Hex(o.data); break;
    case kDisposition:
        text += " container " + std::to_string(o.container);
        if (o.container == 2) {
            text += " (" + (o.nested.empty() ? std::string() : Describe(o.nested[0])) + ") flag " +
                    std::to_string(o.chatFlag) + " number " + std::to_string(o.chatNumber);
        } else {
            text += " channel " + std::to_string(o.channel);
        }
        text += " hidden " + std::to_string(o.hidden) + " layout " + std::to_string(o.layout);
        if (o.layout == 0) {
            text += " at";
            for (uint16_t v : o.placement) text += " " + std::to_string(v);
            text += " percent " + std::to_string(o.xPercent) + std::to_string(o.yPercent) + " flags " +
                    std::to_string(o.percentFlags);
        }
        break;
    case kArgument:
        if (!o.nested.empty()) text += " (" + Describe(o.nested[0]) + ")";
        break;
    default: break;
    }
    return text;
}

}  // namespace velmo::service
