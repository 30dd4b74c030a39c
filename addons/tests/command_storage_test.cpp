// Command numbering and auto-run, and the process-wide name mapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "addons/command_storage.h"
#include "addons/id_mapper.h"
#include "addons/tests/builders.h"

namespace {

using namespace addons_test;

// One counter per store runs through RegisterContent, RegisterMessage and RegisterClientCommand,
// so the ids go on from 1 to 9 across the three kinds of input. Within the content, commands come
// first, then those in controls, then those in parameters.
TEST(CommandStorageTest, NumbersEveryCommandOfTheChannelInArrivalOrder) {
    RecordingExecutor executor;
    CCommandStorage store(7, &executor);

    MediaChannelDataInfo content;
    auto* inner = Command(0);
    // The second command's action creates an image that carries inner. The walk goes down into
    // that image before it moves on, so the three commands get 1, 2 and 4, and inner gets 3.
    content.commands = {Command(0), Command(0, {Action(26, {ControlParameter(u"c", Image(u"img", {inner}))})}),
                        Command(0)};
    auto* listItem = new MediaChannelControlText();
    listItem->commands = {Command(0)};
    auto* list = new MediaChannelControlList();
    list->items = {listItem};
    content.controls = {list};
    // The last command lies three levels down: argument, control parameter, image. Numbering has
    // to follow all of them, or its id would stay 0.
    auto* argument = new MediaChannelParameterArgument();
    argument->nested = ControlParameter(u"p", Image(u"i2", {Command(0)}));
    content.parameters = {argument};
    store.RegisterContent(content);

    EXPECT_EQ(content.commands[0]->id, 1);
    EXPECT_EQ(content.commands[1]->id, 2);
    EXPECT_EQ(inner->id, 3);  // carried by a create-control action: right after its command
    EXPECT_EQ(content.commands[2]->id, 4);
    EXPECT_EQ(listItem->commands[0]->id, 5);
    auto* nested =
        static_cast<MediaChannelControlImage*>(static_cast<MediaChannelParameterControl*>(argument->nested)->control);
    EXPECT_EQ(nested->commands[0]->id, 6);

    // A message is walked like content, commands before controls, and takes up the count at 7.
    MediaChannelMessageInfo message;
    message.commands = {Command(0)};
    message.controls = {Image(u"m", {Command(0)})};
    store.RegisterMessage(message);
    EXPECT_EQ(message.commands[0]->id, 7);
    EXPECT_EQ(static_cast<MediaChannelControlImage*>(message.controls[0])->commands[0]->id, 8);

    // Its command is null. Had it used up a number, the next execution would get 10 instead of 9.
    MediaChannelClientCommandExecution empty;
    store.RegisterClientCommand(empty);  // no command: nothing numbered
    MediaChannelClientCommandExecution execution;
    execution.command = Command(0);
    store.RegisterClientCommand(execution);
    EXPECT_EQ(execution.command->id, 9);
}

TEST(CommandStorageTest, RunsCommandsMarkedToRunOnArrivalOnceOutsideItsLock) {
    RecordingExecutor executor;
    CCommandStorage store(3, &executor);
    MediaChannelDataInfo content;
    // The first and third commands carry the arrival flag. The third also has 0x01 set, so the
    // flag must be tested as a bit; 0x01 alone does not make a command run.
    content.commands = {Command(kCommandRunsOnArrival, {Action(0, {Text(u"", u"first")})}),
                        Command(0x01, {Action(0, {Text(u"", u"menu only")})}),
                        Command(kCommandRunsOnArrival | 0x01, {Action(0, {Text(u"", u"second")})})};
    store.RegisterContent(content);
    EXPECT_TRUE(executor.runs.empty());  // registering runs nothing
    store.RunPending();
    // Fatal on a mismatch, because the lines below index runs[0] and runs[1].
    ASSERT_EQ(executor.runs.size(), 2u);
    EXPECT_EQ(executor.runs[0].channelId, 3u);
    EXPECT_EQ(executor.runs[0].texts, std::vector<WString>{u"first"});
    EXPECT_EQ(executor.runs[1].texts, std::vector<WString>{u"second"});
    // The first call used up what was pending, so a second one adds no run.
    store.RunPending();
    EXPECT_EQ(executor.runs.size(), 2u);
}

TEST(CommandStorageTest, ConcurrentRegistrationGivesUniqueGapFreeIds) {
    // No command is run here, so the store can do without an executor.
    CCommandStorage store(1, nullptr);
    constexpr int kPerThread = 500;
    std::vector<MediaChannelDataInfo> contents(2);
    for (auto& content : contents)
        for (int i = 0; i < kPerThread; ++i) content.commands.push_back(Command(0));
    std::thread a([&] {
        for (auto* c : contents[0].commands) {
            // Each command is registered by a call of its own, which gives the two threads 1000
            // calls to interleave instead of two long ones.
            MediaChannelCommandList one{c};
            store.RegisterCommands(one);
        }
    });
    std::thread b([&] {
        for (auto* c : contents[1].commands) {
            MediaChannelCommandList one{c};
            store.RegisterCommands(one);
        }
    });
    // Both joins must come before the ids are read, since the threads write them.
    a.join();
    b.join();
    std::vector<int> ids;
    for (auto& content : contents)
        for (auto* c : content.commands) ids.push_back(c->id);
    // Sorted, index i must hold i + 1. A duplicate 5 would sit at index 5, where 6 is expected.
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < 2 * kPerThread; ++i) ASSERT_EQ(ids[i], i + 1);
}

TEST(IdMapperTest, MapsBothWaysAndNumbersAfresh) {
    CIdMapper* mapper = CIdMapper::GetInstance();
    CIdMapper* again = CIdMapper::GetInstance();
    EXPECT_EQ(mapper, again);
    // Gives back just the second reference; mapper stays valid until its own Release.
    again->Release();
    // The exact names below need an empty mapping and a count that starts at 0.
    mapper->Reset();

    // Mapping the same name again makes a second entry, and both generated names lead back to x.
    EXPECT_EQ(mapper->MapName(u"x"), u"_ID_MAPPER_0");
    EXPECT_EQ(mapper->MapName(u"x"), u"_ID_MAPPER_1");
    WString text = u"untouched";
    EXPECT_FALSE(mapper->GetGenerated(u"y", text));
    EXPECT_EQ(text, u"untouched");
    EXPECT_TRUE(mapper->GetGenerated(u"x", text));
    EXPECT_EQ(text, u"_ID_MAPPER_0");  // the oldest entry
    for (const char16_t* generated : {u"_ID_MAPPER_0", u"_ID_MAPPER_1"}) {
        EXPECT_TRUE(mapper->GetOriginal(generated, text));
        EXPECT_EQ(text, u"x");
    }
    EXPECT_FALSE(mapper->GetOriginal(u"_id_mapper_0", text));  // exact match only
    EXPECT_TRUE(mapper->HasOriginal(u"x"));

    mapper->Reset();
    EXPECT_FALSE(mapper->HasOriginal(u"x"));
    EXPECT_EQ(mapper->MapName(u"z"), u"_ID_MAPPER_0");

    // The name made from the highest 32-bit value already has the $ prefix, and the next one wraps
    // to 0. The changed prefix keeps it apart from an earlier _ID_MAPPER_0.
    mapper->SetCounterForTest(0xFFFFFFFFu);
    EXPECT_EQ(mapper->MapName(u"a"), u"_ID_MAPPER_$4294967295");
    EXPECT_EQ(mapper->MapName(u"b"), u"_ID_MAPPER_$0");
    mapper->Reset();
    EXPECT_EQ(mapper->MapName(u"c"), u"_ID_MAPPER_$0");  // the prefix stays
    mapper->Release();

    // The last reference gone, a new instance starts with the plain prefix.
    CIdMapper* fresh = CIdMapper::GetInstance();
    EXPECT_EQ(fresh->MapName(u"d"), u"_ID_MAPPER_0");
    fresh->Release();
}

}  // namespace
