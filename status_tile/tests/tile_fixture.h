#pragma once
// A device for the tile's tests: its own root on the manual clock, the client's published values
// and settings, a client that runs or not, and every program start and pause recorded.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/shell/instance.h"
#include "platform/shell/process.h"
#include "platform/shell/sleep.h"
#include "testing/support/temp_root.h"

class TileFixture : public ::testing::Test {
protected:
    TileFixture();
    ~TileFixture() override;

    // The client's side of the contract.
    void Publish(int state, int missedCalls, int missedChats);
    void SetPublished(WStringView name, std::optional<uint32_t> value);
    void SetSetting(WStringView name, std::optional<uint32_t> value);
    void SetPath(const std::string& path);
    // The client runs while the returned handle lives (no window until ShowClientWindow).
    void RunClient(bool withWindow);
    void StopClient();
    void ShowClientWindow();
    int Activations() const;

    // Program starts go to started_ instead of running; pauses move the manual clock at once and
    // are recorded; onPause_ runs after each.
    void RecordStarts();
    void RecordPauses();

    velmo::test::TempRoot root_;
    velmo::test::ManualClockScope clock_;
    std::vector<std::vector<std::string>> started_;
    std::vector<uint32_t> pauses_;
    std::function<void()> onPause_;

private:
    std::unique_ptr<plat::shell::NamedMutex> client_;
    std::unique_ptr<plat::shell::WindowBeacon> window_;
    std::shared_ptr<std::atomic<int>> activations_ = std::make_shared<std::atomic<int>>(0);
    bool hookedStarts_ = false;
    bool hookedPauses_ = false;
};

// An executable copy of a built program in the device root (mode 0755), for "Path".
std::string InstallProgram(const std::string& builtPath, const std::string& name);
