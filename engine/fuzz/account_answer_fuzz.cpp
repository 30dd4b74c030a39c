// The account database's answers: any body must give a server address and the registration's
// attributes only as pieces of itself, without reading outside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/server_db_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 16) return 0;
    // A copy of exactly the body's size, so that a read past its end is seen.
    const std::string copy(reinterpret_cast<const char*>(data), size);
    const std::string_view body(copy.data(), copy.size());
    std::string host;
    uint16_t port = 0;
    if (CServerDBConnection::ParseServerAddress(body, host, port)) {
        if (host.find('"') != std::string::npos || body.find("server=\"" + host + ":") == std::string_view::npos)
            __builtin_trap();
    }
    for (const char* name : {"userID", "nickname", "optionalIDs"}) {
        WString value;
        if (CServerDBConnection::ReadAttribute(body, name, value) && value.size() > body.size()) __builtin_trap();
    }
    return 0;
}
