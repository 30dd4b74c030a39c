// The transfers screen: status texts, the provider's rows, files that may be opened, and received
// files end to end: offered, accepted, completed, opened, moved, and an exit in the middle of one.
#include <deque>
#include <fstream>
#include <iterator>
#include <random>

#include "app/module/tests/peer_files.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/module/transfer_provider.h"
#include "app/module/transfers_view.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"
#include "platform/shell/process.h"

namespace {

using namespace program_test;

WString English(uint32_t id) {
    switch (id) {
    case 884: return u"Kb";
    case 894: return u"Paused";
    case 895: return u"Cancelled";
    case 896: return u"Failed";
    case 897: return u"Done";
    case 898: return u"bytes";
    default: return u"?";
    }
}

TEST(TransferStatus, SizeStateAndName) {
    const struct {
        uint32_t size;
        int32_t state, percent;
        const char16_t* text;
    } cases[] = {
        {512, TRANSFER_RUNNING, 45, u"512bytes (45%) a.jpg"},
        {512, TRANSFER_DONE, 100, u"512bytes (Done) a.jpg"},
        {512, TRANSFER_PAUSED, 10, u"512bytes (Paused) a.jpg"},
        {2048, TRANSFER_CANCELLED, 10, u"2.00Kb (Cancelled) a.jpg"},
        {0, TRANSFER_FAILED, 0, u"0bytes (Failed) a.jpg"},
    };
    for (const auto& c : cases) {
        TransferItem item;
        item.fileName = u"a.jpg";
        item.size = c.size;
        item.state = c.state;
        item.percent = c.percent;
        EXPECT_EQ(TransferStatusText(item, English), c.text);
    }
}

TEST(TransferOpen, ProgramsAndScriptsAreNeverOpened) {
    for (const char16_t* name : {u"photo.jpg", u"notes.TXT", u"song.mp3", u"archive.zip", u"x.sh.txt"})
        EXPECT_TRUE(IsOpenableFileName(name)) << WString(name).size();
    for (const char16_t* name : {u"setup.exe", u"SETUP.EXE", u"run.sh", u"a.desktop", u"inst.cab", u"x.jar",
                                 u"\\Downloads\\tool.py", u"", u"\\Downloads\\"})
        EXPECT_FALSE(IsOpenableFileName(name)) << WString(name).size();
}

// Records what a consumer heard.
struct Heard : IDataConsumer {
    void OnData(const FileTransferData& data) override { kinds.push_back({data.kind, data.transferId, data.value}); }
    std::vector<std::array<int, 3>> kinds;
};

TEST(TransferProvider, NewestFirstReusedIdsRemovalAndTheKeepAwakeHold) {
    std::vector<uint8_t> cancelled;
    CTransferProvider provider([&](uint8_t id) { cancelled.push_back(id); },
                               [](int32_t, const WString& peer) { return u"<" + peer + u">"; });
    int awake = 0;  // transfers holding the device awake
    provider.SetKeepAwake([&](bool raise) { awake += raise ? 1 : -1; });
    Heard heard;
    provider.AddConsumer(&heard);
    const auto offer = [&](uint8_t id, const char16_t* name, uint32_t size) {
        FileTransferInfo info;
        info.fileName = name;
        info.fileSize = size;
        info.peerId = u"bob";
        FileTransferData data;
        data.transferId = id;
        data.info = &info;
        provider.Deliver(data);
    };
    const auto event = [&](int32_t kind, uint8_t id, int32_t value) {
        FileTransferData data;
        data.kind = kind;
        data.transferId = id;
        data.value = value;
        provider.Deliver(data);
    };
    offer(1, u"b.txt", 10);
    offer(2, u"a.txt", 30);
    ASSERT_EQ(provider.GetCount(), 2);
    EXPECT_EQ(provider.GetAt(0)->fileName, u"a.txt");  // newest first
    EXPECT_EQ(provider.GetAt(0)->peerName, u"<bob>");
    EXPECT_EQ(awake, 2);
    event(FileTransferData::kStatus, 1, 2);
    EXPECT_EQ(provider.GetAt(1)->state, TRANSFER_DONE);
    EXPECT_EQ(provider.GetAt(1)->percent, 100);
    EXPECT_EQ(awake, 1);
    event(FileTransferData::kStatus, 2, 0);  // paused still holds
    EXPECT_EQ(awake, 1);

    // A new transfer under a finished one's id: events go to the new one.
    offer(1, u"c.txt", 20);
    event(FileTransferData::kProgress, 1, 40);
    EXPECT_EQ(provider.FindById(1)->fileName, u"c.txt");
    EXPECT_EQ(provider.FindById(1)->percent, 40);
    EXPECT_EQ(provider.GetAt(2)->state, TRANSFER_DONE);
    EXPECT_EQ(awake, 2);

    provider.SortBySize();
    EXPECT_EQ(provider.GetAt(0)->fileName, u"b.txt");
    provider.SortByName();
    EXPECT_EQ(provider.GetAt(0)->fileName, u"a.txt");
    provider.SortByTime();
    EXPECT_EQ(provider.GetAt(0)->fileName, u"c.txt");

    // Removing a running transfer cancels it; a finished one is only forgotten; late events are dropped.
    ASSERT_TRUE(provider.Remove(provider.FindIndex(1)));
    ASSERT_TRUE(provider.Remove(provider.FindIndex(1)));
    EXPECT_EQ(cancelled, std::vector<uint8_t>{1});
    EXPECT_EQ(awake, 1);
    const size_t before = heard.kinds.size();
    event(FileTransferData::kError, 1, 1);
    EXPECT_EQ(heard.kinds.size(), before);
    ASSERT_EQ(provider.GetCount(), 1);
    EXPECT_EQ(heard.kinds.back(), (std::array<int, 3>{FileTransferData::kError, 1, FileTransferData::kReasonRemoved}));
    EXPECT_FALSE(provider.Remove(5));
    EXPECT_EQ(awake, 1);
    // A failure ends the hold once; a sign-out forgets the rest.
    offer(3, u"d.txt", 5);
    event(FileTransferData::kError, 3, 1);
    event(FileTransferData::kError, 3, 1);
    EXPECT_EQ(awake, 1);
    provider.Clear();
    EXPECT_EQ(awake, 0);
}

std::string Narrow(WStringView text) { return std::string(text.begin(), text.end()); }

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

class TransfersScreenTest : public SignedInTest {
protected:
    void SetUp() override {
        SignedInTest::SetUp();
        plat::shell::SetLauncherHook([this](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return true;
        });
        // The save dialog takes the next queued choice, else what it proposes; kCancel cancels it.
        wnd::SetFileDialogHook([this](const wnd::OPENFILENAME& ofn, bool save, WString* chosen) {
            EXPECT_TRUE(save);
            proposed.push_back(ofn.lpstrInitialDir + ofn.lpstrFile);
            WString next = proposed.back();
            if (!choices.empty()) {
                next = choices.front();
                choices.pop_front();
            }
            if (next == kCancel) return -1;
            *chosen = next;
            return 1;
        });
    }
    void TearDown() override {
        wnd::SetFileDialogHook(nullptr);
        plat::shell::SetLauncherHook(nullptr);
        SignedInTest::TearDown();
    }
    // Bob offers a file of his outbox to alice under the given name.
    void BobSends(engine_test::PeerProcess& bob, const std::string& bytes, const std::string& name) {
        const WString path = u"\\Outbox\\" + Wide(std::to_string(bytes.size())) + u".bin";
        (void)plat::fs::CreateDirectory(u"\\Outbox");  // there already after the first offer
        std::ofstream(plat::fs::ToRealPath(path), std::ios::binary) << bytes;
        ASSERT_TRUE(bob.Send("send-file " + Hex(Narrow(path)) + " " + Hex(name) + " alice " + kind));
    }
    void Command(wnd::UINT id) {
        CTransferView* view = Module().TransfersView();
        ASSERT_TRUE(view->CommandEnabled(id)) << id;
        wnd::SendMessage(view->frameWindow, wnd::WM_COMMAND, id, 0);
    }
    static constexpr char16_t kCancel[] = u"cancel";
    std::deque<WString> choices;
    std::vector<WString> proposed;
    std::vector<std::vector<std::string>> launched;
};

TEST_F(TransfersScreenTest, AFileIsOfferedAcceptedCompletedOpenedAndMovedWithoutLoss) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    const std::string bytes = RandomBytes(5000, 7);
    // The first choice, in a folder that is not there, cannot be created: told, and asked again.
    choices = {u"\\No Such Folder\\photo.jpg"};
    BobSends(bob, bytes, "photo.jpg");

    // Asked first; then the transfer shows in the transfers view until it is done.
    CTransferView* view = Module().TransfersView();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto rows = view->RowTexts();
            return Showing(view) && rows.size() == 1 && rows[0].find(u"(Done) photo.jpg") != WString::npos;
        },
        "photo.jpg done in the transfers view"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(u"photo.jpg from Bob with size"), WString::npos);
    EXPECT_NE(boxes[1].find(u"File is currently in use. Please choose another file name"), WString::npos);
    const WString saved = plat::fs::InstallFolder() + u"Downloads\\photo.jpg";
    EXPECT_EQ(proposed, (std::vector<WString>{saved, saved}));
    EXPECT_EQ(view->RowTexts()[0].substr(0, 4), u"Bob ");
    EXPECT_EQ(ReadDeviceFile(saved), bytes);
    EXPECT_TRUE(bob.WaitForLine("TransferCompleted 1"));
    // The finished transfer no longer keeps the device awake.
    ASSERT_TRUE(Module().PowerManager());
    EXPECT_EQ(Module().PowerManager()->KeepAwakeCount(), 0);
    EXPECT_FALSE(view->CommandEnabled(CTransferView::kCmdPause));
    EXPECT_FALSE(view->CommandEnabled(CTransferView::kCmdCancel));
    EXPECT_FALSE(view->CommandEnabled(CTransferView::kCmdSortName));  // one row

    // Open asks, then hands the file, and only it, to the desktop's opener.
    boxes.clear();
    wnd::Key(wnd::VK_F1);
    wnd::PumpMessages();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", plat::fs::ToRealPath(saved)}));

    // Moving the file onto itself, spelt otherwise, keeps it; a real move carries it and its row.
    choices = {plat::fs::InstallFolder() + u"DOWNLOADS\\.\\Photo.JPG"};
    Command(CTransferView::kCmdMove);
    EXPECT_EQ(ReadDeviceFile(saved), bytes);
    (void)plat::fs::CreateDirectory(u"\\My Documents");  // the move below shows whether it is there
    choices = {u"\\My Documents\\moved.jpg"};
    Command(CTransferView::kCmdMove);
    EXPECT_EQ(ReadDeviceFile(u"\\My Documents\\moved.jpg"), bytes);
    EXPECT_NE(view->RowTexts()[0].find(u"(Done) moved.jpg"), WString::npos);

    // A peer's name with folders in it stays a name in the downloads folder; a script is never opened.
    BobSends(bob, RandomBytes(700, 8), "../../Windows/evil.sh");
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto rows = view->RowTexts();
            return rows.size() == 2 && rows[0].find(u"(Done) evil.sh") != WString::npos;
        },
        "evil.sh done"));
    EXPECT_EQ(proposed.back(), plat::fs::InstallFolder() + u"Downloads\\evil.sh");
    EXPECT_EQ(ReadDeviceFile(plat::fs::InstallFolder() + u"Downloads\\evil.sh").size(), 700u);
    EXPECT_TRUE(ReadDeviceFile(u"\\Windows\\evil.sh").empty());
    boxes.clear();
    wnd::Key(wnd::VK_F1);
    wnd::PumpMessages();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(launched.size(), 1u);

    // Two rows: sorting by name keeps the selected transfer selected; Remove drops it.
    EXPECT_TRUE(view->CommandEnabled(CTransferView::kCmdSortName));
    Command(CTransferView::kCmdSortName);
    ASSERT_TRUE(view->SelectedItem());
    EXPECT_EQ(view->SelectedItem()->fileName, u"evil.sh");
    Command(CTransferView::kCmdRemove);
    ASSERT_EQ(view->RowTexts().size(), 1u);
    EXPECT_NE(view->RowTexts()[0].find(u"moved.jpg"), WString::npos);

    ExitAndStop();
}

TEST_F(TransfersScreenTest, ARefusedOfferOrACancelledSaveIsAnsweredAndAddsNoRow) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        return wnd::IDNO;
    });
    BobSends(bob, RandomBytes(300, 9), "no.txt");
    EXPECT_TRUE(PumpUntil([&] { return bob.WaitForLine("TransferCancelled 1 2", 1); }, "the offer refused"));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(proposed.empty());
    EXPECT_TRUE(Module().TransfersView()->RowTexts().empty());

    // Accepted, but the save dialog cancelled: refused as well.
    wnd::SetMessageBoxHook([](const wnd::MessageBoxRecord&) { return wnd::IDYES; });
    choices = {kCancel};
    BobSends(bob, RandomBytes(400, 11), "later.txt");
    EXPECT_TRUE(PumpUntil([&] { return bob.WaitForLine("TransferCancelled 2 2", 1); }, "the offer refused"));
    EXPECT_EQ(proposed.size(), 1u);
    EXPECT_TRUE(Module().TransfersView()->RowTexts().empty());
    EXPECT_TRUE(ReadDeviceFile(plat::fs::InstallFolder() + u"Downloads\\later.txt").empty());
    ExitAndStop();
}

TEST_F(TransfersScreenTest, ExitDuringATransferJoinsEveryThread) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    ASSERT_TRUE(bob.WaitForLine("LoggedIn"));
    const Threads threadsBefore = CountThreads();
    SignInWithBob(bob);
    BobSends(bob, RandomBytes(1000000, 10), "big.bin");
    CTransferView* view = Module().TransfersView();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const TransferItem* item = view->SelectedItem();
            return item && item->state == TRANSFER_RUNNING && item->percent > 0;
        },
        "big.bin under way"));
    EXPECT_TRUE(view->CommandEnabled(CTransferView::kCmdCancel));
    EXPECT_FALSE(view->CommandEnabled(CTransferView::kCmdPause));  // received files are not paused here

    Module().Exit(false);
    EXPECT_EQ(program.Run(), 0);
    program.Stop();
    const Threads threadsAfter = CountThreads();
    EXPECT_EQ(threadsAfter.working, threadsBefore.working) << threadsBefore.seen << "| " << threadsAfter.seen;
    EXPECT_LE(threadsAfter.polling, threadsBefore.polling + 1);
}

}  // namespace
