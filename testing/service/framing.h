#pragma once
// Where one client message ends in the session stream. The client's messages share no common
// header: each opcode has its own length rule.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmo::service {

inline constexpr size_t kIncomplete = 0;
inline constexpr size_t kUnknown = SIZE_MAX;

// Length of the message at the start of p (kIncomplete when more bytes are needed, kUnknown for an
// opcode the service does not speak).
size_t ClientMessageLength(const uint8_t* p, size_t available);

// Length of the hello header at the start of the stream (kIncomplete until its final 0x15).
size_t HelloLength(const uint8_t* p, size_t available);

// The message's name for the record of what a client sent: "Q", "cD", "ZS" ...
std::string MessageName(const uint8_t* p);

}  // namespace velmo::service
