// The history list and its detail view on a headless device, against a host that records what
// the views ask of the program: no service, no engine, no module.
#include <memory>
#include <string>
#include <vector>

#include "app/common_storage.h"
#include "app/module/history_view_host.h"
#include "app/module/history_views.h"
#include "app/module/tests/menu_keys.h"
#include "app/module/view_helpers.h"
#include "platform/text/utf.h"
#include "platform/ui/dialog.h"
#include "ui/tests/view_fixture.h"

namespace {

// The views speak UTF-16, while the log and the expected rows are plain std::string, so text
// passes through here before it is joined or compared.
std::string U8(WStringView s) { return plat::Utf16ToUtf8(s); }

// Each request a test checks becomes one line of text in log, in the order it was made, so a test
// clears the log, drives the view and compares the whole vector. The store is a real
// CCommonStorage, which lets deletions and row order be checked against actual records.
class FakeHistoryHost : public IHistoryViewHost {
public:
    FakeHistoryHost(const ui::CResourceManager& skin, const ui::CLayoutMetrics& metrics)
        : skin_(skin), metrics_(metrics) {
        storage.AddDefaultServices();
    }

    CCommonStorage storage;
    bool online = true;
    std::vector<std::string> log;
    // What a history change does in the program: the list follows the store.
    CHistoryView* list = nullptr;

    CCommonStorage* Storage() override { return &storage; }
    // The brackets tell a display name from a raw peer id: a row reads "<alice>", while a request
    // logged for the same record reads "PlaceCall 1 alice".
    WString DisplayName(int, const WString& peer) override { return u"<" + peer + u">"; }
    const ui::CResourceManager& Skin() override { return skin_; }
    const ui::CLayoutMetrics& Metrics() override { return metrics_; }
    bool IsOnline() override { return online; }
    bool PlaceCall(int kind, const WString& id, bool quiet) override {
        Log("PlaceCall", kind, id, quiet ? " quiet" : "");
        return true;
    }
    void EditNumberAndCall(int kind, const WString& number) override { Log("EditNumberAndCall", kind, number); }
    void CallCellular(int kind, const WString& id) override { Log("CallCellular", kind, id); }
    void OpenChatSession(int kind, const WString& peer) override { Log("OpenChatSession", kind, peer); }
    bool SendFile(const WString& peer, int kind, int fileKind) override {
        Log("SendFile", kind, peer, " " + std::to_string(fileKind));
        return true;
    }
    void ShowHistoryView() override { log.push_back("ShowHistoryView"); }
    // The id in the key is not logged, so two records of the same peer and kind would look alike
    // here.
    void ShowHistoryDetails(const HistoryKey& key) override { Log("ShowHistoryDetails", key.kind, key.peer); }
    void OnHistoryChanged() override {
        log.push_back("OnHistoryChanged");
        // The refresh runs inside the notification, so Rows() is already up to date when a delete
        // command returns. While list is null the change is only logged.
        if (list) list->Refresh();
    }
    void SelectNeighbourTab(bool next) override { log.push_back(next ? "NextTab" : "PreviousTab"); }
    void OnTabCommand(wnd::UINT id) override { log.push_back("OnTabCommand " + std::to_string(id)); }
    void AttachGoToMenu(wnd::HMENU, int) override {}
    void DetachGoToMenu(wnd::HMENU) override {}
    void OnListTalkKey(wnd::LPARAM, const std::function<void()>& callSelected) override { callSelected(); }
    void OnHistoryActivated(wnd::HWND) override {}
    void Exit(bool confirm) override { log.push_back(confirm ? "Exit ask" : "Exit now"); }
    void OnEndKeyReleased() override { log.push_back("OnEndKeyReleased"); }

private:
    // Builds "what kind peer" and appends more as it is, so callers put the leading space in
    // themselves: SendFile with kind 1, carol and file kind 1 gives "SendFile 1 carol 1".
    void Log(const char* what, int kind, const WString& peer, const std::string& more = {}) {
        log.push_back(std::string(what) + " " + std::to_string(kind) + " " + U8(peer) + more);
    }
    const ui::CResourceManager& skin_;
    const ui::CLayoutMetrics& metrics_;
};

struct Call {
    int kind;
    const char16_t* peer;
    int id;
};

// Starts every test with four records, an active list view on row 0 and the host wired to refresh
// that list.
class HistoryViewsTest : public velmo::test::ViewTest {
protected:
    static constexpr int kSip = 7, kCellular = 9;
    void SetUp() override {
        ViewTest::SetUp();
        host_ = std::make_unique<FakeHistoryHost>(Skin(), Metrics());
        // Newest first: Alice, then the cellular number, then Bob's SIP number, then Carol.
        for (const Call& c : {Call{1, u"carol", 100}, Call{kSip, u"+4420", 200}, Call{kCellular, u"+4411", 300},
                              Call{1, u"alice", 400}}) {
            auto* record = new HistoryRecord;
            record->serviceKind = c.kind;
            record->peer = c.peer;
            record->id = c.id;
            record->start.minute = uint8_t(c.id / 100);
            host_->storage.InsertHistoryRecord(record);
        }
        view_ = new CHistoryView(*host_);
        ASSERT_TRUE(view_->CreateView());
        // Set only once the view has its window, because OnHistoryChanged refreshes through this
        // pointer.
        host_->list = view_;
        Core().SetActiveView(view_);
        wnd::PumpMessages();
        ASSERT_EQ(Rows(), (std::vector<std::string>{"<alice>", "<+4411>", "<+4420>", "<carol>"}));
    }
    void TearDown() override {
        // The view holds a reference to the host, so its window goes before host_ is reset. The
        // check covers a set-up that stopped before the view was made.
        if (view_) wnd::DestroyWindow(view_->Handle());
        host_.reset();
        ViewTest::TearDown();
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (const WString& r : view_->RowTexts()) rows.push_back(U8(r));
        return rows;
    }
    void Press(wnd::UINT vk) {
        wnd::Key(vk);
        wnd::PumpMessages();
    }
    // Counts Down presses from the top, so it reaches the right row only when row 0 is selected
    // beforehand. A failed assertion here leaves this helper, not the calling test.
    void SelectRow(int row) {
        for (int n = 0; n < row; ++n) Press(wnd::VK_DOWN);
        ASSERT_EQ(view_->List()->GetSelection(), row);
    }
    // Enter on the selected row; true when it opened the call-type popup (closed again unused).
    bool EnterOpensPopup() {
        bool popup = false;
        // The hook has to be in place before Enter is pressed: a popup menu runs its own modal
        // loop inside Press, and the Escape sent from the hook is what ends it.
        wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND) {
            if (kind != wnd::ModalKind::Menu) return;
            popup = true;
            wnd::Key(wnd::VK_ESCAPE);
        });
        Press(wnd::VK_RETURN);
        // The hook captures the local popup by reference, so it must not outlive this call.
        wnd::SetModalHook(nullptr);
        return popup;
    }

    std::unique_ptr<FakeHistoryHost> host_;
    CHistoryView* view_ = nullptr;
};

TEST_F(HistoryViewsTest, EnterCallsARowsPeerWithItsKindOrOffersTheWays) {
    struct Case {
        int row;
        bool online;
        std::vector<std::string> log;
        bool popup;
    };
    // Row 0 appears twice to show that the connection alone decides: online, alice is called at
    // once; offline, the same row opens the popup and nothing is logged.
    const Case cases[] = {
        {0, true, {"PlaceCall 1 alice"}, false},
        {3, true, {"PlaceCall 1 carol"}, false},
        // A number, or no service to call through: the user picks the way.
        {1, true, {}, true},
        {2, true, {}, true},
        {0, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        host_->online = c.online;
        // The cases share one view, so each goes back to row 0, where SelectRow starts counting.
        view_->List()->SetSelection(0);
        view_->OnSelectionChanged();
        SelectRow(c.row);
        host_->log.clear();
        EXPECT_EQ(EnterOpensPopup(), c.popup);
        EXPECT_EQ(host_->log, c.log);
    }
}

TEST_F(HistoryViewsTest, OptionsReachTheSelectedRecordsPeer) {
    struct Case {
        int row;
        wnd::UINT command;
        std::string expected;
    };
    // The kind in the log is that of the chosen way, not of the record: row 1 is stored with kind
    // 9, yet the SIP command asks for 7. Row 2 already has kind 7 and is dialled without the
    // editor.
    const Case cases[] = {
        {0, CHistoryView::kCmdChat, "OpenChatSession 1 alice"},
        {0, CHistoryView::kCmdDetails, "ShowHistoryDetails 1 alice"},
        // A cellular record's number goes to the number editor before a gateway dials it.
        {1, CHistoryView::kCmdSip, "EditNumberAndCall 7 +4411"},
        {2, CHistoryView::kCmdSip, "PlaceCall 7 +4420"},
        {3, CHistoryView::kCmdSendImages, "SendFile 1 carol 1"},
    };
    // Registers a service under kind 7, the kind both SIP cases expect to be asked for.
    host_->storage.AddService(new ServiceRecord{u"SIP", kSip, true, true});
    // Files go to a buddy the store knows and that is not offline.
    BuddyChangeRange range;
    host_->storage.UpdateBuddy(ContactStatusInfo{u"Carol", u"carol", 1, 1, PRESENCE_ONLINE, 0}, range);
    // The view is told of the connection separately from the host's online flag, which is already
    // true.
    view_->SetOnline(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        view_->List()->SetSelection(c.row);
        view_->OnSelectionChanged();
        host_->log.clear();
        if (c.command == CHistoryView::kCmdDetails)
            Press(wnd::VK_F1);  // the left soft key
        else
            ASSERT_TRUE(program_test::ChooseMenuCommand(OptionsMenuOf(view_->menuBar), c.command));
        // Comparing the whole log also proves that a command makes exactly one request.
        EXPECT_EQ(host_->log, std::vector<std::string>{c.expected});
    }
}

TEST_F(HistoryViewsTest, DeleteRemovesTheSelectedRecordAndKeysMoveBetweenTabs) {
    SelectRow(2);
    ASSERT_TRUE(program_test::ChooseMenuCommand(OptionsMenuOf(view_->menuBar), CHistoryView::kCmdDelete));
    // Deleting asks the host for nothing but the change notice; the row disappears through the
    // refresh that notice sets off.
    EXPECT_EQ(host_->log, std::vector<std::string>{"OnHistoryChanged"});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"<alice>", "<+4411>", "<carol>"}));
    host_->log.clear();
    Press(wnd::VK_LEFT);
    Press(wnd::VK_RIGHT);
    EXPECT_EQ(host_->log, (std::vector<std::string>{"PreviousTab", "NextTab"}));
}

TEST_F(HistoryViewsTest, DetailViewShowsItsRecordUntilItIsDeleted) {
    CHistoryDetailView* detail = new CHistoryDetailView(*host_);
    ASSERT_TRUE(detail->CreateView());
    // Index 3 in the store is the last row of the list, as both run newest first. The result is a
    // copy, so it stays usable after the record is deleted.
    const std::optional<HistoryRecord> carol = HistoryRecordAt(host_->storage, 3);
    ASSERT_TRUE(carol);
    // The view is given a key rather than an index, so it can tell that its record is gone instead
    // of showing whichever one moved into its place.
    detail->ShowRecord(HistoryKey::Of(*carol));
    Core().SetActiveView(detail);
    wnd::PumpMessages();
    ASSERT_EQ(detail->Lines().size(), 4u);
    EXPECT_EQ(U8(detail->Lines()[0]), "<carol>");
    host_->log.clear();
    // The detail view's Options are on the left soft key.
    const wnd::HMENU options = OptionsMenuOf(detail->menuBar);
    ASSERT_TRUE(program_test::ChooseMenuCommand(options, CHistoryDetailView::kCmdCall, nullptr, wnd::VK_F1));
    ASSERT_TRUE(program_test::ChooseMenuCommand(options, CHistoryDetailView::kCmdDelete, nullptr, wnd::VK_F1));
    // The order matters: the change is announced first, so the list has dropped carol by the time
    // the view asks to go back to it.
    EXPECT_EQ(host_->log, (std::vector<std::string>{"PlaceCall 1 carol", "OnHistoryChanged", "ShowHistoryView"}));
    EXPECT_FALSE(detail->Record());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"<alice>", "<+4411>", "<+4420>"}));
    // TearDown knows only the list view, so this window is destroyed here, while the host it
    // refers to still exists.
    wnd::DestroyWindow(detail->Handle());
}

}  // namespace
