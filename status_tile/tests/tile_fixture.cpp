/*
 * Plays the client's side for the tile's tests: registry values, the instance mutex and a findable
 * window are set up here, and the tile's code reads them as it would a live client's. Mutex and
 * window are separate handles, so a test can hold a client that has started but shows no window
 * yet. The launcher and sleep hooks call back into the fixture, so the destructor takes out those
 * that were set.
 */
#include "status_tile/tests/tile_fixture.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "platform/base/clock.h"
#include "platform/fs/device_path.h"
#include "platform/registry/registry.h"

namespace reg = plat::reg;

namespace {

// Without a value the entry is deleted, which lets a test show the tile a missing value; the key
// itself is created in either case.
void WriteDword(WStringView keyPath, WStringView name, std::optional<uint32_t> value) {
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::ERROR_SUCCESS, reg::CreateKey(reg::HKEY_LOCAL_MACHINE, keyPath, &key));
    if (value) {
        const uint32_t v = *value;
        EXPECT_EQ(reg::ERROR_SUCCESS,
                  reg::SetValue(key, name, reg::REG_DWORD, reinterpret_cast<const uint8_t*>(&v), 4));
    } else {
        (void)reg::DeleteValue(key, name);  // absent already is as good
    }
    reg::CloseKey(key);
}

}  // namespace

TileFixture::TileFixture() = default;

TileFixture::~TileFixture() {
    // The hooks hold this fixture's address, so they must go before its members do.
    if (hookedStarts_) plat::shell::SetLauncherHook({});
    if (hookedPauses_) plat::shell::SetSleepHook({});
    window_.reset();
    client_.reset();
}

void TileFixture::Publish(int state, int missedCalls, int missedChats) {
    SetPublished(u"ApplicationState", uint32_t(state));
    SetPublished(u"ApplicationMissedCalls", uint32_t(missedCalls));
    SetPublished(u"ApplicationMissedChats", uint32_t(missedChats));
}

void TileFixture::SetPublished(WStringView name, std::optional<uint32_t> value) {
    WriteDword(u"\\SOFTWARE\\Velmo\\StatusTileData", name, value);
}

void TileFixture::SetSetting(WStringView name, std::optional<uint32_t> value) {
    WriteDword(u"\\SOFTWARE\\Velmo", name, value);
}

void TileFixture::SetPath(const std::string& path) {
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::ERROR_SUCCESS, reg::CreateKey(reg::HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo", &key));
    // Each char becomes one unit, which is right for ASCII paths only. The size below counts the
    // closing zero: a 5-character path is stored as 12 bytes.
    WString text(path.begin(), path.end());
    EXPECT_EQ(reg::ERROR_SUCCESS,
              reg::SetValue(key, u"Path", reg::REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                            uint32_t((text.size() + 1) * sizeof(WChar))));
    reg::CloseKey(key);
}

void TileFixture::RunClient(bool withWindow) {
    uint32_t error = 0;
    client_ = plat::shell::NamedMutex::Create(u"velmo™", &error);
    ASSERT_NE(client_, nullptr);
    // An error of 0 means nobody held the name before; a second call without StopClient in between
    // stops here.
    ASSERT_EQ(0u, error);
    if (withWindow) ShowClientWindow();
}

void TileFixture::StopClient() {
    window_.reset();
    client_.reset();
}

void TileFixture::ShowClientWindow() {
    auto count = activations_;
    window_ = plat::shell::WindowBeacon::Start(u"velmo™", [count] { ++*count; });
    ASSERT_NE(window_, nullptr);
}

int TileFixture::Activations() const { return activations_->load(); }

void TileFixture::RecordStarts() {
    hookedStarts_ = true;
    plat::shell::SetLauncherHook([this](const std::vector<std::string>& argv) {
        started_.push_back(argv);
        return true;
    });
}

void TileFixture::RecordPauses() {
    hookedPauses_ = true;
    plat::shell::SetSleepHook([this](uint32_t ms) {
        // Recording and moving the clock come first, so onPause_ sees a count that includes this
        // pause.
        pauses_.push_back(ms);
        plat::AdvanceClock(ms);
        if (onPause_) onPause_();
    });
}

std::string InstallProgram(const std::string& builtPath, const std::string& name) {
    const std::string target = plat::fs::DeviceRoot() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    // A new file takes the name, so a copy already loaded keeps its own file.
    const std::string fresh = target + ".new";
    std::filesystem::copy_file(builtPath, fresh, std::filesystem::copy_options::overwrite_existing);
    // The mode is set under the temporary name, so the target name never shows a copy that cannot
    // be executed.
    chmod(fresh.c_str(), 0755);
    std::filesystem::rename(fresh, target);
    return target;
}
