#pragma once
// Internal to the network world: the machine's own links.
#include <functional>
#include <string_view>

#include "platform/device/network.h"

namespace plat::device::net {

// The device profile's key naming the scenario file that the world starts with.
inline constexpr std::string_view kNetworkScenarioKey = "network_scenario";

// Calls add once for the machine's first running IPv4 interface other than loopback, as a
// connected network-card link. Reads only; changes nothing.
void ReadHostLinks(const std::function<void(LinkStatus)>& add);

}  // namespace plat::device::net
