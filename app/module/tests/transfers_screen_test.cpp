// The transfers screen: status texts, the provider's rows, files that may be opened, and received
// files end to end: offered, accepted, completed, opened, moved, and an exit in the middle of one.
#include <deque>
#include <fstream>
#include <iterator>
#include <random>

#include "addons/controls/text_controls.h"
#include "app/module/chat_view.h"
#include "app/module/module_addons.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/tests/peer_files.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/module/tests/status_strip.h"
#include "app/module/tests/transfer_rows.h"
#include "app/module/transfers_view.h"
#include "platform/device/profile.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"
#include "platform/shell/process.h"
#include "testing/service/features.h"
#include "resources/string_ids.h"

namespace {

using namespace program_test;
using addons::TransferItem;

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
        uint32_t state, percent;
        const char16_t* text;
    } cases[] = {
        {512, TransferItem::kInProgress, 45, u"512bytes (45%) a.jpg"},
        {512, TransferItem::kDone, 100, u"512bytes (Done) a.jpg"},
        {512, TransferItem::kPaused, 10, u"512bytes (Paused) a.jpg"},
        {2048, TransferItem::kCancelled, 10, u"2.00Kb (Cancelled) a.jpg"},
        {0, TransferItem::kFailed, 0, u"0bytes (Failed) a.jpg"},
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
    ExpectDirectionIconOnRow(*view, 0);
    // The status row outlines the service of the selected transfer's peer.
    const int bobsCell = Module().Skin()->FindServiceInStrip(std::stoi(kind));
    ASSERT_GE(bobsCell, 0);
    ASSERT_TRUE(view->GetStatusIcons());
    EXPECT_EQ(OutlinedServiceCell(*view->GetStatusIcons()), bobsCell);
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

// The transfer line of a chat: the control for the transfer in the chat's history, if any.
CMediaFTransferTextControl* TransferLine(CChatView& chat) {
    for (CMediaBaseControl* control : chat.controls)
        if (auto* line = dynamic_cast<CMediaFTransferTextControl*>(control)) return line;
    return nullptr;
}

// Takes every record of the file-transfer provider and notes what the chat's transfer line showed
// just before it: subscribed before the line, it sees the line as the previous record left it (and
// empty at the first record, which the line has not heard yet).
struct LineWatcher : addons::IDataConsumer {
    explicit LineWatcher(CChatView& c) : chat(c) {}
    void OnData(const addons::BaseProviderData&) override {
        const CMediaFTransferTextControl* line = TransferLine(chat);
        if (line && !line->GetText().empty()) shown.push_back(line->GetText());
    }
    CChatView& chat;
    std::vector<WString> shown;
};

// A peer's name of 300 two-byte characters is proposed cut to what a file name can hold, whole
// characters with the extension kept; a name the user makes too long is told as such, not as a file
// in use, and the proposal comes again.
TEST_F(TransfersScreenTest, ALongNonAsciiNameIsCutToAFileNameThatCanBeSaved) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    std::string offered;
    for (int i = 0; i < 300; ++i) offered += "\xC3\xA9";  // é
    const std::string bytes = RandomBytes(3000, 9);
    const WString folder = plat::fs::InstallFolder() + u"Downloads\\";
    // 123 of them and ".txt" are 250 bytes: with the ".part" it is received under, the limit of 255.
    const WString kept = WString(123, u'\u00E9') + u".txt";
    // The second dialog takes that name; a third, which a name that can never be created would
    // bring, is cancelled.
    choices = {folder + WString(300, u'\u00E9'), folder + kept, kCancel};
    BobSends(bob, bytes, offered + ".txt");
    CTransferView* view = Module().TransfersView();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto rows = view->RowTexts();
            return rows.size() == 1 && rows[0].find(u"(Done) " + kept) != WString::npos;
        },
        "the cut name done in the transfers view"))
        << plat::Utf16ToUtf8(view->RowTexts().empty() ? WString(u"no rows") : view->RowTexts()[0]);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(u" " + kept + u" from Bob"), WString::npos);
    EXPECT_NE(boxes[1].find(Module().Skin()->GetString(res::kTextUnableToOpenLocal, true)), WString::npos);
    EXPECT_EQ(proposed, (std::vector<WString>{folder + kept, folder + kept}));
    EXPECT_EQ(ReadDeviceFile(folder + kept), bytes);
    EXPECT_TRUE(bob.WaitForLine("TransferCompleted 1"));
}

TEST_F(TransfersScreenTest, AnOpenChatShowsTheTransferLineFollowingItToTheEnd) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_TRUE(Module().OpenChat(std::stoi(kind), u"bob"));
    CChatView& chat = *Module().ChatViews().at(0);
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("a photo for you")));
    ASSERT_TRUE(PumpUntil([&] { return chat.HistoryText().find(u"a photo for you") != WString::npos; }, "Bob's line"));
    const int textBottom = chat.currentBlock->bottom;

    LineWatcher watcher(chat);
    addons::CMCFileTransferProvider* provider = Module().Transfers();
    ASSERT_TRUE(provider);
    provider->AddConsumer(&watcher);
    const std::string bytes = RandomBytes(6000, 11);  // a few chunks, each with its progress
    BobSends(bob, bytes, "photo.jpg");
    CTransferView* view = Module().TransfersView();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto rows = view->RowTexts();
            return rows.size() == 1 && rows[0].find(u"(Done) photo.jpg") != WString::npos;
        },
        "photo.jpg done in the transfers view"));
    provider->RemoveConsumer(&watcher);

    // One line, right below the text so far, that went from 0% through the progress to done.
    CMediaFTransferTextControl* line = TransferLine(chat);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->GetText(), u"Receiving file photo.jpg\r\nDone");
    EXPECT_GE(line->y, textBottom);
    ASSERT_FALSE(watcher.shown.empty());
    EXPECT_EQ(watcher.shown.front(), u"Receiving file photo.jpg\r\n0% Done");
    int progressLines = 0;
    for (const WString& shown : watcher.shown) {
        SCOPED_TRACE(std::string(shown.begin(), shown.end()));
        ASSERT_EQ(shown.rfind(u"Receiving file photo.jpg\r\n", 0), 0u);
        if (shown.ends_with(u"% Done") && !shown.ends_with(u"\n0% Done")) ++progressLines;
    }
    EXPECT_GE(progressLines, 1);
    EXPECT_EQ(ReadDeviceFile(plat::fs::InstallFolder() + u"Downloads\\photo.jpg"), bytes);
    EXPECT_EQ(Module().PowerManager()->KeepAwakeCount(), 0);

    // What the peer writes next starts a new block below the line.
    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("did it come?")));
    ASSERT_TRUE(
        PumpUntil([&] { return chat.HistoryText().find(u"did it come?") != WString::npos; }, "Bob's next line"));
    ASSERT_TRUE(chat.currentBlock);
    EXPECT_GE(chat.currentBlock->top, line->y + line->height);
    EXPECT_EQ(chat.closedBlocks.size(), 1u);

    // The line leaves the provider with the chat.
    Module().SetActiveView(&chat);
    ASSERT_TRUE(Showing(&chat));
    ASSERT_TRUE(ChooseMenuCommand(chat.optionsMenu, CChatView::kCmdClose));
    wnd::PumpMessages();
    EXPECT_TRUE(Module().ChatViews().empty());
    provider->Notify(addons::FileTransferDataError(1, 1), 0);  // reaches no control that is gone
    ExitAndStop();
}

// Each transfer keeps the device awake while it runs: a cancelled one lets it sleep again, and so
// does signing out in the middle of one.
TEST_F(TransfersScreenTest, TheDeviceStaysAwakeOnlyWhileATransferRuns) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    CDevicePowerManager* power = Module().PowerManager();
    ASSERT_TRUE(power);
    CTransferView* view = Module().TransfersView();
    const auto underWay = [&](const char16_t* name) {
        return PumpUntil(
            [&] {
                const TransferItem* item = view->SelectedItem();
                return item && item->fileName == name && item->state == TransferItem::kInProgress && item->percent > 0;
            },
            "the transfer under way");
    };
    BobSends(bob, RandomBytes(1000000, 12), "first.bin");
    ASSERT_TRUE(underWay(u"first.bin"));
    EXPECT_EQ(power->KeepAwakeCount(), 1);
    Command(CTransferView::kCmdCancel);
    ASSERT_TRUE(PumpUntil([&] { return view->RowTexts().at(0).find(u"(Cancelled) first.bin") != WString::npos; },
                          "first.bin cancelled"));
    EXPECT_EQ(power->KeepAwakeCount(), 0);

    BobSends(bob, RandomBytes(1000001, 13), "second.bin");
    ASSERT_TRUE(underWay(u"second.bin"));
    EXPECT_EQ(power->KeepAwakeCount(), 1);
    Module().SignOut();
    EXPECT_TRUE(view->RowTexts().empty());
    EXPECT_EQ(power->KeepAwakeCount(), 0);
    ExitAndStop();
}

// The sender cancels half-way: the row says so as a cancel, not as a failure.
TEST_F(TransfersScreenTest, ATransferTheSenderCancelsShowsCancelled) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    CTransferView* view = Module().TransfersView();
    BobSends(bob, RandomBytes(1000000, 21), "big.bin");
    ASSERT_TRUE(PumpUntil(
        [&] {
            const TransferItem* item = view->SelectedItem();
            return item && item->state == TransferItem::kInProgress && item->percent > 0;
        },
        "big.bin under way"));
    ASSERT_TRUE(bob.Send("cancel-file 1"));
    ASSERT_TRUE(bob.WaitForLine("TransferCancelled 1 0"));
    ASSERT_TRUE(PumpUntil([&] { return view->RowTexts().at(0).find(u"(Cancelled) big.bin") != WString::npos; },
                          "big.bin cancelled by bob"));
    EXPECT_EQ(view->SelectedItem()->state, TransferItem::kCancelled);
    ExitAndStop();
}

// A second offer under the id of a transfer under way, as a server that does not renumber would
// pass it on: refused before anything is asked, saved or listed, and the first goes on to the end.
TEST_F(TransfersScreenTest, AnOfferUnderTheIdOfATransferUnderWayIsRefusedUnseen) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    CTransferView* view = Module().TransfersView();
    const std::string bytes = RandomBytes(30000, 5);
    BobSends(bob, bytes, "first.bin");
    ASSERT_TRUE(PumpUntil(
        [&] {
            const TransferItem* item = view->SelectedItem();
            return item && item->state == TransferItem::kInProgress && item->percent > 0;
        },
        "first.bin under way"));
    // Held by its sender while the second offer comes.
    ASSERT_TRUE(bob.Send("pause-file 1"));
    ASSERT_TRUE(PumpUntil([&] { return view->SelectedItem()->state == TransferItem::kPaused; }, "first.bin paused"));
    const size_t boxesBefore = boxes.size();
    auto answers = [&] {
        const auto sent = service.MessagesFrom("alice");
        return static_cast<size_t>(std::count(sent.begin(), sent.end(), "ic"));
    };
    const size_t answersBefore = answers();

    std::string offer;
    offer += '\x01';  // the id alice knows bob's transfer by
    offer += static_cast<char>(std::stoi(kind));
    offer += "carol:";
    for (int shift : {0, 8, 16, 24}) offer += static_cast<char>(500u >> shift);
    offer += "second.bin";
    velmo::service::Bytes raw = {'i', 'b', static_cast<uint8_t>(offer.size()), 0};
    raw.insert(raw.end(), offer.begin(), offer.end());
    service.GetFeatures().SendRaw("alice", raw);
    ASSERT_TRUE(PumpUntil([&] { return answers() == answersBefore + 1; }, "the second offer answered"));
    EXPECT_EQ(boxes.size(), boxesBefore) << "nothing asked";
    EXPECT_TRUE(proposed.size() == 1u) << "no save dialog";
    EXPECT_EQ(view->RowTexts().size(), 1u);

    ASSERT_TRUE(bob.Send("resume-file 1"));
    ASSERT_TRUE(
        PumpUntil([&] { return view->RowTexts().at(0).find(u"(Done) first.bin") != WString::npos; }, "first.bin done"));
    EXPECT_EQ(ReadDeviceFile(plat::fs::InstallFolder() + u"Downloads\\first.bin"), bytes);
    EXPECT_TRUE(ReadDeviceFile(plat::fs::InstallFolder() + u"Downloads\\second.bin").empty());
    EXPECT_TRUE(bob.WaitForLine("TransferCompleted 1"));
    EXPECT_EQ(bob.Count("TransferCancelled 1 2"), 0u) << "the refusal was not taken for the first's";
    EXPECT_EQ(view->RowTexts().size(), 1u);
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
    EXPECT_TRUE(PumpUntil([&] { return bob.Count("TransferCancelled 1 2") > 0; }, "the offer refused"));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(proposed.empty());
    EXPECT_TRUE(Module().TransfersView()->RowTexts().empty());

    // Accepted, but the save dialog cancelled: refused as well.
    wnd::SetMessageBoxHook([](const wnd::MessageBoxRecord&) { return wnd::IDYES; });
    choices = {kCancel};
    BobSends(bob, RandomBytes(400, 11), "later.txt");
    EXPECT_TRUE(PumpUntil([&] { return bob.Count("TransferCancelled 2 2") > 0; }, "the offer refused"));
    EXPECT_EQ(proposed.size(), 1u);
    EXPECT_TRUE(Module().TransfersView()->RowTexts().empty());
    EXPECT_TRUE(ReadDeviceFile(plat::fs::InstallFolder() + u"Downloads\\later.txt").empty());
    ExitAndStop();
}

// A file larger than the free space asks whether to save it elsewhere: no refuses the offer; yes
// asks where again, and a place with just enough room takes it, replacing a file of that name. A
// free-space query that fails lets the file come.
TEST_F(TransfersScreenTest, TooLittleFreeSpaceAsksForAnotherPlace) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    const WString noSpace =
        u"Not enought free disk space to start download file. Would you like to change download folder?";
    ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kFreeDiskSpaceKey, "999"));
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        return box.text == noSpace ? wnd::IDNO : wnd::IDYES;
    });
    BobSends(bob, RandomBytes(1000, 12), "big.bin");
    EXPECT_TRUE(PumpUntil([&] { return bob.Count("TransferCancelled 1 2") > 0; }, "the offer refused"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], noSpace);
    EXPECT_EQ(proposed.size(), 1u);
    EXPECT_TRUE(Module().TransfersView()->RowTexts().empty());

    // Yes: the user makes room and picks another folder, where an older file of that name waits.
    boxes.clear();
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        if (box.text == noSpace) {
            EXPECT_TRUE(plat::device::SetProfileValue(plat::device::kFreeDiskSpaceKey, "1000"));
        }
        return wnd::IDYES;
    });
    ASSERT_EQ(plat::fs::CreateDirectory(u"\\Card"), 0u);
    std::ofstream(plat::fs::ToRealPath(u"\\Card\\big.bin"), std::ios::binary) << "older and longer than the new one";
    const std::string bytes = RandomBytes(1000, 13);
    choices = {plat::fs::InstallFolder() + u"Downloads\\big.bin", u"\\Card\\big.bin"};
    BobSends(bob, bytes, "big.bin");
    CTransferView* view = Module().TransfersView();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto rows = view->RowTexts();
            return rows.size() == 1 && rows[0].find(u"(Done) big.bin") != WString::npos;
        },
        "big.bin done"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], noSpace);
    EXPECT_TRUE(choices.empty());
    EXPECT_EQ(ReadDeviceFile(u"\\Card\\big.bin"), bytes);
    EXPECT_TRUE(ReadDeviceFile(plat::fs::InstallFolder() + u"Downloads\\big.bin").empty());

    // The query fails: the file comes without a question.
    boxes.clear();
    ASSERT_TRUE(plat::device::SetProfileValue(plat::device::kFreeDiskSpaceKey, "unreadable"));
    BobSends(bob, RandomBytes(2000, 14), "fine.bin");
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto rows = view->RowTexts();
            return rows.size() == 2 && rows[0].find(u"(Done) fine.bin") != WString::npos;
        },
        "fine.bin done"));
    EXPECT_EQ(boxes.size(), 1u);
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
            return item && item->state == TransferItem::kInProgress && item->percent > 0;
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
