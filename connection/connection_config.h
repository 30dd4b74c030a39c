#pragma once
// Where the connection checks go: the service's home page (mapped to the Internet destination),
// the broker of the socket test, the web host of the hotspot test page and the hosts that may
// receive hotspot credentials. The program reads them from its settings; tests point them at
// loopback.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

struct ConnectionConfig {
    WString homePageUrl = u"http://www.velmo.net/";
    std::string brokerHost = "broker.velmo.net";
    uint16_t brokerPort = 18182;
    std::string brokerProbe = "31415926535897932384626433";  // 26 digits
    std::string acceptWord = "ACPT";
    std::string refuseWord = "RFSE";
    std::string webHost = "www.velmo.net";  // host[:port] of "/t.txt"
    std::string trustedCaFile;              // empty: the system's store
};
