#pragma once
// Reads the Wi-Fi driver's BSSID list (an item count, then NDIS_WLAN_BSSID_EX items) into scanned
// networks. The records come from the air: every length is checked against the buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "connection/connection_types.h"

// Signal quality 1-100 from the driver's RSSI.
uint16_t QualityFromRssi(int32_t rssi);
// Parses one item (its own Length bytes). False when the item carries no information elements.
[[nodiscard]] bool ParseBssidItem(const uint8_t* item, size_t size, TWLANNetwork& network);
// Parses the list; items with an empty or hidden SSID or without elements are left out.
std::vector<TWLANNetwork> ParseBssidList(const uint8_t* data, size_t size);
