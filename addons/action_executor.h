#pragma once
// How add-on actions are run: from server commands, controls, menus and scripts.
#include <cstdint>

#include "addon_model/commands.h"

class CMediaChannelViewManager;
class CMCDownloader;

class IActionExecutor {
public:
    virtual ~IActionExecutor() = default;
    // Runs a copy of each action in order, so actions may change what is being run.
    virtual void ExecuteActions(uint32_t channelId, const MediaChannelActionList& actions) = 0;
    // Runs one action; the caller keeps it.
    virtual void Execute(uint32_t channelId, const MediaChannelAction& action) = 0;
    virtual CMediaChannelViewManager* GetViewManager() = 0;
    virtual CMCDownloader* GetDownloader() = 0;
    virtual void SetScreenChangeActions(uint32_t channelId, const MediaChannelActionList& actions) = 0;
    virtual void RemoveScreenChangeActions(uint32_t channelId) = 0;
};
