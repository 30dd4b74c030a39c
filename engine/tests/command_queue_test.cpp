// The command queue and its worker: order, hand-offs from handlers, cancel-all and tear-down.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "addon_model/clone.h"
#include "engine/command_queue.h"
#include "engine/messaging_protocol.h"
#include "engine/tests/offline_params.h"
#include "engine/tests/recording_callback.h"
#include "testing/support/temp_root.h"

using velmo::test::WaitUntil;

namespace {

// Writes its number to a log when run; counts its destruction.
class LoggingCommand : public CCommand {
public:
    // The log and the counter belong to the test and must outlive the command. With a null counter
    // the destruction goes uncounted.
    LoggingCommand(std::vector<int>* log, int number, std::atomic<int>* destroyed = nullptr)
        : log_(log), number_(number), destroyed_(destroyed) {}
    ~LoggingCommand() override {
        // Counted in the destructor, so a command that is dropped counts like one that ran; only
        // the log tells the two apart.
        if (destroyed_) ++*destroyed_;
    }
    void Execute(ICommandHandler*) override { log_->push_back(number_); }

private:
    // A plain vector without a lock: tests read it once the worker has stopped, or when no command
    // has run.
    std::vector<int>* log_;
    int number_;
    std::atomic<int>* destroyed_;
};

// Holds the worker until released, so that commands pile up behind it.
class GateCommand : public CCommand {
public:
    explicit GateCommand(std::atomic<bool>* open, std::atomic<bool>* entered) : open_(open), entered_(entered) {}
    void Execute(ICommandHandler*) override {
        *entered_ = true;
        // The result is ignored: if the gate is not opened within the time limit, the worker goes
        // on, so a failed test does not hang here.
        WaitUntil([this] { return open_->load(); });
    }

private:
    std::atomic<bool>* open_;
    std::atomic<bool>* entered_;
};

// Runs a function on the worker.
class CallCommand : public CCommand {
public:
    explicit CallCommand(std::function<void()> fn) : fn_(std::move(fn)) {}
    void Execute(ICommandHandler*) override { fn_(); }

private:
    std::function<void()> fn_;
};

// An add-on tree that a command owns; LSan reports it when a dropped command leaks it.
std::vector<MediaChannelParameter*> SomeObjects() {
    // Three objects behind two list entries: the text object is reachable only through the icon,
    // so freeing the list has to go down the tree.
    auto* icon = new MediaChannelParameterIcon;
    icon->nested = new MediaChannelParameterText;
    return {icon, new MediaChannelParameterBinary};
}

}  // namespace

TEST(CommandQueue, TwoProducersEachRunOnceInOrder) {
    CCommandQueue queue;
    // A null handler will do, as LoggingCommand ignores the one it is given.
    ASSERT_TRUE(queue.Start(nullptr));
    constexpr int kPerProducer = 10000;
    std::vector<int> log;  // written by the worker only
    std::atomic<int> destroyed{0};
    auto produce = [&](int producer) {
        for (int i = 0; i < kPerProducer; ++i)
            queue.Push(new LoggingCommand(&log, producer * kPerProducer + i, &destroyed));
    };
    std::thread first(produce, 0);
    std::thread second(produce, 1);
    first.join();
    second.join();
    // Waiting on destructions instead of the log's size keeps this thread off the vector while the
    // worker may still be writing it.
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load() == 2 * kPerProducer; }, 20000));
    queue.Stop();
    ASSERT_EQ(log.size(), static_cast<size_t>(2 * kPerProducer));
    // The next number due from each producer. With 10000 each, 10002 belongs to producer 1 and
    // must meet next[1] == 10002. Together with the size check this proves that no number is
    // missing or repeated, however the two streams interleave.
    int next[2] = {0, kPerProducer};
    for (int number : log) {
        int producer = number / kPerProducer;
        ASSERT_EQ(number, next[producer]) << "out of order or repeated";
        ++next[producer];
    }
}

TEST(CommandQueue, CommandPushedByHandlerRunsAfterThoseWaiting) {
    CCommandQueue queue;
    std::vector<int> log;
    std::atomic<int> destroyed{0};
    // Queued before the worker starts, so all of them wait when the first one runs.
    queue.Push(new CallCommand([&] {
        log.push_back(0);
        // Pushed from the worker itself while 1 and 2 wait, so it has to queue up behind them and
        // must not block on the command that is running.
        queue.Push(new LoggingCommand(&log, 3, &destroyed));
    }));
    queue.Push(new LoggingCommand(&log, 1, &destroyed));
    queue.Push(new LoggingCommand(&log, 2, &destroyed));
    ASSERT_TRUE(queue.Start(nullptr));
    // Three, not four: the CallCommand has no counter. Number 3 is last in the queue, so its
    // destruction means the others are done.
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load() == 3; }));
    queue.Stop();
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3}));
}

TEST(CommandQueue, CancelAllDropsQueuedCommandsUnrun) {
    engine_test::RecordingCallback callback;
    CMessagingProtocol protocol(&callback);
    ASSERT_EQ(protocol.Initialize(engine_test::OfflineParams()), 0);
    std::atomic<bool> open{false}, entered{false};
    std::vector<int> log;
    std::atomic<int> destroyed{0};
    protocol.Push(new GateCommand(&open, &entered));
    // Only once the gate is running is it certain that everything pushed next piles up behind it,
    // the cancel first.
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    protocol.Push(new CCancelAllCommand);
    protocol.Push(new LoggingCommand(&log, 1, &destroyed));  // waiting when the cancel runs
    // The command takes over these objects, so the test does not delete them, whether the command
    // runs or is dropped.
    std::vector<MediaChannelParameter*> objects = SomeObjects();
    protocol.Push(new CSendMediaChannelCommand(5, objects));
    protocol.Push(new LoggingCommand(&log, 2, &destroyed));
    open = true;
    ASSERT_TRUE(WaitUntil([&] { return callback.Count() == 1; }));
    EXPECT_EQ(callback.Calls(), std::vector<std::string>{"CancelAllCompleted"});
    // Checked without waiting: the dropped commands must be gone before the callback is told of
    // the completion.
    EXPECT_EQ(destroyed.load(), 2);
    protocol.Push(new LoggingCommand(&log, 3, &destroyed));  // after the cancel: runs
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load() == 3; }));
    protocol.Shutdown();
    EXPECT_EQ(log, std::vector<int>{3});
}

TEST(CommandQueue, StoppedOrDeletedEngineFreesQueuedCommandsUnrun) {
    std::vector<int> log;
    // Outside both scopes because the protocol's destructor frees queued commands, and their
    // destructors still increment this counter.
    std::atomic<int> destroyed{0};
    {
        // Stopped while a command runs: what waits behind it never runs.
        engine_test::RecordingCallback callback;
        CMessagingProtocol protocol(&callback);
        ASSERT_EQ(protocol.Initialize(engine_test::OfflineParams()), 0);
        std::atomic<bool> open{false}, entered{false};
        protocol.Push(new GateCommand(&open, &entered));
        ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
        protocol.Push(new LoggingCommand(&log, 1, &destroyed));
        // On a thread of its own, since stopping waits for the running gate and only this thread
        // opens it.
        std::thread stopper([&] { protocol.Shutdown(); });
        // The gate may open only after the stop is visible; otherwise the worker could finish the
        // gate and take command 1 first.
        ASSERT_TRUE(WaitUntil([&] { return protocol.GetQueue().IsStopping(); }));
        open = true;
        stopper.join();
        // Shutdown leaves the waiting command in the queue; freeing it is left to the destructor.
        EXPECT_EQ(protocol.GetQueue().GetCount(), 1u);
        std::vector<MediaChannelParameter*> objects = SomeObjects();
        // A push after the shutdown is still accepted and owned by the queue. This command has no
        // counter, so a leak of it or its objects shows only under LSan.
        protocol.Push(new CSendClientNotificationCommand(1, 2, objects));
    }  // deleted with two commands queued
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(destroyed.load(), 1);
    {
        // Never started.
        engine_test::RecordingCallback callback;
        // Without Initialize no worker exists, so the destructor alone has to free what was
        // pushed.
        CMessagingProtocol protocol(&callback);
        protocol.Push(new LoggingCommand(&log, 2, &destroyed));
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(destroyed.load(), 2);
}
