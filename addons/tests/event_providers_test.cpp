// The providers: who gets which record, and the transfer list that provider 0 keeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "addons/event_providers.h"
#include "foundation/strings.h"
#include "ui/resource_manager.h"

using namespace addons;

namespace {

// Records every record it is handed as one line.
class RecordingConsumer : public IDataConsumer {
public:
    // A filter of 0 lets all records through; another value, such as 5, limits transfer records to
    // the transfer with that id.
    explicit RecordingConsumer(uint32_t filter = 0) : IDataConsumer(filter) {}
    // The provider id decides which type the record is cast to. Typical lines are "p1 k1 1:bob
    // 140" for an occupied chat, "p0 k1 id5 v40" for transfer progress and a bare "p2" for a
    // screen change.
    void OnData(const BaseProviderData& record) override {
        std::string line = "p" + std::to_string(record.providerId);
        if (record.providerId == kProviderChat) {
            auto& chat = static_cast<const BaseChatProviderData&>(record);
            line += " k" + std::to_string(chat.kind) + " " + std::to_string(chat.number) + ":" + WideToUtf8(chat.text);
            // Just this kind of chat record has a percentage, so the kind must be checked before
            // the cast.
            if (chat.kind == BaseChatProviderData::kOccupied)
                line += " " + std::to_string(static_cast<const ChatProviderDataOccupiedPercents&>(record).percent);
        } else if (record.providerId == kProviderFileTransfer) {
            auto& t = static_cast<const BaseFileTransferData&>(record);
            line +=
                " k" + std::to_string(t.kind) + " id" + std::to_string(t.transferId) + " v" + std::to_string(t.value);
        }
        seen.push_back(line);
    }
    std::vector<std::string> seen;
};

// Plays the device around the transfer provider: it counts the holds that keep the device awake
// and notes the thumbnails, chats and cancellations asked for.
class FakeEnvironment : public ITransferEnvironment {
public:
    bool FindPeerName(uint32_t, const WString& peerId, WString& name) override {
        // The one peer without a buddy entry; name is left as it was.
        if (peerId == u"stranger") return false;
        name = u"Name of " + peerId;
        return true;
    }
    ui::ImageHolder* LoadThumbnail(const WString& path) override {
        thumbnails.push_back(WideToUtf8(path));
        return new ui::ImageHolder;
    }
    // Returns addresses of members, so a test can tell by pointer which icon an item got.
    ui::ImageHolder* TransferIcon(uint32_t direction) override { return direction == 1 ? &sent : &received; }
    void RaiseTransferCount() override { ++count; }
    // The count stops at 0, so a release too many shows up just while another transfer still holds
    // the device.
    void LowerTransferCount() override {
        if (count > 0) --count;
    }
    void ShowTransferInChat(uint32_t, const WString& peerId, uint8_t id) override {
        chats.push_back(WideToUtf8(peerId) + " " + std::to_string(id));
    }
    void CancelFileTransfer(uint8_t id) override { cancelled.push_back(id); }

    ui::ImageHolder sent, received;
    int count = 0;
    std::vector<std::string> thumbnails, chats;
    std::vector<int> cancelled;
};

// The path doubles as the file name. Direction 0 is a received file and 1 a sent one, as
// TransferIcon reads it.
FileTransferInfo Transfer(uint8_t id, const WString& peer, const WString& path, uint32_t size = 10, int direction = 0) {
    FileTransferInfo info;
    info.transferId = id;
    info.peerId = peer;
    info.path = path;
    info.fileName = path;
    info.fileSize = size;
    info.kind = 1;
    info.direction = direction;
    return info;
}

class TransferProviderTest : public ::testing::Test {
protected:
    void SetUp() override { provider->SetEnvironment(&env); }
    // Adds the transfer through Notify, the same entry that progress, status and error records
    // take.
    void New(uint8_t id, const WString& peer, const WString& path = u"a.txt", uint32_t size = 10, int direction = 0) {
        FileTransferInfo info = Transfer(id, peer, path, size, direction);
        provider->Notify(FileTransferDataNewTransfer(info), 0);
    }
    // Lists the ids from index 0 down, so a result shows the order of the list as well as its
    // content.
    std::vector<int> Ids() {
        std::vector<int> ids;
        for (size_t i = 0; i < provider->GetCount(); ++i) ids.push_back(provider->GetAt(i)->transferId);
        return ids;
    }

    CProviderRegistry registry;
    // Points into registry, which must therefore be declared first.
    CMCFileTransferProvider* provider = registry.FileTransfers();
    FakeEnvironment env;
};

}  // namespace

TEST(ProviderRegistry, SubscribesByIdOnceAndDeliversInOrder) {
    CProviderRegistry registry;
    RecordingConsumer a, b;
    EXPECT_TRUE(registry.Subscribe(&a, kProviderChat));
    EXPECT_TRUE(registry.Subscribe(&a, kProviderChat));  // twice: still once
    EXPECT_TRUE(registry.Subscribe(&b, kProviderScreenChange));
    // There is no provider 3, so subscribing fails instead of being put off.
    EXPECT_FALSE(registry.Subscribe(&a, 3));
    EXPECT_EQ(registry.GetProvider(3), nullptr);
    for (uint32_t id : {0u, 1u, 2u}) EXPECT_EQ(registry.GetProvider(id)->Id(), id);

    registry.ChatEvents()->OnChatOpened(1, u"bob");
    // The percentage is passed on as given, 140 included; nothing cuts it to 100.
    registry.ChatEvents()->OnChatOccupied(1, u"bob", 140);
    registry.ChatEvents()->OnChatClosed(1, u"bob");
    registry.ScreenEvents()->OnScreenChanged();
    EXPECT_EQ(a.seen, (std::vector<std::string>{"p1 k0 1:bob", "p1 k1 1:bob 140", "p1 k2 1:bob"}));
    EXPECT_EQ(b.seen, (std::vector<std::string>{"p2"}));
}

TEST(ProviderRegistry, ConsumerThatLeavesDuringDeliveryGetsNoMore) {
    CProviderRegistry registry;
    RecordingConsumer second;
    // Removes the other consumer from inside its own OnData, while the provider is still going
    // through its consumers.
    struct Leaver : RecordingConsumer {
        CBaseProvider* provider = nullptr;
        IDataConsumer* other = nullptr;
        void OnData(const BaseProviderData& record) override {
            RecordingConsumer::OnData(record);
            provider->RemoveConsumer(other);
        }
    } first;
    first.provider = registry.GetProvider(kProviderScreenChange);
    first.other = &second;
    // The order matters: first has to be served before second, or second would have its record
    // before it is removed.
    EXPECT_TRUE(registry.Subscribe(&first, kProviderScreenChange));
    EXPECT_TRUE(registry.Subscribe(&second, kProviderScreenChange));
    registry.ScreenEvents()->OnScreenChanged();
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(second.seen.empty());
}

TEST_F(TransferProviderTest, FiltersAndUnknownTransfers) {
    RecordingConsumer all, five(5);
    EXPECT_TRUE(registry.Subscribe(&all, kProviderFileTransfer));
    EXPECT_TRUE(registry.Subscribe(&five, kProviderFileTransfer));
    New(5, u"bob");
    New(6, u"carol");
    New(7, u"stranger");  // no buddy: listed under the peer id all the same
    // Updates both the listed item and the consumers: percent becomes 40, and both consumers see
    // "p0 k1 id5 v40".
    provider->Notify(FileTransferDataProgress(5, 40), 0);
    provider->Notify(FileTransferDataProgress(9, 40), 0);  // no item 9: dropped
    provider->Notify(FileTransferDataStatus(9, FileTransferDataStatus::kPaused), 0);
    provider->Notify(FileTransferDataError(9, 1), 0);  // errors pass on
    provider->Notify(FileTransferDataStatus(6, FileTransferDataStatus::kPaused), 0);
    // Progress and status for the unlisted transfer 9 are missing, while its error is there, ahead
    // of the pause of transfer 6 that was sent after it.
    EXPECT_EQ(all.seen, (std::vector<std::string>{"p0 k0 id5 v0", "p0 k0 id6 v0", "p0 k0 id7 v0", "p0 k1 id5 v40",
                                                  "p0 k3 id9 v1", "p0 k2 id6 v0"}));
    EXPECT_EQ(five.seen, (std::vector<std::string>{"p0 k0 id5 v0", "p0 k1 id5 v40"}));
    // New transfers go to the top of the list.
    EXPECT_EQ(Ids(), (std::vector<int>{7, 6, 5}));
    EXPECT_EQ(provider->FindById(5)->percent, 40u);
    EXPECT_EQ(provider->FindById(6)->state, TransferItem::kPaused);
    EXPECT_EQ(provider->FindById(5)->peerName, u"Name of bob");
    EXPECT_EQ(provider->FindById(7)->peerName, u"stranger");
    // Every new transfer holds the device awake and is shown in its chat.
    EXPECT_EQ(env.count, 3);
    EXPECT_EQ(env.chats, (std::vector<std::string>{"bob 5", "carol 6", "stranger 7"}));
}

TEST_F(TransferProviderTest, EndsOfATransfer) {
    New(1, u"a");
    New(2, u"b");
    New(3, u"c");
    New(4, u"d");
    New(5, u"e");
    struct Case {
        uint8_t id;
        uint32_t reason;
        int state;  // -1: dropped from the list
    };
    // Reasons 0 and 2 leave the item listed as cancelled and 1 as failed, while 3 and 4 take it
    // off the list.
    for (Case c : {Case{1, 0, TransferItem::kCancelled}, Case{2, 2, TransferItem::kCancelled},
                   Case{3, 1, TransferItem::kFailed}, Case{4, 3, -1}, Case{5, 4, -1}}) {
        SCOPED_TRACE(c.id);
        provider->Notify(FileTransferDataError(c.id, c.reason), 0);
        TransferItem* item = provider->FindById(c.id);
        if (c.state < 0) {
            EXPECT_EQ(item, nullptr);
        } else {
            // Fatal, since the next line reads through the pointer.
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->state, static_cast<uint32_t>(c.state));
        }
    }
    EXPECT_EQ(provider->GetActiveCount(), 0u);
    // However a transfer ends, it stops holding the device awake.
    EXPECT_EQ(env.count, 0);
}

TEST_F(TransferProviderTest, CompletionShowsTheWholeImage) {
    // The upper-case extension still counts as an image, so a thumbnail is loaded at once. The
    // second transfer, a.txt, loads none.
    New(1, u"a", u"photo.JPG");
    New(2, u"b");
    EXPECT_EQ(env.thumbnails, (std::vector<std::string>{"photo.JPG"}));
    EXPECT_NE(provider->FindById(1)->thumbnail, nullptr);
    provider->Notify(FileTransferDataStatus(1, FileTransferDataStatus::kCompleted), 0);
    EXPECT_EQ(provider->FindById(1)->state, TransferItem::kDone);
    // No progress record was sent; completion itself sets the percentage to 100.
    EXPECT_EQ(provider->FindById(1)->percent, 100u);
    EXPECT_EQ(provider->FindById(1)->icon, &env.received);
}

// Each listed transfer holds the device awake once, from its start to its end, whatever the end,
// and other transfers, paused or running, keep their own hold.
TEST_F(TransferProviderTest, EachTransferHoldsTheDeviceAwakeUntilItEnds) {
    // Each entry ends transfer 1 in a different way. The loop runs the same checks on all of them.
    const struct {
        const char* end;
        std::function<void(CMCFileTransferProvider&)> apply;
    } ends[] = {
        {"completed", [](auto& p) { p.Notify(FileTransferDataStatus(1, FileTransferDataStatus::kCompleted), 0); }},
        {"cancelled here", [](auto& p) { p.Notify(FileTransferDataError(1, 0), 0); }},
        {"failed", [](auto& p) { p.Notify(FileTransferDataError(1, 1), 0); }},
        {"refused", [](auto& p) { p.Notify(FileTransferDataError(1, 2), 0); }},
        {"dropped", [](auto& p) { p.Notify(FileTransferDataError(1, 3), 0); }},
        {"removed",
         [](auto& p) {
             // Remove takes a position and not an id. With transfer 2 added later and so on top,
             // transfer 1 is found at index 1.
             size_t index = 0;
             ASSERT_TRUE(p.FindIndex(1, index));
             p.Remove(index);
         }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.end);
        // Clear comes before the reset, because it releases the holds of the items left from the
        // previous round and would otherwise disturb the new count.
        provider->Clear();
        env.count = 0;
        New(1, u"a");
        New(2, u"b");
        // Transfer 2 stays paused for the whole round and keeps its hold. The count thus goes from
        // 2 to 1, and a second release for transfer 1 would show as 0.
        provider->Notify(FileTransferDataStatus(2, FileTransferDataStatus::kPaused), 0);
        EXPECT_EQ(env.count, 2);
        provider->Notify(FileTransferDataStatus(1, FileTransferDataStatus::kPaused), 0);
        provider->Notify(FileTransferDataStatus(1, FileTransferDataStatus::kResumed), 0);
        EXPECT_EQ(env.count, 2);  // pausing and resuming keep the hold
        end.apply(*provider);
        EXPECT_EQ(env.count, 1);
        // Null for the ends that take the item off the list, dropped and removed; the state is
        // then not compared.
        const TransferItem* ended = provider->FindById(1);
        const uint32_t state = ended ? ended->state : 0;
        // A late or repeated end releases nothing more, nor changes how the transfer ended.
        provider->Notify(FileTransferDataError(1, 1), 0);
        EXPECT_EQ(env.count, 1);
        if (ended) {
            EXPECT_EQ(ended->state, state);
        }
        provider->Notify(FileTransferDataStatus(1, FileTransferDataStatus::kCompleted), 0);
        EXPECT_EQ(env.count, 1);
    }
    // Signing out forgets the list and ends every hold.
    provider->Clear();
    EXPECT_EQ(provider->GetCount(), 0u);
    EXPECT_EQ(env.count, 0);
    EXPECT_TRUE(env.cancelled.size() == 1 && env.cancelled[0] == 1);  // only the removed running one
}

// The engine gives a finished transfer's id to a later one: records go to the newest item with it,
// also after the list was sorted.
TEST_F(TransferProviderTest, AReusedIdMeansTheNewestTransfer) {
    New(1, u"bob", u"old.txt", 50);
    provider->Notify(FileTransferDataStatus(1, FileTransferDataStatus::kCompleted), 0);
    New(1, u"bob", u"new.txt", 10);
    // Puts the finished old.txt, size 50, above new.txt, size 10. A search for id 1 from the top
    // would now meet the wrong item first, so the lookup must go by age and not by position.
    provider->SortBySize();
    EXPECT_EQ(provider->GetAt(0)->fileName, u"old.txt");
    provider->Notify(FileTransferDataProgress(1, 40), 0);
    EXPECT_EQ(provider->FindById(1)->fileName, u"new.txt");
    EXPECT_EQ(provider->FindById(1)->percent, 40u);
    EXPECT_EQ(provider->GetAt(0)->state, TransferItem::kDone);
    // Within one second, newest first still.
    provider->SortByTime();
    EXPECT_EQ(provider->GetAt(0)->fileName, u"new.txt");
}

TEST_F(TransferProviderTest, RemoveCancelsOnlyRunningTransfers) {
    New(1, u"a");
    New(2, u"b");
    New(3, u"c");
    provider->Notify(FileTransferDataStatus(2, FileTransferDataStatus::kCompleted), 0);
    provider->Notify(FileTransferDataStatus(3, FileTransferDataStatus::kPaused), 0);
    // The list reads 3, 2, 1, so index 1 is transfer 2. After that it reads 3, 1, and index 0 is
    // transfer 3. Being paused still counts as running, so 3 is cancelled; 2 was done and is not.
    provider->Remove(1);  // transfer 2, done
    provider->Remove(0);  // transfer 3, paused
    provider->Remove(7);  // out of range: ignored
    EXPECT_EQ(env.cancelled, (std::vector<int>{3}));
    EXPECT_EQ(Ids(), (std::vector<int>{1}));
}

TEST_F(TransferProviderTest, Sorting) {
    New(1, u"bob", u"x.txt", 30);
    New(2, u"Zed", u"y.txt", 10, 1);
    New(3, u"alice", u"z.txt", 20);
    // The years are set by hand, since transfers added this close together could share the same
    // time.
    provider->FindById(1)->time.year = 2021;
    provider->FindById(2)->time.year = 2023;
    provider->FindById(3)->time.year = 2022;
    // Z is 0x5A and a is 0x61, so Zed sorts before alice, and bob comes last.
    provider->SortByName();  // code-unit order: capitals first
    EXPECT_EQ(Ids(), (std::vector<int>{2, 3, 1}));
    // Largest first: 30, 20, 10.
    provider->SortBySize();
    EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 2}));
    // Latest first: 2023, 2022, 2021.
    provider->SortByTime();
    EXPECT_EQ(Ids(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(provider->FindById(2)->icon, &env.sent);
}

// Judges by the path alone, without opening a file. Upper case and leading folders make no
// difference, and a name without a dot is no image.
TEST(TransferProvider, ImageTest) {
    struct Case {
        const char16_t* path;
        bool image;
    } cases[] = {{u"a.JPG", true},  {u"\\x\\b.png", true},   {u"c.pn", true},
                 {u"d.txt", false}, {u"noextension", false}, {u"e.jpeg", false}};
    for (const Case& c : cases) EXPECT_EQ(CMCFileTransferProvider::IsImagePath(c.path), c.image) << WideToUtf8(c.path);
}
