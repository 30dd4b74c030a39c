// The transfers screen alone, against a fake host and a list of its own (no engine, no service):
// the selected transfer's peer reaches the host's calls and chat, the Go To menu goes into the
// options, and the keys move along the tabs.
#include <memory>
#include <string>
#include <vector>

#include "app/module/transfers_view.h"
#include "app/module/view_helpers.h"
#include "platform/text/utf.h"
#include "platform/ui/screen.h"
#include "testing/support/temp_root.h"
#include "ui/tests/view_fixture.h"

namespace {

// Drives the transfers view with commands, keys and a close message, and checks what it asks of
// its host. The fake host turns the view's requests into lines of text in one vector, which the
// tests compare whole, so a missing, extra or reordered request fails too. The fixture builds the
// host and a two-item list before the view that is given both, and closes the view while they
// still exist. Setup itself already leaves a line in the vector, so later steps clear it before
// they act.
class FakeTransferHost : public ITransferViewHost {
public:
    FakeTransferHost(ui::CResourceManager& skin, ui::CViewCore& core) : skin_(skin), core_(core) {}
    ui::CResourceManager* Skin() const override { return &skin_; }
    ui::CViewCore* ViewCore() const override { return &core_; }
    // The engine, the storage and the tab bar are all null here, so whatever the tests drive has
    // to work without them.
    IMessagingEngine* Engine() const override { return nullptr; }
    CCommonStorage* Storage() const override { return nullptr; }
    ui::CTabControl* TabBar() const override { return nullptr; }
    bool IsOnline() const override { return online; }

    // The position goes into the recorded text, but the menu handle is kept apart: its value is
    // known only at run time, so no expected string could hold it.
    void AttachGoToMenu(wnd::HMENU menu, int position) override {
        calls.push_back("attach go-to " + std::to_string(position));
        attachedTo = menu;
    }
    void DetachGoToMenu(wnd::HMENU) override { calls.push_back("detach go-to"); }
    void SelectNeighbourTab(bool next) override { calls.push_back(next ? "next tab" : "previous tab"); }
    void CloseTransfersPage() override { calls.push_back("close page"); }
    // The path to fill in is left untouched, so a move ends here with only the offered name
    // recorded.
    bool ChooseSaveFile(const WString& offeredName, WString&) override {
        calls.push_back("choose " + plat::Utf16ToUtf8(offeredName));
        return false;  // the user cancels
    }
    void ChatWithPeer(int kind, const WString& peer) override { Note("chat", kind, peer); }
    bool PlaceCall(int kind, const WString& id, bool quiet) override {
        Note(quiet ? "quiet call" : "call", kind, id);
        return true;
    }
    void EditNumberAndCall(int kind, const WString& number) override { Note("edit number", kind, number); }
    void CallCellular(int kind, const WString& id) override { Note("cellular", kind, id); }
    // The gateway's kind comes before the peer's: gateway 2 for carol on service 5 is noted as
    // "gateway 2 5 carol".
    void CallThroughGateway(int gatewayKind, int kind, const WString& id) override {
        Note("gateway " + std::to_string(gatewayKind), kind, id);
    }
    void Exit(bool confirm) override { calls.push_back(confirm ? "exit, asking" : "exit"); }
    void OnEndKeyReleased() override { calls.push_back("end key"); }

    bool online = true;
    wnd::HMENU attachedTo = nullptr;
    std::vector<std::string> calls;

private:
    void Note(const std::string& what, int kind, const WString& peer) {
        calls.push_back(what + " " + std::to_string(kind) + " " + plat::Utf16ToUtf8(peer));
    }
    ui::CResourceManager& skin_;
    ui::CViewCore& core_;
};

// The provider's list, as the view reads it.
class Items : public addons::IItemAccessor {
public:
    // The returned pointer stays good when later items are added, since the vector moves only the
    // owning pointers; removing the item ends it.
    addons::TransferItem* Add(uint8_t id, uint32_t kind, const WString& peer, const WString& file) {
        auto item = std::make_unique<addons::TransferItem>();
        item->transferId = id;
        item->serviceKind = kind;
        item->peerId = peer;
        item->peerName = peer;
        item->fileName = file;
        item->filePath = u"/My Documents/" + file;
        item->state = addons::TransferItem::kDone;
        item->percent = 100;
        items_.push_back(std::move(item));
        return items_.back().get();
    }
    addons::TransferItem* GetAt(size_t index) override { return index < items_.size() ? items_[index].get() : nullptr; }
    addons::TransferItem* FindById(uint8_t id) override {
        for (auto& item : items_)
            if (item->transferId == id) return item.get();
        return nullptr;
    }
    // On failure the index is left equal to the item count, so it must not be used unless the
    // result is true.
    bool FindIndex(uint8_t id, size_t& index) override {
        for (index = 0; index < items_.size(); ++index)
            if (items_[index]->transferId == id) return true;
        return false;
    }
    size_t GetCount() override { return items_.size(); }
    size_t GetActiveCount() override { return 0; }
    // The index must be below the count, as it is not checked. The item is destroyed, and pointers
    // to it dangle.
    void Remove(size_t index) override { items_.erase(items_.begin() + std::ptrdiff_t(index)); }
    // The sorts keep the order in which items were added, so a row's index is fixed by the calls
    // to Add.
    void SortByName() override {}
    void SortBySize() override {}
    void SortByTime() override {}

private:
    std::vector<std::unique_ptr<addons::TransferItem>> items_;
};

class TransfersViewHostTest : public velmo::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        host_ = std::make_unique<FakeTransferHost>(Skin(), Core());
        items_.Add(1, 3, u"bob", u"a.jpg");
        items_.Add(2, 5, u"carol", u"b.txt");
        view_ = new CTransferView(*host_, &items_);
        ASSERT_TRUE(view_->CreateView());
        ShowView(view_);
    }
    // The host and the list are members, destroyed only after this has run, so both outlive the
    // view that refers to them.
    void TearDown() override {
        CloseView(view_);  // frees the view
        ViewTest::TearDown();
    }
    // The message is handled before the call returns, so the host's record can be checked at once
    // without pumping.
    void Command(wnd::UINT id) { wnd::SendMessage(view_->Handle(), wnd::WM_COMMAND, id, 0); }

    velmo::test::TempRoot root_;  // the device's settings the screen reads
    Items items_;
    std::unique_ptr<FakeTransferHost> host_;
    CTransferView* view_ = nullptr;
};

TEST_F(TransfersViewHostTest, CommandsReachTheHostWithTheSelectedTransfersPeer) {
    struct Case {
        wnd::UINT command;
        bool online;
        std::vector<std::string> calls;
    } cases[] = {
        {CTransferView::kCmdChat, true, {"chat 5 carol"}},
        {CTransferView::kCmdChat, false, {}},
        {CTransferView::kCmdCall, true, {"call 5 carol"}},
        // Offline, the service cannot call: the number editor comes up empty.
        {CTransferView::kCmdCall, false, {"edit number 5 +"}},
        {CTransferView::kCmdCellular, true, {"cellular 5 carol"}},
        {CTransferView::kCmdSkypeOut, true, {"gateway 2 5 carol"}},
        {CTransferView::kCmdSip, true, {"gateway 7 5 carol"}},
        {CTransferView::kCmdMove, true, {"choose b.txt"}},
        {CTransferView::kCmdClose, true, {"close page"}},
    };
    // Index 1 is carol on service 5; a view that took the first row instead would report "3 bob".
    view_->List()->SetSelection(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << (c.online ? " online" : " offline"));
        host_->online = c.online;
        // One view serves all the cases, so without this each would also see the lines of those
        // before it.
        host_->calls.clear();
        Command(c.command);
        EXPECT_EQ(host_->calls, c.calls);
    }
    // The cancelled move left the transfer where it was.
    EXPECT_EQ(items_.GetAt(1)->filePath, u"/My Documents/b.txt");
}

TEST_F(TransfersViewHostTest, GoToMenuGoesIntoTheOptionsAndKeysMoveAlongTheTabs) {
    EXPECT_EQ(host_->calls, std::vector<std::string>{"attach go-to 8"});
    ASSERT_NE(host_->attachedTo, nullptr);
    EXPECT_EQ(host_->attachedTo, OptionsMenuOf(view_->menuBar));
    host_->calls.clear();
    for (wnd::UINT key : {wnd::VK_RIGHT, wnd::VK_LEFT}) wnd::Key(key);
    wnd::PumpMessages();
    EXPECT_EQ(host_->calls, (std::vector<std::string>{"next tab", "previous tab"}));

    host_->calls.clear();
    // The fake only notes the exit, so the view is still there for TearDown to close.
    wnd::SendMessage(view_->Handle(), wnd::WM_CLOSE);
    EXPECT_EQ(host_->calls, std::vector<std::string>{"exit, asking"});
}

}  // namespace
