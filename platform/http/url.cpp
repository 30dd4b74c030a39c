/*
 * Splits http and https URLs into their parts and builds the URL that a request goes to. CrackUrl
 * cuts the text into scheme, authority and tail, checks host and port with the small helpers, and
 * drops the fragment. Its path stays unescaped; MakeUrl later passes it through RequestTarget,
 * which does the escaping. The functions share no changing state.
 */
#include "platform/http/url.h"

#include <cctype>

namespace plat::http {
namespace {

// The casts matter: std::tolower is undefined for negative values, which a plain char above 0x7F
// can have.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Letters, digits, '-', '.', '_', '~' and UTF-8 bytes of international names.
bool IsHostNameChar(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c >= 0x80;
}

bool IsIpv6Char(unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }

// Five digits at most keep the value at 99999 or below, so the sum cannot overflow. The port is
// written only on success.
bool ParsePort(std::string_view text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// '%' is not listed, so existing escapes stay as they are; '?' and '&' also pass, since the path
// carries the query.
bool MustEscape(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
    case '#':
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}': return true;
    default: return false;
    }
}

}  // namespace

// Works on a local result and moves it to out at the very end, so a failure leaves out untouched.
bool CrackUrl(std::string_view url, Url& out) {
    size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return false;
    std::string_view scheme = url.substr(0, schemeEnd);
    Url result;
    if (EqualsNoCase(scheme, "https")) {
        result.secure = true;
        result.port = 443;
    } else if (!EqualsNoCase(scheme, "http")) {
        return false;
    }

    std::string_view rest = url.substr(schemeEnd + 3);
    // When none of these characters occurs, the position is npos and the whole rest is the
    // authority.
    size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // The last '@' ends the user information, so an earlier one belongs to it and not to the host.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host;
    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        // For "[::1]:8080" the bracket closes at 4, which gives the host "::1" and leaves ":8080"
        // for the port.
        host = authority.substr(1, close - 1);
        for (char c : host) {
            if (!IsIpv6Char(static_cast<unsigned char>(c))) return false;
        }
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // The first colon splits host and port. An IPv6 address without brackets therefore fails,
        // because its remainder either holds another colon, which ParsePort refuses, or leaves the
        // host empty.
        size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        for (char c : host) {
            if (!IsHostNameChar(static_cast<unsigned char>(c))) return false;
        }
    }
    if (host.empty()) return false;
    // "host:" without digits keeps the scheme's port.
    if (hasPort && !portText.empty() && !ParsePort(portText, result.port)) return false;

    size_t fragment = tail.find('#');
    result.host = std::string(host);
    result.path = std::string(tail.substr(0, fragment));
    out = std::move(result);
    return true;
}

std::string RequestTarget(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string target;
    target.reserve(path.size() + 1);
    if (path.empty() || path.front() != '/') target += '/';
    for (char ch : path) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (MustEscape(c)) {
            // Each byte is written by its two halves: 0xC3 gives 12 and 3, so "%C3". A UTF-8
            // character becomes one escape per byte.
            target += '%';
            target += kHex[c >> 4];
            target += kHex[c & 0x0F];
        } else {
            target += ch;
        }
    }
    return target;
}

std::string MakeUrl(bool secure, std::string_view host, uint16_t port, std::string_view path) {
    std::string url = secure ? "https://" : "http://";
    // CrackUrl stores IPv6 hosts without brackets; they are put back so that the port's colon
    // stays distinct.
    if (host.find(':') != std::string_view::npos) {
        url += '[';
        url += host;
        url += ']';
    } else {
        url += host;
    }
    url += ':';
    url += std::to_string(port);
    url += RequestTarget(path);
    return url;
}

bool IsReservedInvalidName(std::string_view host) {
    // A fully qualified name may end in a dot; without this step the last label of "A.B.INVALID."
    // would be empty.
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    size_t dot = host.rfind('.');
    std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    return EqualsNoCase(last, "invalid");
}

}  // namespace plat::http
