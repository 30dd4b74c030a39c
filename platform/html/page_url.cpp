// Address resolution for pages, links and images.
#include "platform/html/page_url.h"

#include "platform/http/url.h"

namespace plat::html {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsWebUrl(std::string_view url) {
    plat::http::Url parts;
    return (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) && plat::http::CrackUrl(url, parts);
}

std::string ResolveUrl(std::string_view base, std::string_view reference) {
    while (!reference.empty() && (reference.front() == ' ' || reference.front() == '\t')) reference.remove_prefix(1);
    // A reference with its own scheme never looks at the base, so it resolves even when the base
    // is empty.
    if (reference.find("://") != std::string_view::npos)
        return IsWebUrl(reference) ? std::string(reference) : std::string();
    plat::http::Url parts;
    if (!IsWebUrl(base) || !plat::http::CrackUrl(base, parts)) return std::string();
    std::string scheme = parts.secure ? "https:" : "http:";
    if (reference.substr(0, 2) == "//") {
        std::string url = scheme + std::string(reference);
        return IsWebUrl(url) ? url : std::string();
    }
    // Only letters, digits, '+', '-' and '.' before a ':' make a scheme: anything else is a path.
    size_t colon = reference.find(':');
    size_t slash = reference.find_first_of("/?#");
    // A colon counts as a scheme mark only ahead of the first '/', '?' or '#':
    // "javascript:alert(1)" gives an empty result, while "a/b:c" goes on as a path.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) return std::string();
    std::string path = parts.path.empty() ? "/" : parts.path;
    if (reference.empty()) return plat::http::MakeUrl(parts.secure, parts.host, parts.port, path);
    if (reference.front() == '/') return plat::http::MakeUrl(parts.secure, parts.host, parts.port, reference);
    // The base's own query goes before anything is appended, so "/a/b?q=1" with "?p=2" gives
    // "/a/b?p=2".
    size_t query = path.find('?');
    if (query != std::string::npos) path.resize(query);
    if (reference.front() == '?')
        return plat::http::MakeUrl(parts.secure, parts.host, parts.port, path + std::string(reference));
    // Keeps the base up to its last slash: "/a/b.html" has it at index 2, is cut to three
    // characters, "/a/", and "c.png" makes "/a/c.png". With no slash, npos + 1 wraps to 0 and the
    // path becomes empty.
    path.resize(path.rfind('/') + 1);
    return plat::http::MakeUrl(parts.secure, parts.host, parts.port, path + std::string(reference));
}

}  // namespace plat::html
