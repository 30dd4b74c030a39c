/*
 * Passes frames through a ring of preallocated slots whose length field doubles as their state.
 * Writers take the slot at write_ and GetFilled frees the one at read_, so frames leave in the
 * order slots were taken. Put fills its slot under the lock, while GetFree only reserves one, and
 * GetFilled returns 0 at that slot until Commit completes it.
 */
#include "voice/frame_queue.h"

#include <cstring>

CAudioFrameQueue::CAudioFrameQueue(uint32_t slotCount, uint32_t slotSize)
    : count_(slotCount ? slotCount : 1), slotSize_(slotSize) {
    slots_.resize(count_);
    for (Slot& slot : slots_) slot = Slot{new uint8_t[slotSize_ ? slotSize_ : 1], kFree};
}

CAudioFrameQueue::~CAudioFrameQueue() {
    for (Slot& slot : slots_) delete[] slot.buffer;
}

int32_t CAudioFrameQueue::Put(const AudioBuffer& frame) {
    CScopedLock hold(lock_);
    Slot& slot = slots_[write_];
    if (slot.length != kFree) return 0;
    if (frame.length < 0 || uint32_t(frame.length) > slotSize_) return 0;
    if (frame.length > 0) {
        std::memcpy(slot.buffer, frame.data, size_t(frame.length));
        slot.length = frame.length;
    } else {
        // Zero already means free, so an empty frame needs its own mark to hold its place; Put
        // still returns 0 for it.
        slot.length = kEmpty;
    }
    write_ = (write_ + 1) % count_;
    return frame.length;
}

int32_t CAudioFrameQueue::GetFilled(AudioBuffer& buffer) {
    CScopedLock hold(lock_);
    // Each turn frees one empty slot, so even a ring full of them ends the loop.
    while (slots_[read_].length == kEmpty) {
        slots_[read_].length = kFree;
        read_ = (read_ + 1) % count_;
    }
    Slot& slot = slots_[read_];
    if (slot.length == kFree || slot.length == kReserved) return 0;
    if (buffer.length < slot.length) return 0;
    std::memcpy(buffer.data, slot.buffer, size_t(slot.length));
    // This overwrites the capacity, so the caller must set it again before reusing the buffer.
    buffer.length = slot.length;
    slot.length = kFree;
    read_ = (read_ + 1) % count_;
    return buffer.length;
}

uint8_t* CAudioFrameQueue::GetFree(int32_t* capacity) {
    CScopedLock hold(lock_);
    Slot& slot = slots_[write_];
    if (slot.length != kFree) return nullptr;
    slot.length = kReserved;
    write_ = (write_ + 1) % count_;
    if (capacity) *capacity = int32_t(slotSize_);
    return slot.buffer;
}

void CAudioFrameQueue::Commit(uint8_t* slotBuffer, int32_t length) {
    CScopedLock hold(lock_);
    for (Slot& slot : slots_) {
        // Only a slot still reserved is completed: a Clear in between has freed it.
        if (slot.buffer == slotBuffer && slot.length == kReserved) {
            // A length out of range becomes an empty frame, since a slot left reserved would hold
            // up the reader until Clear.
            slot.length = length > 0 && uint32_t(length) <= slotSize_ ? length : kEmpty;
            return;
        }
    }
}

void CAudioFrameQueue::Clear() {
    CScopedLock hold(lock_);
    read_ = write_ = 0;
    for (Slot& slot : slots_) slot.length = kFree;
}

AudioBuffer CAudioFrameQueue::AllocBuffer() const {
    return AudioBuffer{new uint8_t[slotSize_ ? slotSize_ : 1], int32_t(slotSize_)};
}

void CAudioFrameQueue::FreeBuffer(AudioBuffer& buffer) {
    delete[] buffer.data;
    buffer = AudioBuffer{};
}
