#pragma once
// A fixed ring of audio buffers through which the audio threads hand sound to each other without
// allocating. Every operation holds the queue's lock; a reserved slot is filled outside it by the
// thread that reserved it, and readers stop at it, so frames leave in the order their slots were
// taken.
#include <cstdint>
#include <vector>

#include "foundation/sync.h"

struct AudioBuffer {
    uint8_t* data = nullptr;
    int32_t length = 0;  // on input to GetFilled: the caller's capacity
};

class CAudioFrameQueue {
public:
    // Slot lengths: 0 free, -1 reserved, -2 empty frame, > 0 filled.
    static constexpr int32_t kFree = 0;
    static constexpr int32_t kReserved = -1;
    static constexpr int32_t kEmpty = -2;

    CAudioFrameQueue(uint32_t slotCount, uint32_t slotSize);
    ~CAudioFrameQueue();
    CAudioFrameQueue(const CAudioFrameQueue&) = delete;
    CAudioFrameQueue& operator=(const CAudioFrameQueue&) = delete;

    // Copies a frame into the next slot; 0 when the queue is full or the frame too long.
    int32_t Put(const AudioBuffer& frame);
    // Takes the oldest filled frame into buffer (its length is the capacity on entry); 0 when
    // there is none or it does not fit (it then stays).
    int32_t GetFilled(AudioBuffer& buffer);
    // Reserves the next slot for filling in place; null when the queue is full.
    uint8_t* GetFree(int32_t* capacity);
    // Completes a reserved slot; length 0 makes it an empty frame.
    void Commit(uint8_t* slot, int32_t length);
    void Clear();
    AudioBuffer AllocBuffer() const;
    static void FreeBuffer(AudioBuffer& buffer);

    uint32_t SlotSize() const { return slotSize_; }

private:
    struct Slot {
        uint8_t* buffer;
        int32_t length;
    };

    CCriticalSection lock_;
    uint32_t count_;
    uint32_t slotSize_;
    uint32_t read_ = 0;
    uint32_t write_ = 0;
    std::vector<Slot> slots_;
};
