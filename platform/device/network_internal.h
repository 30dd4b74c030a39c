#pragma once
// Internal to the network world: the machine's own links.
#include <functional>

#include "platform/device/network.h"

namespace plat::device::net {

// Calls add once for the machine's first running IPv4 interface other than loopback, as a
// connected network-card link. Reads only; changes nothing.
void ReadHostLinks(const std::function<void(LinkStatus)>& add);

}  // namespace plat::device::net
