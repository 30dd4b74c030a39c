/*
 * Reports the host's first usable IPv4 interface as a connected link through the caller's
 * callback, and calls nothing when there is none or the list cannot be read.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include "platform/device/network_internal.h"

namespace plat::device::net {

void ReadHostLinks(const std::function<void(LinkStatus)>& add) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // Interfaces without an address have a null ifa_addr, so that test must come first.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_RUNNING) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text);
        LinkStatus status;
        status.type = kNic;
        status.subtype = 1;
        status.status = kLinkConnected;
        for (const char* c = it->ifa_name; *c != 0; ++c) status.description.push_back(static_cast<char16_t>(*c));
        status.ipv4 = text;
        add(std::move(status));
        // One link at most; leaving by break still reaches freeifaddrs.
        break;
    }
    freeifaddrs(list);
}

}  // namespace plat::device::net
