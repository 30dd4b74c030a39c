// The audio frame queue: order, reservation, refusal and two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "voice/frame_queue.h"

namespace {

int32_t PutByte(CAudioFrameQueue& q, uint8_t value, int32_t length) {
    std::vector<uint8_t> data(size_t(length > 0 ? length : 1), value);
    return q.Put(AudioBuffer{data.data(), length});
}

// The first byte of the next frame, -1 when none is taken.
int Take(CAudioFrameQueue& q, int32_t capacity = 16) {
    std::vector<uint8_t> data(static_cast<size_t>(capacity));
    AudioBuffer b{data.data(), capacity};
    return q.GetFilled(b) > 0 ? data[0] : -1;
}

}  // namespace

TEST(FrameQueue, FillsRefusesAndKeepsOrder) {
    CAudioFrameQueue q(4, 16);
    // Full ring: the fifth put is refused and overwrites nothing.
    for (uint8_t i = 1; i <= 4; ++i) EXPECT_EQ(PutByte(q, i, 8), 8);
    EXPECT_EQ(PutByte(q, 9, 8), 0);
    EXPECT_EQ(Take(q, 7), -1) << "a reader too small gets nothing";
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(Take(q), i);
    EXPECT_EQ(Take(q), -1);
    EXPECT_EQ(PutByte(q, 1, 17), 0) << "longer than a slot";

    // An empty frame is skipped and its slot freed; a reserved head holds back later frames.
    EXPECT_EQ(PutByte(q, 0, 0), 0);
    int32_t capacity = 0;
    uint8_t* slot = q.GetFree(&capacity);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(capacity, 16);
    EXPECT_EQ(PutByte(q, 7, 4), 4);
    EXPECT_EQ(Take(q), -1);
    slot[0] = 5;
    q.Commit(slot, 4);
    EXPECT_EQ(Take(q), 5);
    EXPECT_EQ(Take(q), 7);

    // A committed empty frame is skipped; Clear drops everything and starts at slot 0 again.
    slot = q.GetFree(&capacity);
    q.Commit(slot, 0);
    EXPECT_EQ(PutByte(q, 3, 4), 4);
    EXPECT_EQ(Take(q), 3);
    EXPECT_EQ(PutByte(q, 8, 4), 4);
    q.Clear();
    EXPECT_EQ(Take(q), -1);
    for (uint8_t i = 1; i <= 4; ++i) EXPECT_EQ(PutByte(q, i, 8), 8) << "the whole ring is free after Clear";
}

TEST(FrameQueue, TwoThreadsNeitherLoseOrderNorDuplicate) {
    CAudioFrameQueue q(20, 8);
    // Each side yields when the queue is full or empty, so on a loaded machine the other side does
    // not wait a whole time slice per frame.
    constexpr uint32_t kFrames = 20000;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (uint32_t i = 0; i < kFrames;) {
            int32_t capacity = 0;
            if (i % 2) {
                uint8_t* slot = q.GetFree(&capacity);
                if (!slot) {
                    std::this_thread::yield();
                    continue;
                }
                std::memcpy(slot, &i, 4);
                q.Commit(slot, 4);
                ++i;
            } else if (q.Put(AudioBuffer{reinterpret_cast<uint8_t*>(&i), 4}) == 4) {
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
        written = true;
    });
    std::vector<uint32_t> received;
    uint8_t data[8];
    for (;;) {
        const bool done = written.load();  // read before the queue, so nothing written is missed
        AudioBuffer b{data, 8};
        if (q.GetFilled(b) == 4) {
            uint32_t got;
            std::memcpy(&got, data, 4);
            received.push_back(got);
        } else if (done) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    writer.join();
    ASSERT_EQ(received.size(), kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(received[i], i) << "at " << i;
}
