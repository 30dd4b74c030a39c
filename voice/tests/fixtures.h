/*
 * Callbacks from the audio code are turned into plain data under a mutex, so a test can compare
 * them even when they arrive on another thread. The scope object replaces process-wide state, the
 * sound card and the vendor simulation, so it must be created before the device or driver under
 * test and outlive it. Tests then drive the card through the scope and read back what the
 * listeners collected.
 */
#pragma once
// Shared test doubles: a route listener, recording audio notifications, and a scope that gives a
// test its own device root, the manual clock, a virtual sound card and fresh simulated drivers.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio_device.h"
#include "platform/audio/vendor.h"
#include "platform/audio/virtual_card.h"
#include "testing/support/temp_root.h"
#include "voice/audio_interfaces.h"

namespace voice_test {

struct RouteListener : IAudioDeviceCallback {
    void OnOutputDeviceChanged(TOutputDevice current, TOutputDevice alternative) override {
        std::lock_guard<std::mutex> hold(lock);
        seen.emplace_back(int(current), int(alternative));
    }
    // Empties the list as it returns it, so a call made after setup discards the setup's reports
    // and the next one returns only what the tested step caused, such as {8, 1}.
    std::vector<std::pair<int, int>> Take() {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(seen, {});
    }
    std::mutex lock;
    std::vector<std::pair<int, int>> seen;
};

struct RecordingNotifications : IAudioRecorderNotification, IAudioPlayerNotification {
    void OnRecorderStarted(int r) override { Add("recorder started " + std::to_string(r)); }
    void OnRecorderStopped(int r) override { Add("recorder stopped " + std::to_string(r)); }
    void OnRecordedData(int, uint8_t* data, int length) override {
        std::lock_guard<std::mutex> hold(lock);
        // A null buffer counts as a failure and adds no packet, but onData still runs for it.
        if (data) {
            packets.emplace_back(data, data + length);
        } else {
            ++failures;
        }
        // Runs with the lock held: the hook must not call Add or PacketCount, which take the same
        // non-recursive mutex.
        if (onData) onData();
    }
    void OnPlayerStarted(int r) override { Add("player started " + std::to_string(r)); }
    void OnPlayerStopped(int r) override { Add("player stopped " + std::to_string(r)); }
    void OnFramePlayed(int) override {
        std::lock_guard<std::mutex> hold(lock);
        ++played;
    }
    void Add(std::string event) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(std::move(event));
    }
    size_t PacketCount() {
        std::lock_guard<std::mutex> hold(lock);
        return packets.size();
    }
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<std::vector<uint8_t>> packets;
    int failures = 0;
    int played = 0;
    std::function<void()> onData;
};

// Own device root, manual clock, a virtual card (returned) and a fresh vendor simulation.
class AudioScope {
public:
    explicit AudioScope(plat::audio::VirtualCardConfig config = {})
        : card(std::make_shared<plat::audio::VirtualSoundCard>(std::move(config))) {
        plat::audio::sim::Reset();
        plat::audio::UseVirtualSoundCard(card);
    }
    ~AudioScope() {
        plat::audio::SetSoundCardFactory(nullptr);
        plat::audio::sim::Reset();
    }
    // Declaration order matters: root and clock exist before the card is built and are destroyed
    // after this reference to it is released.
    velmo::test::TempRoot root;
    velmo::test::ManualClockScope clock;
    std::shared_ptr<plat::audio::VirtualSoundCard> card;
};

}  // namespace voice_test
