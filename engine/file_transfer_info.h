#pragma once
// A file transfer as the engine and the main program share it.
#include <cstdint>

#include "platform/base/types.h"

struct FileTransferInfo {
    WString fileName;          // shown and sent in the offer
    WString path;              // file to read (outgoing) or to write (incoming)
    uintptr_t engineSlot = 0;  // the engine's open file while an outgoing transfer starts; 0 from the main program
    uint32_t fileSize = 0;
    int32_t kind = 0;  // the low byte travels in the offer
    WString peerId;
    uint8_t transferId = 0;  // assigned by the sender
    int32_t direction = 0;   // 0 incoming, 1 outgoing
};
