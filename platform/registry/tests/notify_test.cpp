/*
 * Exercises registry watches end to end: a watch is registered on a value or key, this process or
 * a spawned peer writes to the registry, and the callback's reports are awaited. What callbacks
 * record sits behind a mutex or in atomics, because the test reads it while reports may still
 * arrive. To show that a write was not reported, the fixture writes a second watched value,
 * Marker, and counts only once that report is in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <filesystem>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/tests/peer_process.h"
#include "testing/support/temp_root.h"
#include "testing/support/threads.h"

using namespace plat::reg;
using velmo::test::WaitUntil;

namespace {

constexpr const char16_t* kHardware = u"System\\State\\Hardware";

// Collects the changes a value watch reports.
struct Seen {
    std::mutex lock;
    std::vector<ValueChange> changes;
    void Add(const ValueChange& c) {
        std::lock_guard<std::mutex> hold(lock);
        changes.push_back(c);
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return changes.size();
    }
    ValueChange Last() {
        // back() needs a non-empty vector, so callers first wait until Count() has reached at
        // least one.
        std::lock_guard<std::mutex> hold(lock);
        return changes.back();
    }
};

// Every thread of this process but the calling one.
std::vector<int> OtherThreads() {
    std::vector<int> threads;
    // Linux lists one directory per thread here, named by the thread's id.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const int id = std::stoi(task.path().filename().string());
        if (id != velmo::test::CurrentThreadId()) threads.push_back(id);
    }
    return threads;
}

// Keeps the Hardware key open for writing during each test. The root is a member, so it exists
// before SetUp creates the key and outlives TearDown, which closes it.
class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, kHardware, &key_)); }
    void TearDown() override { CloseKey(key_); }
    void SetDword(const char16_t* name, uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        ASSERT_EQ(ERROR_SUCCESS, SetValue(key_, name, REG_DWORD, b, 4));
    }
    // A change that is not reported must stay unreported while a later, reported one arrives.
    void Settle(Seen& seen, size_t expected) {
        // The counter grows with each call, so an earlier Marker report cannot end this wait.
        // WatchMarker must have been called before, or the wait fails.
        SetDword(u"Marker", ++marker_);
        ASSERT_TRUE(WaitUntil([&] { return markerSeen_.load() == marker_; }));
        EXPECT_EQ(expected, seen.Count());
    }
    WatchId WatchMarker() {
        // The tests rely on mask 0 letting every new number through. The callback captures the
        // fixture, so the watch has to be closed before the test ends.
        return WatchValue(HKEY_LOCAL_MACHINE, kHardware, u"Marker", 0,
                          [this](const ValueChange& c) { markerSeen_ = c.dword; });
    }

    velmo::test::TempRoot root_;
    HKEY key_ = nullptr;
    uint32_t marker_ = 0;
    std::atomic<uint32_t> markerSeen_{0};
};

TEST_F(NotifyTest, ValueWatchReportsChangesWithinTheMask) {
    // The value exists before the watch starts, so the first step changes only bit 1 and not the
    // value's existence.
    SetDword(u"Bluetooth", 0);
    Seen seen;
    WatchId marker = WatchMarker();
    // Path and name are spelled in another case than the writes use. Mask 0x31 covers bits 0, 4
    // and 5: 0x13 and 0x213 both give 0x11 under it, so going from one to the other is not
    // reported.
    WatchId id = WatchValue(HKEY_LOCAL_MACHINE, u"\\SYSTEM\\state\\hardware", u"bluetooth", 0x31,
                            [&](const ValueChange& c) { seen.Add(c); });
    ASSERT_NE(0u, id);
    struct Step {
        uint32_t value;
        bool reported;
    } steps[] = {
        {0x2, false},    // outside the mask
        {0x3, true},     // bit 0 set
        {0x3, false},    // same value written again
        {0x13, true},    // bit 4
        {0x213, false},  // outside the mask
        {0x200, true},   // bits 0 and 4 clear
    };
    size_t expected = 0;
    for (const Step& s : steps) {
        SetDword(u"Bluetooth", s.value);
        if (s.reported) {
            ++expected;
            ASSERT_TRUE(WaitUntil([&] { return seen.Count() == expected; })) << s.value;
            EXPECT_TRUE(seen.Last().exists);
            EXPECT_EQ(s.value, seen.Last().dword);
        } else {
            Settle(seen, expected);
        }
    }
    // The last value, 0x200, is already 0 under the mask, so this report can only come from the
    // value ceasing to exist.
    ASSERT_EQ(ERROR_SUCCESS, DeleteValue(key_, u"Bluetooth"));
    ASSERT_TRUE(WaitUntil([&] { return seen.Count() == expected + 1; }));
    EXPECT_FALSE(seen.Last().exists);

    CloseWatch(id);
    // Sets every bit of the mask, which an open watch would report. The marker watch stays open
    // until Settle has used it.
    SetDword(u"Bluetooth", 0x31);
    Settle(seen, expected + 1);
    CloseWatch(marker);
}

TEST_F(NotifyTest, KeyWatchReportsAnyValueOfTheKey) {
    std::atomic<int> calls{0};
    // The key does not exist yet; a watch on it is still accepted, and creating the key counts as
    // a change.
    WatchId id = WatchKey(HKEY_LOCAL_MACHINE, u"System\\State\\Phone", [&] { ++calls; });
    ASSERT_NE(0u, id);
    HKEY phone = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"System\\State\\Phone", &phone));  // created
    ASSERT_TRUE(WaitUntil([&] { return calls >= 1; }));
    int before = calls;
    const uint8_t text[] = {'1', 0};
    ASSERT_EQ(ERROR_SUCCESS, SetValue(phone, u"Caller Number", REG_SZ, text, 2));
    ASSERT_TRUE(WaitUntil([&] { return calls > before; }));
    CloseWatch(id);
    CloseKey(phone);
}

// Another process's commit wakes the watch; between commits no thread of the watch wakes (no poll).
TEST_F(NotifyTest, ChangesByAnotherProcessAreReportedAndNothingPollsMeanwhile) {
    // Only the watch's own threads are watched: a sanitizer's runtime keeps a thread of its own
    // that wakes on a timer, and it is running once any thread has been started.
    std::thread([] {}).join();
    const std::vector<int> before = OtherThreads();
    Seen seen;
    WatchId id = WatchValue(HKEY_LOCAL_MACHINE, kHardware, u"Headset", 0, [&](const ValueChange& c) { seen.Add(c); });
    // The number written doubles as the expected count of reports: one after the first write, two
    // after the second.
    for (uint32_t value : {1u, 2u}) {
        ASSERT_EQ(0, registry_test::RunPeer({"set", "System\\State\\Hardware", "Headset", std::to_string(value)}));
        ASSERT_TRUE(WaitUntil([&] { return seen.Count() == value; }));
        EXPECT_EQ(value, seen.Last().dword);
        EXPECT_EQ(REG_DWORD, seen.Last().type);
        for (int thread : OtherThreads()) {
            if (std::find(before.begin(), before.end(), thread) != before.end()) continue;
            EXPECT_TRUE(velmo::test::StaysAsleep(thread, 500)) << thread;
        }
    }
    CloseWatch(id);
}

TEST_F(NotifyTest, CloseWatchFromItsOwnCallback) {
    std::atomic<int> calls{0};
    WatchId id = 0;
    // The callback takes id by reference because WatchValue has not returned it yet; the first
    // write comes after the assignment.
    id = WatchValue(HKEY_LOCAL_MACHINE, kHardware, u"Headset", 0, [&](const ValueChange&) {
        ++calls;
        CloseWatch(id);
    });
    WatchId marker = WatchMarker();
    SetDword(u"Headset", 1);
    ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
    SetDword(u"Headset", 0);
    // Belongs to no watch and stays empty. Settle serves here only to wait for Marker; the real
    // check is that calls is still 1.
    Seen none;
    Settle(none, 0);
    EXPECT_EQ(1, calls);
    CloseWatch(marker);
}

TEST(NotifySetup, OnlyHivesCanBeWatched) {
    velmo::test::TempRoot root;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CreateKey(HKEY_LOCAL_MACHINE, u"A", &key));
    // An ordinary open key is refused with id 0, even though the empty path would name that key
    // itself.
    EXPECT_EQ(0u, WatchKey(key, u"", [] {}));
    CloseKey(key);
}

}  // namespace
