#include "app/gsm_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "app/common_storage.h"
#include "app/history_manager.h"
#include "app/tests/device_tool.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "platform/device/phone.h"
#include "platform/device/profile.h"
#include "testing/support/temp_root.h"

namespace {

namespace dev = plat::device;

// The engine and the module around the manager; every event goes into one log, in order.
class FakeModule : public IGSMManagerCallBack, public ICellularHost {
public:
    explicit FakeModule(CCommonStorage& storage) : storage_(storage) {}

    void OnCellularCallState(const CallInfo& call) override {
        Log("state " + std::to_string(call.state) + " " + WideToUtf8(call.peer));
        CellularCallContext context;
        context.storage = &storage_;
        context.online = online;
        context.addHistoryItem = [this] { Log("history item"); };
        context.changeStatus = [this](int status) { Log("status " + std::to_string(status)); };
        context.hangup = [this] {
            Log("hangup");
            engineCall = false;
        };
        context.hasActiveEngineCall = [this] { return engineCall.load(); };
        ApplyCellularCallState(call, context);
    }
    void SetSpeakerphone(bool on) override { Log(on ? "speaker on" : "speaker off"); }
    bool HasActiveCall() override { return engineCall; }
    bool EnsureBluetoothState() override { return true; }
    void EndWait() override {}

    void Log(const std::string& line) {
        std::lock_guard<std::mutex> guard(lock_);
        log_.push_back(line);
        changed_.notify_all();
    }
    // Waits (bounded) until the log holds line; returns the log.
    std::vector<std::string> WaitFor(const std::string& line) {
        std::unique_lock<std::mutex> guard(lock_);
        const bool seen = changed_.wait_for(guard, std::chrono::seconds(10),
                                            [&] { return std::find(log_.begin(), log_.end(), line) != log_.end(); });
        std::string all;
        for (const auto& l : log_) all += l + "; ";
        EXPECT_TRUE(seen) << "waiting for \"" << line << "\", seen: " << all;
        return log_;
    }

    std::atomic<bool> engineCall{false};
    bool online = true;

private:
    CCommonStorage& storage_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> log_;
};

class CellularTest : public ::testing::Test {
protected:
    void SetUp() override {
        history.reset(new CHistoryManager);
        storage.SetHistoryStore(history.get());
        ASSERT_TRUE(manager.Start());
    }
    void TearDown() override { manager.Stop(); }

    // Writes the phone's state directly, as the phone does for a waiting second call.
    static void WritePhone(uint32_t status, const WString& incomingNumber) {
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, dev::kPhoneStateKey));
        EXPECT_TRUE(key.SetString(u"Incoming Caller Number", incomingNumber));
        EXPECT_TRUE(key.SetDWORD(u"Status", status));
    }

    velmo::test::TempRoot root;
    std::unique_ptr<CHistoryManager> history;
    CCommonStorage storage;
    FakeModule module{storage};
    CGSMSysDialogManager manager{&module, &module};
};

// A cellular call rings during an internet call, is taken, and ends (driven from another program):
// the internet call is hung up when the cellular one talks, the status follows, the loudspeaker
// switch is undone, and the history gains the cellular call in memory only; the phone's call log
// then holds the same call.
TEST_F(CellularTest, IncomingCallDuringInternetCallRoutesStatusAndHistory) {
    module.engineCall = true;
    ASSERT_EQ(device_test::RunDeviceTool({"call", "incoming", "+4917012345", "Bob"}), 0);
    module.WaitFor("speaker on");
    EXPECT_TRUE(manager.IsCallActive());
    ASSERT_EQ(device_test::RunDeviceTool({"call", "answer"}), 0);
    module.WaitFor("hangup");
    ASSERT_EQ(device_test::RunDeviceTool({"call", "hangup"}), 0);
    const auto log = module.WaitFor("speaker off");
    EXPECT_EQ(log, (std::vector<std::string>{"state 0 +4917012345", "speaker on", "state 2 +4917012345", "status 2",
                                             "hangup", "state 3 ", "history item", "status 0", "speaker off"}));
    EXPECT_FALSE(manager.IsCallActive());

    ASSERT_EQ(storage.GetHistoryCount(), 1);
    const HistoryRecord* call = storage.GetHistoryRecord(0);
    EXPECT_EQ(call->serviceKind, 9);
    EXPECT_EQ(call->peer, u"+4917012345");
    EXPECT_EQ(call->direction, HISTORY_ANSWERED);
    std::vector<HistoryRecord*> stored;
    history->Load(stored);
    EXPECT_TRUE(stored.empty());  // cellular calls are never stored

    std::vector<HistoryRecord*> imported;
    ASSERT_TRUE(manager.ImportCallLog(imported));
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0]->peer, u"+4917012345");
    EXPECT_EQ(imported[0]->direction, HISTORY_ANSWERED);
    EXPECT_EQ(imported[0]->serviceKind, 9);
    for (auto* record : imported) delete record;
}

// Outgoing cellular calls switch the loudspeaker on only during an internet call, and back off
// at the end; a signed-out module changes no status. A hidden caller is never reported.
TEST_F(CellularTest, OutgoingCallsAndHiddenCallers) {
    ASSERT_TRUE(dev::ModemIncomingCall(u"", u""));  // hidden caller
    ASSERT_TRUE(dev::ModemHangUp());
    module.online = false;
    ASSERT_FALSE(manager.MakeCall(u"+4930111"));  // the phone's dialler reports through the status
    module.WaitFor("state 1 +4930111");
    ASSERT_TRUE(dev::ModemRemoteAnswer());
    module.WaitFor("state 2 +4930111");
    ASSERT_TRUE(dev::ModemHangUp());
    module.WaitFor("state 3 ");
    module.engineCall = true;
    ASSERT_TRUE(dev::ModemDial(u"", u"Alice"));
    module.WaitFor("speaker on");
    ASSERT_TRUE(dev::ModemHangUp());
    const auto log = module.WaitFor("speaker off");
    EXPECT_EQ(log,
              (std::vector<std::string>{"state 1 +4930111", "state 2 +4930111", "state 3 ", "history item",
                                        "state 1 Alice", "speaker on", "state 3 ", "history item", "speaker off"}));
}

// A second call that rings while one is talking does not replace the call in progress.
TEST_F(CellularTest, WaitingCallKeepsTheCallInProgress) {
    module.online = false;
    ASSERT_TRUE(dev::ModemIncomingCall(u"+111", u""));
    ASSERT_TRUE(dev::ModemAnswer());
    module.WaitFor("state 2 +111");
    // The phone's status as it changes for a waiting call, given straight to the manager.
    WritePhone(dev::kPhoneStatusIncoming | dev::kPhoneStatusTalking, u"+222");
    manager.OnStatusChanged(dev::kPhoneStatusIncoming | dev::kPhoneStatusTalking);
    manager.OnStatusChanged(dev::kPhoneStatusTalking);
    ASSERT_TRUE(dev::ModemHangUp());
    // The end's last step: the history and the loudspeaker follow the ended state.
    const auto log = module.WaitFor("speaker off");
    EXPECT_EQ(log, (std::vector<std::string>{"state 0 +111", "speaker on", "state 2 +111", "state 3 ", "history item",
                                             "speaker off"}));
    ASSERT_EQ(storage.GetHistoryCount(), 1);
    EXPECT_EQ(storage.GetHistoryRecord(0)->peer, u"+111");
    EXPECT_EQ(storage.GetHistoryRecord(0)->direction, HISTORY_ANSWERED);
}

TEST_F(CellularTest, ImportedCallLogEntries) {
    setenv("TZ", "CET-1", 1);
    tzset();
    const uint64_t start = dev::FileTimeFromUnix(1236085509);  // 2009-03-03 13:05:09 UTC
    struct Case {
        uint32_t iom;
        uint64_t length;  // 100 ns
        bool readable;
        int32_t direction;
        int32_t duration;
    };
    const Case cases[] = {
        {0, 0, true, HISTORY_MISSED, 0},        {1, 650000000, true, HISTORY_ANSWERED, 65},
        {2, 9000000, true, HISTORY_DIALLED, 0}, {1, 100, false, 0, 0},
        {5, 0, true, HISTORY_DIALLED, 0},
    };
    for (const auto& c : cases) {
        dev::CallLogEntry entry{c.iom, start, start + c.length, u"+49" + IntToWString(static_cast<int32_t>(c.iom))};
        ASSERT_TRUE(dev::ModemAddCallLogEntry(entry, c.readable));
    }
    // A clock set back during the call.
    ASSERT_TRUE(dev::ModemAddCallLogEntry({1, start, start - 10000000, u"+49"}));

    std::vector<HistoryRecord*> records;
    ASSERT_TRUE(manager.ImportCallLog(records));
    ASSERT_EQ(records.size(), 5u);  // the unreadable entry is skipped; newest first
    EXPECT_EQ(records[0]->duration, 0);
    const Case* readable[] = {&cases[4], &cases[2], &cases[1], &cases[0]};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i + 1]->direction, readable[i]->direction) << i;
        EXPECT_EQ(records[i + 1]->duration, readable[i]->duration) << i;
    }
    EXPECT_EQ(records[1]->start.hour, 14);  // local time
    EXPECT_EQ(records[1]->start.minute, 5);
    EXPECT_EQ(records[1]->start.day, 3);
    for (auto* record : records) delete record;
    unsetenv("TZ");
    tzset();

    ASSERT_TRUE(dev::SetProfileValue("phone_api", "0"));
    EXPECT_FALSE(manager.ImportCallLog(records));
}

TEST_F(CellularTest, DropGoesToTheVoiceLine) {
    ASSERT_TRUE(dev::SetProfileValue("line_devices", "0x10004:1,0x10004:4"));
    dev::ClearLineLog();
    EXPECT_FALSE(manager.DropCalls());  // no call
    EXPECT_EQ(dev::LineLog(), (std::vector<std::string>{"open 1", "close 1"}));
    dev::ClearLineLog();
    ASSERT_TRUE(dev::ModemIncomingCall(u"+333", u""));
    // The manager has seen the call ring, so it sees it end too (a call that came and went between
    // two reads of the phone's state would leave no trace).
    module.WaitFor("state 0 +333");
    EXPECT_TRUE(manager.DropCalls());
    EXPECT_EQ(dev::LineLog(), (std::vector<std::string>{"open 1", "drop 1", "close 1"}));
    module.WaitFor("state 3 ");
}

}  // namespace
