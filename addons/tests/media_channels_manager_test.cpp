// The add-on manager: list order, records kept and refused, subscriptions and a fresh start.
#include <gtest/gtest.h>

#include "addons/id_mapper.h"
#include "addons/media_channels_manager.h"
#include "addons/tests/fake_services.h"
#include "foundation/file.h"
#include "platform/fs/device_path.h"
#include "testing/support/temp_root.h"

namespace {

using namespace addons_test;

// The log is the tests' evidence: lines are appended in call order, so one comparison checks which
// callbacks came, how often and in what order.
class Heard : public IMediaChannelsCallback {
public:
    std::vector<std::string> log;
    void OnMediaChannelListChanged(const MediaChannelExtraDescription& r, bool listed) override {
        // The suffix appears only when the manager passes true, so "list zeta" and "list zeta
        // listed" tell the two kinds apart.
        log.push_back("list " + WideToUtf8(r.name) + (listed ? " listed" : ""));
    }
    void OnMediaChannelBuddy(uint32_t id, const WString& name) override {
        log.push_back("buddy " + std::to_string(id) + " " + WideToUtf8(name));
    }
    void OnMediaChannelBuddyRemoved(uint32_t id) override { log.push_back("no buddy " + std::to_string(id)); }
    void OnMediaChannelUpdated(const MediaChannelMessageInfo& m) override {
        log.push_back("message " + std::to_string(m.messageId));
    }
    void OnMediaChannelContent(uint32_t id, const MediaChannelDataInfo&) override {
        log.push_back("content " + std::to_string(id));
    }
};

// Builds an announcement with its flags stored unchanged, so a caller can combine bits or pass
// 0x00 for an add-on that is not listed. The caller owns the result and moves it into the manager.
std::unique_ptr<MediaChannelDescription> Announce(uint16_t id, const char16_t* name, uint8_t flags) {
    auto d = std::make_unique<MediaChannelDescription>();
    d->channelId = id;
    d->name = name;
    d->flags = flags;
    d->icon.nested = Text(u"", u"");
    return d;
}

class ManagerTest : public ::testing::Test {
protected:
    // The folders have to exist before the manager is built on the install folder. The callback
    // and the executor are attached before a test announces anything, so no event is missed.
    void SetUp() override {
        ASSERT_EQ(MakeDirectory(u"\\Program Files\\"), LIB_OK);
        ASSERT_EQ(MakeDirectory(plat::fs::InstallFolder()), LIB_OK);
        manager_ = std::make_unique<CMediaChannelsManager>(plat::fs::InstallFolder());
        manager_->SetCallback(&heard_);
        manager_->SetExecutor(&executor_);
    }
    // Reads the list by index, in the manager's own order. It also checks the upper bound on each
    // call: the index equal to the count must give null.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (uint16_t i = 0; i < manager_->GetChannelCount(); ++i)
            names.push_back(WideToUtf8(manager_->GetChannel(i)->name));
        EXPECT_EQ(manager_->GetChannel(manager_->GetChannelCount()), nullptr);
        return names;
    }

    // Members are destroyed in reverse order: the manager goes first, while the executor, the
    // fakes and the callback it was given still exist, and the temporary root goes last.
    velmo::test::TempRoot root_;
    Heard heard_;
    Fakes fakes_;
    CCommandExecutor executor_{&fakes_, nullptr};
    std::unique_ptr<CMediaChannelsManager> manager_;
};

TEST_F(ManagerTest, KeepsListedAddonsFirstByNameAndReplacesOrRemovesThem) {
    manager_->OnChannelAdded(Announce(1, u"zeta", 0x00));
    manager_->OnChannelAdded(Announce(2, u"Beta", kChannelListed));
    manager_->OnChannelAdded(Announce(3, u"alpha", kChannelListed));
    // The newcomer lands before the entry it ties with. The expected order also shows that case is
    // ignored: by plain character codes "Beta" would come before "alpha".
    manager_->OnChannelAdded(Announce(4, u"ALPHABET", kChannelListed));  // equal to "alpha" over its length
    EXPECT_EQ(Names(), (std::vector<std::string>{"ALPHABET", "alpha", "Beta", "zeta"}));
    // Three of the four are listed; "zeta" came with flags 0x00, so it stands last and is not
    // counted.
    EXPECT_EQ(manager_->GetListedCount(), 3);
    EXPECT_EQ(heard_.log.front(), "list zeta");
    EXPECT_EQ(heard_.log.back(), "list ALPHABET listed");

    // Id 1 was "zeta". The id decides what is replaced, so the list stays at four entries, and the
    // entry moves from last to first because it is now listed and sorts before "ALPHABET".
    manager_->OnChannelAdded(Announce(1, u"aardvark", kChannelListed));  // the same add-on, renamed
    EXPECT_EQ(Names(), (std::vector<std::string>{"aardvark", "ALPHABET", "alpha", "Beta"}));

    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\MediaChannels3"));
    // The value is planted by hand under the add-on's decimal id, so that the removal below has
    // something to delete.
    ASSERT_TRUE(key.SetDWORD(u"2", 1));
    // An announcement carrying kChannelRemove takes the add-on out of the list and also deletes
    // its registry value, which the last check confirms.
    manager_->OnChannelAdded(Announce(2, u"Beta", kChannelRemove));
    EXPECT_EQ(manager_->FindChannel(2), nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"aardvark", "ALPHABET", "alpha"}));
    EXPECT_FALSE(key.ValueExists(u"2"));
}

TEST_F(ManagerTest, ContentIsKeptOnlyForSubscribedAddonsAndCommandsOnlyForThem) {
    manager_->OnChannelAdded(Announce(5, u"news", kChannelListed | kChannelBuddy));
    manager_->OnChannelAdded(Announce(6, u"other", kChannelListed));
    // Drops the lines of the two announcements, so the empty log checked below speaks only for the
    // ignored content and message.
    heard_.log.clear();

    auto content = std::make_unique<MediaChannelDataInfo>();
    content->channelId = 5;
    manager_->OnChannelContent(std::move(content));  // not subscribed yet: ignored
    EXPECT_EQ(manager_->FindChannelContent(5), nullptr);
    auto message = std::make_unique<MediaChannelMessageInfo>();
    message->channelId = 5;
    manager_->OnChannelMessage(std::move(message));  // no content: ignored
    EXPECT_TRUE(heard_.log.empty());

    manager_->MarkSubscribed(5);
    content = std::make_unique<MediaChannelDataInfo>();
    content->channelId = 5;
    content->commands = {Command(kCommandRunsOnArrival, {Action(0, {Text(u"", u"hello")})})};
    // The pointer is taken before the move, because identity is what the later checks compare: the
    // manager must hold this very object.
    MediaChannelDataInfo* first = content.get();
    manager_->OnChannelContent(std::move(content));
    EXPECT_EQ(manager_->FindChannelContent(5), first);
    // The log was empty before MarkSubscribed, so these three lines cover both that call and the
    // arrival of the content.
    EXPECT_EQ(heard_.log, (std::vector<std::string>{"content 5", "buddy 5 news", "content 5"}));
    EXPECT_EQ(fakes_.log, (std::vector<std::string>{"SC @5 T:hello"}));  // its auto-run command, once
    auto later = std::make_unique<MediaChannelDataInfo>();
    later->channelId = 5;
    manager_->OnChannelContent(std::move(later));
    EXPECT_EQ(manager_->FindChannelContent(5), first);  // a later content does not replace it

    // Client commands run for the subscribed add-on only.
    fakes_.log.clear();
    // Add-on 6 is known but not subscribed, 5 is subscribed and 99 was never announced, so three
    // commands leave a single line in the log.
    for (uint16_t channel : {6, 5, 99}) {
        auto run = std::make_unique<MediaChannelClientCommandExecution>();
        run->channelId = channel;
        run->command = Command(kCommandRunsOnArrival, {Action(0, {Text(u"", u"cmd")})});
        manager_->OnClientCommand(std::move(run));
    }
    EXPECT_EQ(fakes_.log, (std::vector<std::string>{"SC @5 T:cmd"}));

    message = std::make_unique<MediaChannelMessageInfo>();
    message->channelId = 5;
    message->messageId = 12;
    // The same kind of message was ignored earlier; it gets through now that add-on 5 has content.
    manager_->OnChannelMessage(std::move(message));
    EXPECT_EQ(heard_.log.back(), "message 12");

    // Unsubscribing drops the content and the buddy and leaves the flags as they were.
    uint8_t before = manager_->FindChannel(6)->flags;
    manager_->MarkSubscribed(6);
    // Add-on 6 was marked subscribed but never received content, and the result is false; for
    // add-on 5, which had content, it is true. The result therefore does not simply say whether
    // the add-on had been marked.
    EXPECT_FALSE(manager_->MarkUnsubscribed(6));
    EXPECT_EQ(manager_->FindChannel(6)->flags, before);
    EXPECT_TRUE(manager_->MarkUnsubscribed(5));
    EXPECT_EQ(manager_->FindChannelContent(5), nullptr);
    EXPECT_EQ(heard_.log.back(), "no buddy 5");
}

TEST_F(ManagerTest, LeavingAnAddonDeletesTheCachedIconsOfItsContentOnly) {
    manager_->OnChannelAdded(Announce(5, u"news", kChannelListed));
    manager_->OnChannelAdded(Announce(6, u"other", kChannelListed));
    CCacheStorage* cache = manager_->GetCacheStorage();
    const WString picture = cache->GetFilePath(5, u"http://example.test/p.png");
    const WString tab = cache->GetFilePath(5, u"http://example.test/t.png");
    const WString stranger = cache->GetFilePath(6, u"http://example.test/p.png");
    // The files are written before any content names them, so the icons are already in the cache
    // when the content arrives.
    for (const WString& path : {picture, tab, stranger}) ASSERT_EQ(WriteToFile(path, "x", 1, false), LIB_OK);
    for (uint16_t id : {5, 6}) {
        manager_->MarkSubscribed(id);
        auto content = std::make_unique<MediaChannelDataInfo>();
        content->channelId = id;
        content->parameters = {Icon(u"pic", u"http://example.test/p.png", 0)};
        // Only add-on 5 gets the second icon, so leaving it has to delete two files, not just the
        // first.
        if (id == 5) content->parameters.push_back(Icon(u"tab", u"http://example.test/t.png", 1));
        manager_->OnChannelContent(std::move(content));
    }

    manager_->MarkUnsubscribed(5);
    EXPECT_FALSE(FileExists(picture));
    EXPECT_FALSE(FileExists(tab));
    EXPECT_TRUE(FileExists(stranger));  // the same address of another add-on is its own file
    MediaChannelImages images;
    EXPECT_FALSE(manager_->FindChannelImages(5, images));
}

TEST_F(ManagerTest, LeavingTheAccountEmptiesEverythingAndNamesStartAfresh) {
    manager_->OnChannelAdded(Announce(1, u"a", kChannelSubscribed));
    // The temporary unique_ptr frees the test's own parameter at the end of this statement.
    manager_->StoreParameter(1, *std::unique_ptr<MediaChannelParameter>(Text(u"x", u"1")));
    // Proves that the name could be found before, so the null after RemoveAllChannels really comes
    // from the clearing.
    ASSERT_NE(manager_->GetMappedParameter(1, u"x"), nullptr);
    manager_->RemoveAllChannels();
    EXPECT_EQ(manager_->GetChannelCount(), 0);
    EXPECT_EQ(manager_->GetMappedParameter(1, u"x"), nullptr);
    CIdMapper* mapper = CIdMapper::GetInstance();
    // Number 0 shows that the shared mapper was reset too: a name was already stored in this test,
    // yet counting begins again. The instance obtained here is given back with Release.
    EXPECT_EQ(mapper->MapName(u"y"), u"_ID_MAPPER_0");
    mapper->Release();
}

}  // namespace
