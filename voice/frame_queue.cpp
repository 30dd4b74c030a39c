#include "voice/frame_queue.h"

#include <cstring>

CAudioFrameQueue::CAudioFrameQueue(uint32_t slotCount, uint32_t slotSize)
    : m_count(slotCount ? slotCount : 1), m_slotSize(slotSize) {
    m_slots.resize(m_count);
    for (Slot& slot : m_slots) slot = Slot{new uint8_t[m_slotSize ? m_slotSize : 1], kFree};
}

CAudioFrameQueue::~CAudioFrameQueue() {
    for (Slot& slot : m_slots) delete[] slot.buffer;
}

int32_t CAudioFrameQueue::Put(const AudioBuffer& frame) {
    CScopedLock hold(m_lock);
    Slot& slot = m_slots[m_write];
    if (slot.length != kFree) return 0;
    if (frame.length < 0 || uint32_t(frame.length) > m_slotSize) return 0;
    if (frame.length > 0) {
        std::memcpy(slot.buffer, frame.data, size_t(frame.length));
        slot.length = frame.length;
    } else {
        slot.length = kEmpty;
    }
    m_write = (m_write + 1) % m_count;
    return frame.length;
}

int32_t CAudioFrameQueue::GetFilled(AudioBuffer& buffer) {
    CScopedLock hold(m_lock);
    while (m_slots[m_read].length == kEmpty) {
        m_slots[m_read].length = kFree;
        m_read = (m_read + 1) % m_count;
    }
    Slot& slot = m_slots[m_read];
    if (slot.length == kFree || slot.length == kReserved) return 0;
    if (buffer.length < slot.length) return 0;
    std::memcpy(buffer.data, slot.buffer, size_t(slot.length));
    buffer.length = slot.length;
    slot.length = kFree;
    m_read = (m_read + 1) % m_count;
    return buffer.length;
}

uint8_t* CAudioFrameQueue::GetFree(int32_t* capacity) {
    CScopedLock hold(m_lock);
    Slot& slot = m_slots[m_write];
    if (slot.length != kFree) return nullptr;
    slot.length = kReserved;
    m_write = (m_write + 1) % m_count;
    if (capacity) *capacity = int32_t(m_slotSize);
    return slot.buffer;
}

void CAudioFrameQueue::Commit(uint8_t* slotBuffer, int32_t length) {
    CScopedLock hold(m_lock);
    for (Slot& slot : m_slots) {
        // Only a slot still reserved is completed: a Clear in between has freed it.
        if (slot.buffer == slotBuffer && slot.length == kReserved) {
            slot.length = length > 0 && uint32_t(length) <= m_slotSize ? length : kEmpty;
            return;
        }
    }
}

void CAudioFrameQueue::Clear() {
    CScopedLock hold(m_lock);
    m_read = m_write = 0;
    for (Slot& slot : m_slots) slot.length = kFree;
}

AudioBuffer CAudioFrameQueue::AllocBuffer() const {
    return AudioBuffer{new uint8_t[m_slotSize ? m_slotSize : 1], int32_t(m_slotSize)};
}

void CAudioFrameQueue::FreeBuffer(AudioBuffer& buffer) {
    delete[] buffer.data;
    buffer = AudioBuffer{};
}
