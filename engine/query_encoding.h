#pragma once
// Values from the user or the device go into request queries percent-encoded, so that none of
// them can add keys, end the query or break the request line.
#include <string>
#include <string_view>

// Every byte except letters, digits, "-._~" and the bytes in keep becomes "%XX" (upper-case hex).
std::string PercentEncode(std::string_view text, std::string_view keep = {});
