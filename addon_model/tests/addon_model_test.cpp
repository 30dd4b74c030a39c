// Records, copies, clones and ownership of add-on object trees.
#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <set>

#include "addon_model/channel_records.h"
#include "addon_model/clone.h"
#include "addon_model/object_depth.h"
#include "addon_model/tests/tree_builder.h"

using addon_test::Describe;
using addon_test::MakeCommand;
using addon_test::MakeControl;
using addon_test::MakeParameter;

namespace {

// The copy equals the source field by field and shares no object with it.
void ExpectDeepCopy(const std::string& sourceText, const std::set<const void*>& sourceObjects,
                    const std::string& copyText, const std::set<const void*>& copyObjects) {
    // The text holds field values and the set holds object addresses. Equal sizes rule out a copy
    // that drops an object or uses one twice, and the loop finds an address that both trees
    // contain.
    EXPECT_EQ(sourceText, copyText);
    EXPECT_EQ(sourceObjects.size(), copyObjects.size());
    for (const void* object : copyObjects) EXPECT_EQ(sourceObjects.count(object), 0u) << "shared sub-object";
}

}  // namespace

TEST(AddonRecords, DefaultsAndCommandAccess) {
    MediaChannelControl base;
    EXPECT_EQ(base.type, 0u);
    EXPECT_TRUE(base.name.empty());
    EXPECT_EQ(base.disposition.target, 0u);
    EXPECT_EQ(base.disposition.container.record, nullptr);
    EXPECT_EQ(base.disposition.layout.record, nullptr);
    EXPECT_FALSE(base.disposition.hidden);
    MediaChannelCommand command;
    EXPECT_EQ(command.scriptId, -1);
    EXPECT_EQ(command.enabled, 1);

    // Which kinds offer their commands through the control.
    const bool offers[kControlTypeCount] = {true, true,  false, false, true,  false,
                                            true, false, true,  true,  false, false};
    // The table is indexed by type code, so code 2 is expected to give null and code 4 a list.
    // MakeControl puts two commands in a control's own list, hence the size of 2.
    for (uint32_t type = 0; type < kControlTypeCount; ++type) {
        std::unique_ptr<MediaChannelControl> control(MakeControl(type));
        MediaChannelCommandList* commands = control->GetCommands();
        EXPECT_EQ(commands != nullptr, offers[type]) << "type " << type;
        if (commands) {
            EXPECT_EQ(commands->size(), 2u);
        }
    }

    std::unique_ptr<MediaChannelControl> text(MakeControl(kControlText));
    auto* textItem = static_cast<MediaChannelControlText*>(text.get());
    IBaseListItem* asItem = textItem;
    // The last parameter sits in a different slot in each item class: 1 in a text control, 2 in an
    // icon item, 3 in the extended one.
    EXPECT_EQ(asItem->GetLastParameter(), textItem->parameters[1]);
    EXPECT_EQ(asItem->GetCommands(), &textItem->commands);
    MediaChannelIconListItem icon;
    MediaChannelIconListItemEx iconEx;
    // The test does not delete these two parameters; that is left to the destructors of the stack
    // items.
    icon.parameters[2] = MakeParameter(kParameterInt);
    iconEx.parameters[3] = MakeParameter(kParameterInt);
    EXPECT_EQ(static_cast<IBaseListItem&>(icon).GetLastParameter(), icon.parameters[2]);
    EXPECT_EQ(static_cast<IBaseListItem&>(iconEx).GetLastParameter(), iconEx.parameters[3]);

    ChannelContainerInfo channel;
    ChatContainerInfo chat;
    chat.flag = true;
    EXPECT_FALSE(static_cast<BaseContainerInfo&>(channel).GetFlag());
    EXPECT_TRUE(static_cast<BaseContainerInfo&>(chat).GetFlag());
}

TEST(AddonRecords, TextControlDeletedThroughItemFreesWholeControl) {
    // The item pointer may differ from the control's address, since the text control has
    // IBaseListItem beside its control base. The delete therefore depends on a virtual destructor
    // in that interface.
    IBaseListItem* item = static_cast<MediaChannelControlText*>(MakeControl(kControlText, 2));
    delete item;  // LSan reports anything left behind
}

TEST(AddonClone, EveryParameterKindIsDeep) {
    for (uint32_t kind = 0; kind < kParameterTypeCount; ++kind) {
        // Depth 2 gives the nesting kinds real sub-objects; at depth 0 a control parameter would
        // hold null and leave nothing to compare.
        std::unique_ptr<MediaChannelParameter> source(MakeParameter(kind, 2));
        std::unique_ptr<MediaChannelParameter> copy(CloneMediaChannelParameter(source.get()));
        ASSERT_NE(copy, nullptr) << "kind " << kind;
        std::set<const void*> sourceObjects, copyObjects;
        std::string sourceText = Describe(source.get(), &sourceObjects);
        std::string copyText = Describe(copy.get(), &copyObjects);
        SCOPED_TRACE("kind " + std::to_string(kind));
        ExpectDeepCopy(sourceText, sourceObjects, copyText, copyObjects);
    }
}

TEST(AddonClone, EveryControlKindIsDeepAndSurvivesItsSource) {
    for (uint32_t type = 0; type < kControlTypeCount; ++type) {
        MediaChannelControl* source = MakeControl(type, 2);
        std::set<const void*> sourceObjects, copyObjects;
        std::string sourceText = Describe(source, &sourceObjects);
        // Cloned while the source is alive, so the new objects cannot land on addresses recorded
        // for the source. The copy is described only after the delete, so a pointer left into the
        // source would mean reading freed memory.
        std::unique_ptr<MediaChannelControl> copy(CloneMediaChannelControl(source));
        ASSERT_NE(copy, nullptr) << "type " << type;
        delete source;  // the copy must not depend on anything of the source
        std::string copyText = Describe(copy.get(), &copyObjects);
        SCOPED_TRACE("type " + std::to_string(type));
        ExpectDeepCopy(sourceText, sourceObjects, copyText, copyObjects);
        std::unique_ptr<MediaChannelControl> second(CloneMediaChannelControl(copy.get()));
        EXPECT_EQ(Describe(second.get()), copyText);
    }
}

TEST(AddonClone, UnknownCodesAndNullGiveNull) {
    EXPECT_EQ(CloneMediaChannelControl(nullptr), nullptr);
    EXPECT_EQ(CloneMediaChannelParameter(nullptr), nullptr);
    // The count itself is the first code without a class, and the builder makes a plain base
    // object that carries it.
    std::unique_ptr<MediaChannelControl> control(MakeControl(kControlTypeCount));
    EXPECT_EQ(CloneMediaChannelControl(control.get()), nullptr);
    std::unique_ptr<MediaChannelParameter> parameter(MakeParameter(kParameterTypeCount));
    EXPECT_EQ(CloneMediaChannelParameter(parameter.get()), nullptr);
    // A type code that names another class than the object's own is not trusted.
    MediaChannelParameterInt mislabelled;
    // The object holds only an int, while code 2 stands for an icon. A clone that cast by the code
    // would read image and nested past the end of the object.
    mislabelled.type = kParameterIcon;
    EXPECT_EQ(CloneMediaChannelParameter(&mislabelled), nullptr);
}

TEST(AddonClone, CommandCopyResetsRunTimeFields) {
    std::unique_ptr<MediaChannelCommand> source(MakeCommand(5, 1));
    source->scriptId = 17;
    source->enabled = 0;
    MediaChannelCommand copy(*source);
    EXPECT_EQ(copy.scriptId, -1);
    EXPECT_EQ(copy.enabled, 1);
    // Describe leaves out scriptId and enabled, so the texts match although the source holds 17
    // and 0 and the copy -1 and 1.
    EXPECT_EQ(Describe(&copy), Describe(source.get()));
}

TEST(AddonCopyList, ReplacesDestinationAndKeepsNullForUnclonable) {
    MediaChannelParameterList source{MakeParameter(kParameterText), MakeParameter(kParameterTypeCount), nullptr,
                                     MakeParameter(kParameterBinary)};
    MediaChannelParameterList destination{MakeParameter(kParameterIcon, 3), MakeParameter(kParameterInt)};
    // Positions are kept: text, unknown code, null and binary become a copy, null, null and a
    // copy. The two earlier parameters of the destination are replaced, so the size is 4 and not
    // 6.
    CopyParameterList(source, destination);
    ASSERT_EQ(destination.size(), 4u);
    EXPECT_EQ(Describe(destination[0]), Describe(source[0]));
    EXPECT_EQ(destination[1], nullptr);
    EXPECT_EQ(destination[2], nullptr);
    EXPECT_EQ(Describe(destination[3]), Describe(source[3]));
    CopyParameterList(destination, destination);  // copying a list onto itself keeps it
    EXPECT_EQ(destination.size(), 4u);
    DeletePointerRange(source);
    DeletePointerRange(destination);

    MediaChannelCommandList commands{MakeCommand(1), MakeCommand(2)};
    MediaChannelCommandList commandCopies{MakeCommand(9)};
    CopyCommandList(commands, commandCopies);
    ASSERT_EQ(commandCopies.size(), 2u);
    EXPECT_EQ(Describe(commandCopies[1]), Describe(commands[1]));
    // The list starts with one action and the command from MakeCommand has one too, so a copy that
    // appended would end with 2 instead of 1.
    MediaChannelActionList actionCopies{new MediaChannelAction};
    CopyActionList(commands[0]->actions, actionCopies);
    EXPECT_EQ(actionCopies.size(), commands[0]->actions.size());
    DeletePointerRange(commands);
    DeletePointerRange(commandCopies);
    DeletePointerRange(actionCopies);
}

TEST(AddonDisposition, AssignmentByKind) {
    struct Case {
        uint32_t containerKind;
        uint32_t layoutKind;
        bool containerCopied;
        bool layoutCopied;
    };
    const Case cases[] = {
        {kContainerChannel0, kLayoutAbsolute, true, true}, {kContainerChannel1, 2, true, false},
        {kContainerChat, kLayoutMenu, true, false},  // a menu layout keeps its kind, not its record
        {kContainerAddon, kLayoutAbsolute, true, true},    {5, kLayoutAbsolute, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("container " + std::to_string(c.containerKind) + " layout " + std::to_string(c.layoutKind));
        ControlDisposition source;
        addon_test::FillDisposition(source, c.containerKind, c.layoutKind, 1);
        ControlDisposition destination;
        // The destination starts with chat and absolute records, so a case that copies no record
        // must also clear the old one: with container kind 5 the pointer has to end up null.
        addon_test::FillDisposition(destination, kContainerChat, kLayoutAbsolute, 2);  // records to be replaced
        destination = source;
        EXPECT_EQ(destination.container.kind, c.containerKind);
        EXPECT_EQ(destination.layout.kind, c.layoutKind);
        EXPECT_EQ(destination.target, source.target);
        EXPECT_EQ(destination.hidden, source.hidden);
        EXPECT_EQ(destination.container.record != nullptr, c.containerCopied);
        EXPECT_EQ(destination.layout.record != nullptr, c.layoutCopied);
        if (c.containerKind == kContainerChat) {
            auto* from = static_cast<ChatContainerInfo*>(source.container.record);
            auto* to = static_cast<ChatContainerInfo*>(destination.container.record);
            // A new chat record alone is not enough, as it owns a parameter that must be
            // duplicated too.
            EXPECT_NE(to->parameter, from->parameter);
            EXPECT_EQ(Describe(to->parameter), Describe(from->parameter));
            EXPECT_EQ(to->number, from->number);
            EXPECT_TRUE(to->flag);
        }
        // Without a copied layout record the texts can differ: a menu layout prints its parameter
        // on the source side only.
        if (c.layoutCopied) {
            EXPECT_EQ(Describe(destination), Describe(source));
        }
        // Both sides are one object here, so freeing the old records before reading the source
        // would lose them.
        destination = destination;  // self-assignment changes nothing
        EXPECT_EQ(destination.container.record != nullptr, c.containerCopied);
    }
    ControlDisposition empty;
    ControlDisposition holder;
    addon_test::FillDisposition(holder, kContainerChat, kLayoutAbsolute, 1);
    holder = empty;
    EXPECT_EQ(holder.container.record, nullptr);
    EXPECT_EQ(holder.layout.record, nullptr);
}

// Apart from the icon there are no expectations: the test builds trees, then deletes their owner,
// so a missed or doubled delete shows up only under a memory checker.
TEST(AddonRecords, ChannelRecordsOwnTheirTrees) {
    auto* data = new MediaChannelDataInfo;
    for (uint32_t type = 0; type < kControlTypeCount; ++type) data->controls.push_back(MakeControl(type, 1));
    data->commands.push_back(MakeCommand(3, 2));
    data->parameters.push_back(MakeParameter(kParameterControl, 3));
    delete data;
    auto* message = new MediaChannelMessageInfo;
    message->controls.push_back(MakeControl(kControlFileOpenDlg, 2));
    message->commands.push_back(MakeCommand(4, 2));
    delete message;
    auto* info = new MediaChannelInfo;
    std::unique_ptr<MediaChannelParameter> icon(MakeParameter(kParameterIcon, 2));
    // Uses the icon's own operator=, which must duplicate nested; if it were shared, both icons
    // would delete it.
    info->icon = *static_cast<MediaChannelParameterIcon*>(icon.get());
    EXPECT_EQ(Describe(&info->icon), Describe(icon.get()));
    EXPECT_NE(info->icon.nested, static_cast<MediaChannelParameterIcon*>(icon.get())->nested);
    delete info;
    auto* execution = new MediaChannelClientCommandExecution;
    execution->command = MakeCommand(6, 2);
    delete execution;
}

namespace {

// A chain of `levels` parameters, each nesting the next through the given kind of link.
MediaChannelParameter* MakeChain(int levels) {
    // Built from the inside out in a loop, so depth costs no stack. Three levels give an int
    // inside an argument, inside an image control, inside an action; 3000 levels use each kind of
    // link 1000 times and have an action outermost.
    MediaChannelParameter* inner = MakeParameter(kParameterInt, 0);
    for (int i = 0; i < levels; ++i) {
        if (i % 3 == 0) {
            auto* argument = new MediaChannelParameterArgument;
            argument->nested = inner;
            inner = argument;
        } else if (i % 3 == 1) {
            auto* control = new MediaChannelControlImage;
            control->parameter = inner;
            auto* holder = new MediaChannelParameterControl;
            holder->control = control;
            inner = holder;
        } else {
            auto* action = new MediaChannelAction;
            action->parameters.push_back(inner);
            auto* holder = new MediaChannelParameterAction;
            holder->actions.push_back(action);
            inner = holder;
        }
    }
    return inner;
}

// Counts the parameters on the path but not the controls and actions between them, so MakeChain(3)
// gives 4. A null link or an empty action list ends the walk.
int ChainDepth(const MediaChannelParameter* p) {
    int depth = 0;
    while (p) {
        ++depth;
        if (auto* a = dynamic_cast<const MediaChannelParameterArgument*>(p)) {
            p = a->nested;
        } else if (auto* c = dynamic_cast<const MediaChannelParameterControl*>(p)) {
            p = c->control ? static_cast<const MediaChannelControlImage*>(c->control)->parameter : nullptr;
        } else if (auto* h = dynamic_cast<const MediaChannelParameterAction*>(p)) {
            p = h->actions.empty() ? nullptr : h->actions[0]->parameters[0];
        } else {
            p = nullptr;
        }
    }
    return depth;
}

// Carries the source into the thread and the clone back out, as a thread function takes a single
// pointer. The starter of the thread takes ownership of copy.
struct CloneJob {
    const MediaChannelParameter* source;
    MediaChannelParameter* copy;
};

void* RunClone(void* arg) {
    auto* job = static_cast<CloneJob*>(arg);
    job->copy = CloneMediaChannelParameter(job->source);
    return nullptr;
}

}  // namespace

TEST(AddonClone, HostileDepthIsCutOnASmallStack) {
    std::unique_ptr<MediaChannelParameter> hostile(MakeChain(3000));
    // Clone on a thread with a small stack, as the engine's threads have.
    CloneJob job{hostile.get(), nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // With 256 KiB of stack, a clone that recursed through the 3000 levels would be likely to
    // overflow, so finishing at all is part of the test.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, RunClone, &job), 0);
    // The join has to come before job.copy is read, and job must outlive the thread, as it lives
    // on this function's stack.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    std::unique_ptr<MediaChannelParameter> copy(job.copy);
    ASSERT_NE(copy, nullptr);
    // The bounds are a factor of three apart because ChainDepth sees only parameters, while
    // control and action links put another object between two of them that may use up depth.
    EXPECT_LE(ChainDepth(copy.get()), addon::kMaxObjectDepth);
    EXPECT_GE(ChainDepth(copy.get()), addon::kMaxObjectDepth / 3);  // the cut drops the deep end only
    EXPECT_EQ(addon::ObjectDepthGuard::CurrentDepth(), 0);

    // A tree within the limit is copied whole.
    std::unique_ptr<MediaChannelParameter> fine(MakeChain(20));
    // Twenty links make 21 parameters, and equal texts show that none was dropped.
    std::unique_ptr<MediaChannelParameter> fineCopy(CloneMediaChannelParameter(fine.get()));
    EXPECT_EQ(Describe(fineCopy.get()), Describe(fine.get()));
}
