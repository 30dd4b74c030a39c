/*
 * Builds parameters, actions, commands and controls with new and hands them out as raw pointers,
 * so a test can write a whole tree as one nested expression. Children are built first and stored
 * in their parent by address, not copied. Nothing here frees a tree: whoever receives the root has
 * to arrange for that. At the other end, RecordingExecutor stands in for a real executor and turns
 * the actions it is given into plain entries in runs, in call order, for a test to compare.
 */
#pragma once
// Small builders of add-on object trees for the tests.
#include <initializer_list>
#include <vector>

#include "addon_model/channel_records.h"
#include "addons/action_executor.h"

namespace addons_test {

inline MediaChannelParameter* Text(const char16_t* name, const char16_t* text) {
    auto* p = new MediaChannelParameterText();
    p->name = name;
    p->text = text;
    return p;
}

inline MediaChannelParameter* Int(const char16_t* name, int32_t value) {
    auto* p = new MediaChannelParameterInt();
    p->name = name;
    p->value = value;
    return p;
}

// The target's name travels in the text field; it is not looked up here, so a reference may name
// itself or nothing that exists.
inline MediaChannelParameter* Reference(const char16_t* name, const char16_t* target) {
    auto* p = new MediaChannelParameterReference();
    p->name = name;
    p->text = target;
    return p;
}

// The address sits in a nested text parameter without a name, and the slot goes into firstNumber.
inline MediaChannelParameter* Icon(const char16_t* name, const char16_t* address, uint32_t slot = 0) {
    auto* p = new MediaChannelParameterIcon();
    p->name = name;
    p->nested = Text(u"", address);
    p->firstNumber = slot;
    return p;
}

inline MediaChannelAction* Action(uint16_t type, std::initializer_list<MediaChannelParameter*> parameters = {}) {
    auto* a = new MediaChannelAction();
    a->type = type;
    a->parameters.assign(parameters);
    return a;
}

inline MediaChannelCommand* Command(uint8_t kind, std::initializer_list<MediaChannelAction*> actions = {}) {
    auto* c = new MediaChannelCommand();
    c->id = 999;  // the server's number, replaced on registration
    c->kind = kind;
    c->actions.assign(actions);
    return c;
}

inline MediaChannelParameter* ControlParameter(const char16_t* name, MediaChannelControl* control) {
    auto* p = new MediaChannelParameterControl();
    p->name = name;
    p->control = control;
    return p;
}

// Returns the concrete image type, which still converts to the MediaChannelControl pointer that
// ControlParameter takes.
inline MediaChannelControlImage* Image(const char16_t* name,
                                       std::initializer_list<MediaChannelCommand*> commands = {}) {
    auto* c = new MediaChannelControlImage();
    c->name = name;
    c->commands.assign(commands);
    return c;
}

// An executor that records what it is asked to run.
class RecordingExecutor : public IActionExecutor {
public:
    struct Run {
        uint32_t channelId;
        uint16_t type;
        std::vector<WString> texts;  // the text parameters' texts
    };
    std::vector<Run> runs;

    void ExecuteActions(uint32_t channelId, const MediaChannelActionList& actions) override {
        for (const MediaChannelAction* action : actions)
            if (action) Execute(channelId, *action);
    }
    // Keeps only the texts of direct text parameters. References are not resolved, and numbers or
    // nested actions leave no trace: an action with Int 7 and Text "a" is recorded with the single
    // text "a".
    void Execute(uint32_t channelId, const MediaChannelAction& action) override {
        Run run{channelId, action.type, {}};
        for (const MediaChannelParameter* p : action.parameters)
            if (p && p->type == kParameterText)
                run.texts.push_back(static_cast<const MediaChannelParameterText*>(p)->text);
        runs.push_back(run);
    }
    // Both getters return null, so code driven by this recorder must not need a view manager or a
    // downloader.
    CMediaChannelViewManager* GetViewManager() override { return nullptr; }
    CMCDownloader* GetDownloader() override { return nullptr; }
    void SetScreenChangeActions(uint32_t, const MediaChannelActionList&) override {}
    void RemoveScreenChangeActions(uint32_t) override {}
};

}  // namespace addons_test
