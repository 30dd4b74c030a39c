// An add-on's command register.
#include "addons/command_storage.h"

#include "addons/action_codes.h"
#include "addons/action_executor.h"

CCommandStorage::CCommandStorage(uint16_t channelId, IActionExecutor* executor)
    : channelId_(channelId), executor_(executor) {}

CCommandStorage::~CCommandStorage() = default;

// Commands and controls recurse into each other: a create-control action leads to RegisterControl,
// which comes back here with that control's commands. Ids are written into the caller's own
// objects, nested ones right after the command whose action holds them.
void CCommandStorage::RegisterCommands(MediaChannelCommandList& commands) {
    CScopedLock lock(lock_);
    for (MediaChannelCommand* command : commands) {
        if (!command) continue;
        // counter_ has 32 bits but an id keeps only the low 16: the first command gets 1, the
        // 65536th gets 0 and the 65537th gets 1 again. Registering the same object twice gives it
        // a new id.
        command->id = static_cast<uint16_t>(++counter_);
        for (MediaChannelAction* action : command->actions) {
            if (!action || action->type != kActionCreateControl || action->parameters.empty()) continue;
            auto* parameter = action->parameters[0];
            if (parameter && parameter->type == kParameterControl)
                RegisterControl(static_cast<MediaChannelParameterControl*>(parameter)->control);
        }
        // The pending entry is a separate command object, made last, once the id is set and the
        // controls inside the actions are numbered.
        if (command->kind & kCommandRunsOnArrival) pending_.push_back(std::make_unique<MediaChannelCommand>(*command));
    }
}

void CCommandStorage::RegisterControl(MediaChannelControl* control) {
    if (!control) return;
    CScopedLock lock(lock_);
    switch (control->type) {
    case kControlText:
    case kControlText1: RegisterCommands(static_cast<MediaChannelControlText*>(control)->commands); break;
    case kControlBrowser: RegisterCommands(static_cast<MediaChannelControlBrowser*>(control)->commands); break;
    case kControlList:
        for (auto* item : static_cast<MediaChannelControlList*>(control)->items)
            if (item) RegisterCommands(item->commands);
        break;
    case kControlIconList:
        for (auto* item : static_cast<MediaChannelControlIconList*>(control)->items)
            if (item) RegisterCommands(item->commands);
        break;
    case kControlIconListEx:
        for (auto* item : static_cast<MediaChannelControlIconListEx*>(control)->items)
            if (item) RegisterCommands(item->commands);
        break;
    case kControlImage: RegisterCommands(static_cast<MediaChannelControlImage*>(control)->commands); break;
    case kControlProgressBar: RegisterCommands(static_cast<MediaChannelControlProgressBar*>(control)->commands); break;
    case kControlDialog: RegisterCommands(static_cast<MediaChannelControlDialog*>(control)->commands); break;
    case kControlMenu: RegisterCommands(static_cast<MediaChannelControlMenu*>(control)->commands); break;
    // Buttons come before the dialog's own commands: if the last id was 10, two buttons with one
    // command each take 11 and 12, and the dialog's own command takes 13.
    case kControlFileOpenDlg: {
        auto* dialog = static_cast<MediaChannelControlFileOpenDlg*>(control);
        for (ButtonStructure* button : dialog->buttons)
            if (button) RegisterCommands(button->commands);
        RegisterCommands(dialog->commands);
        break;
    }
    default: break;
    }
}

void CCommandStorage::RegisterContent(MediaChannelDataInfo& content) {
    // Held across the whole record, so another thread's commands cannot take ids in the middle of
    // it.
    CScopedLock lock(lock_);
    RegisterCommands(content.commands);
    for (MediaChannelControl* control : content.controls) RegisterControl(control);
    for (MediaChannelParameter* parameter : content.parameters) {
        // Argument parameters are followed to what they finally hold; the model bounds their depth.
        while (parameter && parameter->type == kParameterArgument)
            parameter = static_cast<MediaChannelParameterArgument*>(parameter)->nested;
        if (parameter && parameter->type == kParameterControl)
            RegisterControl(static_cast<MediaChannelParameterControl*>(parameter)->control);
    }
}

void CCommandStorage::RegisterMessage(MediaChannelMessageInfo& message) {
    CScopedLock lock(lock_);
    RegisterCommands(message.commands);
    for (MediaChannelControl* control : message.controls) RegisterControl(control);
}

void CCommandStorage::RegisterClientCommand(MediaChannelClientCommandExecution& execution) {
    if (!execution.command) return;
    // A list of one sends the single command down the same path as the others.
    MediaChannelCommandList one{execution.command};
    RegisterCommands(one);
}

void CCommandStorage::RunPending() {
    std::vector<std::unique_ptr<MediaChannelCommand>> due;
    {
        CScopedLock lock(lock_);
        // Swapping empties the store before anything runs. An action that registers more commands
        // adds them to the emptied pending_, where they wait for the next call, and the list being
        // walked does not change.
        due.swap(pending_);
    }
    // With no executor the commands are dropped unrun, since due is freed on return.
    for (auto& command : due)
        if (executor_) executor_->ExecuteActions(channelId_, command->actions);
}
