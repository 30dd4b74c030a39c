#pragma once
// Web addresses of pages, links and images: only http and https; relative ones are resolved
// against the page's address.
#include <string>
#include <string_view>

namespace plat::html {

bool IsWebUrl(std::string_view url);
// The absolute address of `reference` on the page at `base`; empty when it is not an http(s) address.
std::string ResolveUrl(std::string_view base, std::string_view reference);

}  // namespace plat::html
