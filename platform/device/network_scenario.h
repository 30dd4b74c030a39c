#pragma once
// Scenario files: the networks around the simulated phone, one line each ('#' starts a comment).
//
//   wifi ssid=Home signal=-50 security=wpa2 key=secret preferred=yes
//   wifi ssid="Cafe Free" security=open gateway=cafe join=fails drop_after=30
//   cellular name=Internet subtype=gprs|edge|umts|modem outcome=works|fails|hangs drop_after=30
//   wimax [hangs] [slow_start]
//   activesync
//   radio off|refuses
//   no-wifi
//   no-connection-manager
//
// security is open, wep, wpa or wpa2; signal is the RSSI in dBm; drop_after is in seconds and
// takes the link down once, that long after it first came up; gateway names the hotspot gateway
// the network sits behind. Any cellular line means the phone has cellular data.
// A WiMAX program with slow_start reports no radio state when started, until the test sets one.
#include <string>
#include <string_view>

#include "platform/device/network.h"

namespace plat::device::net {

// Parses a scenario. False with the line number and reason in error on a malformed line.
[[nodiscard]] bool ParseScenario(std::string_view text, WorldConfig& config, std::string& error);
// Reads and applies a scenario file (ResetWorld).
[[nodiscard]] bool LoadScenarioFile(const std::string& path, std::string& error);

}  // namespace plat::device::net
