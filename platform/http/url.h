#pragma once
// http and https URLs: cracking into host, port and path, and the URL a request goes to.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::http {

struct Url {
    bool secure = false;  // https
    std::string host;     // an IPv6 literal without its brackets
    uint16_t port = 80;   // the URL's port, else 80 for http and 443 for https
    std::string path;     // path and query, without the fragment; empty when the URL has none
};

// Splits an http or https URL (the scheme in any case). User information in the URL is skipped.
// False for any other scheme, an empty or malformed host, or a port outside 1 to 65535.
[[nodiscard]] bool CrackUrl(std::string_view url, Url& out);

// The path as it goes on the request line: an empty path becomes "/", a path that starts with
// anything else gets a leading "/", and bytes that may not appear raw in a URL (controls, space,
// non-ASCII, '#', '"', '<', '>', '\', '^', '`', '{', '|', '}') are written as %XX.
std::string RequestTarget(std::string_view path);

// "http://host:port" or "https://host:port" followed by the request target of path.
std::string MakeUrl(bool secure, std::string_view host, uint16_t port, std::string_view path);

// True for a name under the reserved top-level domain "invalid", which never resolves.
bool IsReservedInvalidName(std::string_view host);

}  // namespace plat::http
