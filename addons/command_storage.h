#pragma once
// One add-on's command register: numbers every command that arrives for the add-on, wherever it
// sits in the object tree, and runs at once the commands marked to run on arrival.
#include <cstdint>
#include <memory>
#include <vector>

#include "addon_model/channel_records.h"
#include "foundation/sync.h"

class IActionExecutor;

// Command kind bit: run as soon as registered.
inline constexpr uint8_t kCommandRunsOnArrival = 0x02;

class CCommandStorage {
public:
    CCommandStorage(uint16_t channelId, IActionExecutor* executor);
    virtual ~CCommandStorage();
    CCommandStorage(const CCommandStorage&) = delete;
    CCommandStorage& operator=(const CCommandStorage&) = delete;

    virtual void RegisterContent(MediaChannelDataInfo& content);
    virtual void RegisterMessage(MediaChannelMessageInfo& message);
    virtual void RegisterClientCommand(MediaChannelClientCommandExecution& execution);
    // Runs, outside the store lock, the registered commands marked to run on arrival, once each.
    virtual void RunPending();

    void RegisterCommands(MediaChannelCommandList& commands);
    void RegisterControl(MediaChannelControl* control);

    uint16_t GetChannelId() const { return channelId_; }

private:
    uint16_t channelId_;
    CCriticalSection lock_;  // re-entrant: registering a command may register nested controls
    // Only commands that run on arrival are kept until RunPending: nothing else ever reads them.
    std::vector<std::unique_ptr<MediaChannelCommand>> pending_;
    uint32_t counter_ = 0;
    IActionExecutor* executor_;
};
