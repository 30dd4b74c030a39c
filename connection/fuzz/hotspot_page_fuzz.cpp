// Hotspot gateway pages: the login page's redirect and the login reply are read by element, as the
// hotspot login does; any page gives each element only as a piece of its text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "connection/wispr_engine.h"

namespace {

// The element's content, which must be a part of the text it came from.
std::string Element(const std::string& text, const char* name) {
    std::string found = FindElement(text, name);
    if (!found.empty() && text.find(found) == std::string::npos) __builtin_trap();
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 16) return 0;
    const std::string page(reinterpret_cast<const char*>(data), size);
    const std::string gateway = Element(page, "WISPAccessGatewayParam");
    // The page before login: where to log in.
    const std::string redirect = Element(gateway, "Redirect");
    Element(redirect, "LoginURL");
    Element(redirect, "ResponseCode");
    // The reply to the login.
    std::string reply = Element(gateway, "AuthenticationReply");
    if (reply.empty()) reply = Element(gateway, "AuthenticationPollReply");
    Element(reply, "ResponseCode");
    Element(reply, "ReplyMessage");
    // Whatever the page, a login form's fields are encoded so that they cannot add fields.
    const std::string encoded = UrlEncode(page);
    if (encoded.find_first_of("&=?# ") != std::string::npos) __builtin_trap();
    return 0;
}
