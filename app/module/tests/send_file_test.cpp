// Sending a file end to end: chosen in the open-file dialog from the buddy list's and the chat's
// "Send file" menus, offered through the service, accepted by the peer, completed in the
// transfers view; too big a file is refused before anything is offered.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "addons/controls/text_controls.h"
#include "app/module/chat_view.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/tests/peer_files.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/module/tests/transfer_rows.h"
#include "app/module/transfers_view.h"
#include "app/module/view_helpers.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"
#include "testing/support/wait.h"
#include "ui/message_boxes.h"

namespace {

using namespace program_test;

class SendFileTest : public SignedInTest {
protected:
    void SetUp() override {
        SignedInTest::SetUp();
        static_cast<void>(plat::fs::CreateDirectory(u"\\My Documents"));  // may be there already
        static_cast<void>(plat::fs::CreateDirectory(u"\\Inbox"));         // may be there already
        // The dialog answers with the next choice and remembers what it was asked.
        wnd::SetFileDialogHook([this](const wnd::OPENFILENAME& ofn, bool save, WString* chosen) {
            asked.push_back(ofn);
            EXPECT_FALSE(save);
            if (nextChoice.empty()) return -1;
            *chosen = nextChoice;
            return 1;
        });
    }
    void TearDown() override {
        wnd::SetFileDialogHook(nullptr);
        SignedInTest::TearDown();
    }
    void WriteFile(WStringView path, const std::string& bytes) {
        std::ofstream(plat::fs::ToRealPath(path), std::ios::binary) << bytes;
    }
    // Bob takes the offer with his id into his inbox; the transfer completes on both sides.
    void BobAccepts(int id, const std::string& name) {
        ASSERT_TRUE(BobSaw("TransferOffered " + std::to_string(id)));
        ASSERT_TRUE(bob_->Send("accept-file " + std::to_string(id) + " " + Hex("\\Inbox\\" + name)));
        ASSERT_TRUE(BobSaw("TransferCompleted " + std::to_string(id)));
    }
    // The program's events reach its GUI thread while the test waits for the peer's line.
    bool BobSaw(const std::string& line) {
        return PumpUntil([&] { return bob_->Count(line) > 0; }, line.c_str());
    }
    bool TransferDone(const char16_t* name) {
        for (const WString& row : Module().TransfersView()->RowTexts())
            if (row.find(u"(Done) " + WString(name)) != WString::npos) return true;
        return false;
    }

    engine_test::PeerProcess* bob_ = nullptr;
    WString nextChoice;
    std::vector<wnd::OPENFILENAME> asked;
};

TEST_F(SendFileTest, FilesSentFromTheBuddyListAndFromAChatReachThePeer) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    bob_ = &bob;
    SignInWithBob(bob);
    const std::string photo(3000, 'p'), notes = "some notes\n";
    WriteFile(u"\\My Documents\\photo.jpg", photo);
    WriteFile(u"\\My Documents\\notes.txt", notes);

    // From the buddy list: Send file > Images, with the image filter.
    nextChoice = u"\\My Documents\\photo.jpg";
    ASSERT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), 219));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].lpstrFilter.find(u"*.bmp;*.jpg;*.gif;*.png"), WString::npos);
    EXPECT_EQ(asked[0].lpstrInitialDir, u"\\My Documents\\");
    BobAccepts(1, "photo.jpg");
    CTransferView* transfers = Module().TransfersView();
    ASSERT_TRUE(PumpUntil([&] { return Showing(transfers) && TransferDone(u"photo.jpg"); }, "photo.jpg sent"));
    EXPECT_EQ(ReadDeviceFile(u"\\Inbox\\photo.jpg"), photo);
    EXPECT_EQ(transfers->RowTexts()[0].substr(0, 4), u"Bob ");
    ExpectDirectionIconOnRow(*transfers, 0);

    // From the chat: Send file > Browse files, with every file offered.
    ASSERT_TRUE(Module().OpenChat(std::stoi(kind), u"bob"));
    CChatView* chat = Module().ChatViews().at(0);
    ASSERT_TRUE(Showing(chat));
    nextChoice = u"\\My Documents\\notes.txt";
    ASSERT_TRUE(ChooseMenuCommand(chat->optionsMenu, 222));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[1].lpstrFilter.find(u"*.*"), WString::npos);
    BobAccepts(2, "notes.txt");
    ASSERT_TRUE(PumpUntil([&] { return Showing(transfers) && TransferDone(u"notes.txt"); }, "notes.txt sent"));
    EXPECT_EQ(ReadDeviceFile(u"\\Inbox\\notes.txt"), notes);
    EXPECT_EQ(transfers->RowTexts().size(), 2u);
    // The chat was open for the second file only: one transfer line, for it.
    std::vector<CMediaFTransferTextControl*> lines;
    for (CMediaBaseControl* control : chat->controls)
        if (auto* line = dynamic_cast<CMediaFTransferTextControl*>(control)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->GetText(), u"Sending file notes.txt\r\nDone");
    ExitAndStop();
}

TEST_F(SendFileTest, TooBigAMissingOrCancelledFileIsNeverOffered) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    bob_ = &bob;
    SignInWithBob(bob);
    const int bobKind = std::stoi(kind);
    // 70 MiB less one byte is offered (the peer refuses it); 70 MiB is refused here with a message.
    const struct {
        const char16_t* path;
        uint64_t size;
        bool offered;
    } cases[] = {
        {u"\\My Documents\\just.bin", 73400319, true},
        {u"\\My Documents\\big.bin", 73400320, false},
    };
    for (const auto& c : cases) {
        plat::fs::Handle file = plat::fs::kInvalidHandle;
        ASSERT_EQ(plat::fs::OpenFile(c.path, plat::fs::Access::Write, plat::fs::Disposition::CreateAlways, file), 0u);
        ASSERT_EQ(plat::fs::SetFileSize(file, c.size), 0u);
        plat::fs::CloseFile(file);
        boxes.clear();
        nextChoice = c.path;
        EXPECT_EQ(Module().SendFile(u"bob", bobKind, 4), c.offered);
        if (c.offered) {
            ASSERT_TRUE(BobSaw("TransferOffered 1"));
            ASSERT_TRUE(bob.Send("refuse-file 1"));
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(u"File size is too big"), WString::npos);
        }
        EXPECT_EQ(plat::fs::DeleteFile(c.path), 0u);
    }
    nextChoice = u"\\My Documents\\missing.txt";
    EXPECT_FALSE(Module().SendFile(u"bob", bobKind, 4));
    nextChoice.clear();  // the dialog cancelled
    EXPECT_FALSE(Module().SendFile(u"bob", bobKind, 4));
    // Only the first was ever offered.
    ASSERT_TRUE(
        PumpUntil([&] { return Module().TransfersView()->RowTexts().size() == 1; }, "the refused offer listed"));
    EXPECT_EQ(bob.Count("TransferOffered 2"), 0u);
    ExitAndStop();
}

// A box another thread asks for while the open or the save dialog is up waits until the dialog has
// closed, and then shows.
TEST_F(SendFileTest, AnotherThreadsBoxWaitsForTheFileDialogs) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    bob_ = &bob;
    SignInWithBob(bob);
    (void)plat::fs::CreateDirectory(u"\\Outbox");  // may be there already
    WriteFile(u"\\Outbox\\a.bin", std::string(300, 'x'));
    bool dialogUp = false, overDialog = false;
    wnd::SetMessageBoxHook([&](const wnd::MessageBoxRecord& box) {
        boxes.push_back(box.text);
        overDialog = overDialog || dialogUp;
        return wnd::IDYES;
    });
    std::thread worker;
    std::vector<bool> dialogs;  // save or open, as they came up
    wnd::SetFileDialogHook([&](const wnd::OPENFILENAME& ofn, bool save, WString* chosen) {
        dialogs.push_back(save);
        dialogUp = true;
        worker = std::thread([] { (void)ui::ShowInfoMessageText(u"From a worker"); });
        (void)velmo::test::ServeUntil(
            wnd::PumpMessages, wnd::NextTimerDueMs, [&] { return ui::WaitingMessageBoxes() == 1 || overDialog; }, 10000,
            "the worker's box asked for");
        dialogUp = false;
        if (!save) return -1;  // the file to send is not chosen
        *chosen = WString(ofn.lpstrInitialDir) + ofn.lpstrFile;
        return 1;
    });
    const struct {
        const char* what;
        std::function<void()> bringUp;
        bool save;
    } cases[] = {
        {"open", [&] { EXPECT_TRUE(ChooseMenuCommand(Module().ContactsView()->MainMenu(), 219)); }, false},
        {"save",
         [&] { ASSERT_TRUE(bob.Send("send-file " + Hex("\\Outbox\\a.bin") + " " + Hex("a.jpg") + " alice " + kind)); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        dialogs.clear();
        overDialog = false;
        c.bringUp();
        ASSERT_TRUE(PumpUntil(
            [&] { return dialogs.size() == 1 && std::count(boxes.begin(), boxes.end(), u"From a worker.") == 1; },
            "the worker's box"));
        worker.join();
        EXPECT_EQ(dialogs, std::vector<bool>{c.save});
        EXPECT_FALSE(overDialog);
    }
    ASSERT_TRUE(PumpUntil([&] { return TransferDone(u"a.jpg"); }, "a.jpg received"));
    ExitAndStop();
}

}  // namespace
