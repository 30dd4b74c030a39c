// Add-ons and the chat, in the running program: an add-on that follows chats hears a chat open,
// how full its history is and its close, also when sign-out or exit closes it; a chat an add-on
// opens gets its tab; Up and Down move between the add-on controls in a chat's history or scroll it.
#include <algorithm>
#include <vector>

#include "addons/controls/base_control.h"
#include "addons/event_providers.h"
#include "app/module/chat_view.h"
#include "app/module/module_addons.h"
#include "app/module/tests/addon_samples_push.h"
#include "app/module/tests/signed_in_fixture.h"
#include "engine/tests/peer_process.h"
#include "ui/tab_control.h"

namespace program_test {
namespace {

constexpr uint16_t kWatch = 403;
constexpr const char* kAnnounce = R"sample(
(NC (entry 403 24 1 "Watch" "Follows chats" (param 1 "no icon" "plain")))
)sample";

// A client command of the add-on whose actions are given in sample form.
std::string Command(int id, const std::string& actions) {
    return "(CC 403 (command " + std::to_string(id) + " 2 \"c\" (actions " + actions + ")))";  // runs on arrival
}
std::string Script(const std::string& text) { return "(action 23 (params (param 1 \"s\" \"" + text + "\")))"; }

// The chat provider's events as the add-on runtime hears them.
class ChatEventLog : public addons::IDataConsumer {
public:
    struct Event {
        uint32_t kind;
        uint32_t serviceKind;
        WString contact;
        bool operator==(const Event&) const = default;
    };
    void OnData(const addons::BaseProviderData& record) override {
        if (record.providerId != addons::kProviderChat) return;
        const auto& chat = static_cast<const addons::BaseChatProviderData&>(record);
        if (chat.kind != addons::BaseChatProviderData::kOccupied) events.push_back({chat.kind, chat.number, chat.text});
    }
    std::vector<Event> events;
};

class ChatAddOnsTest : public SignedInTest {
protected:
    // The module goes before the fixture's members: the event log outlives its provider.
    void TearDown() override {
        program.Stop();
        SignedInTest::TearDown();
    }
    void SubscribeToWatch() {
        CModuleAddOns* addOns = Module().AddOns();
        PushAddonSample(service, "alice", kAnnounce);
        ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().FindChannel(kWatch) != nullptr; }, "announced"));
        addOns->ChangeAddOnSubscription(kWatch, true, u"", u"");
        ASSERT_TRUE(PumpUntil([&] { return addOns->Manager().IsSubscribed(kWatch); }, "subscribed"));
    }
    void Push(const std::string& text) { PushAddonSample(service, "alice", text.c_str()); }
    // Whether a message of the add-on's scripts reached the service with that text in it.
    bool Sent(const std::string& text) {
        for (const std::string& body : service.GetFeatures().AddonBodies("alice"))
            if (body.rfind("SC", 0) == 0 && body.find(text) != std::string::npos) return true;
        return false;
    }
    // Asks the add-on to send the chat's fill level as it knows it, under a name of its own.
    void AskLevel(int id, const std::string& name) {
        Push(Command(id, "(action 30 (params (param 1 \"c\" \"bob\") (param 1 \"k\" \"" + kind +
                             "\") (param 1 \"r\" \"" + name + "\"))) " +
                             Script("velmo.SendToServer('" + name + "[' + velmo.GetParameter('" + name + "') + ']')")));
    }
    CChatView* ChatWithBob() {
        const auto& views = Module().ChatViews();
        return views.empty() ? nullptr : views.front();
    }
    // Bob writes; his chat opens while the log listens.
    void BobOpensAChat(engine_test::PeerProcess& bob) {
        ASSERT_TRUE(Module().AddOns()->Providers().Subscribe(&log, addons::kProviderChat));
        ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("hello alice")));
        ASSERT_TRUE(PumpUntil([&] { return ChatWithBob() != nullptr; }, "bob's chat"));
        ASSERT_EQ(log.events, std::vector<ChatEventLog::Event>{Opened()});
    }
    ChatEventLog::Event Opened() { return {addons::BaseChatProviderData::kOpened, uint32_t(std::stoul(kind)), u"bob"}; }
    ChatEventLog::Event Closed() { return {addons::BaseChatProviderData::kClosed, uint32_t(std::stoul(kind)), u"bob"}; }
    const ui::CTabControl::Tab* TabOf(ui::CBaseView* view) {
        for (const ui::CTabControl::Tab& tab : Module().TabBar()->tabs)
            if (tab.view == view) return &tab;
        return nullptr;
    }
    ChatEventLog log;
};

TEST_F(ChatAddOnsTest, AnAddOnFollowingChatsSeesTheOpenTheFillLevelAndTheClose) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_NO_FATAL_FAILURE(SubscribeToWatch());
    // Every chat that opens tells the add-on its contact.
    Push(Command(1, "(action 29 (params (param 1 \"r\" \"who\") (param 10 \"then\" (actions " +
                        Script("velmo.SendToServer('opened ' + velmo.GetParameter('who'))") + "))))"));

    // Before any chat the add-on knows no level (and, the commands running in order, follows chats).
    AskLevel(2, "before");
    ASSERT_TRUE(PumpUntil([&] { return Sent("before[]"); }, "no level before the chat"));

    ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex("hello alice")));
    CChatView* chat = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            chat = ChatWithBob();
            return chat && chat->HistoryText().find(u"hello alice") != WString::npos;
        },
        "bob's chat"));
    ASSERT_TRUE(PumpUntil([&] { return Sent("opened " + kind + " : bob"); }, "the open at the add-on"));

    // The level the add-on holds is the one the chat reported after bob's line.
    ASSERT_GT(chat->FillLevel(), 0);
    const std::string level = std::to_string(std::min(chat->FillLevel(), 255));
    AskLevel(3, "level");
    ASSERT_TRUE(PumpUntil([&] { return Sent("level[" + level + "]"); }, "the fill level at the add-on"))
        << "the chat's level " << level;

    // Close (command 110): the add-on forgets the chat.
    wnd::PostMessage(chat->Handle(), wnd::WM_COMMAND, CChatView::kCmdClose, 0);
    ASSERT_TRUE(PumpUntil([&] { return ChatWithBob() == nullptr; }, "the chat closed"));
    AskLevel(4, "after");
    ASSERT_TRUE(PumpUntil([&] { return Sent("after[]"); }, "no level after the close"));
    ExitAndStop();
}

TEST_F(ChatAddOnsTest, ChatsClosedBySignOutReportTheirCloseOnce) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_NO_FATAL_FAILURE(BobOpensAChat(bob));
    Module().SignOut();
    EXPECT_EQ(ChatWithBob(), nullptr);
    EXPECT_EQ(log.events, (std::vector<ChatEventLog::Event>{Opened(), Closed()}));
    // The chat is gone: the exit that follows has nothing more to report.
    ExitAndStop();
    EXPECT_EQ(log.events, (std::vector<ChatEventLog::Event>{Opened(), Closed()}));
}

TEST_F(ChatAddOnsTest, ChatsClosedByExitReportTheirClose) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_NO_FATAL_FAILURE(BobOpensAChat(bob));
    ExitAndStop();
    EXPECT_EQ(log.events, (std::vector<ChatEventLog::Event>{Opened(), Closed()}));
}

TEST_F(ChatAddOnsTest, AChatAnAddOnOpensGetsItsTab) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_NO_FATAL_FAILURE(SubscribeToWatch());
    const std::string openChat = "(action 19 (params (param 1 \"c\" \"bob\") (param 1 \"k\" \"" + kind + "\")))";

    // Not on screen: the chat gets its tab, cycling its two icon frames, and the buddy list stays in
    // front.
    Push(Command(1, openChat));
    CChatView* chat = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (chat = ChatWithBob()) != nullptr && TabOf(chat); }, "the chat's tab"));
    EXPECT_TRUE(chat->hasTab);
    EXPECT_EQ(TabOf(chat)->sortKey, 2);
    EXPECT_FALSE(TabOf(chat)->attention);
    EXPECT_TRUE(TabOf(chat)->cycling);
    EXPECT_EQ(TabOf(chat)->frameCount, 2);
    EXPECT_TRUE(Showing(Module().ContactsView()));

    // Opened again while on screen: it stays in front with its one tab, which no longer cycles.
    Module().OnTabSelected(chat);
    ASSERT_TRUE(PumpUntil([&] { return Showing(chat) && !TabOf(chat)->cycling; }, "the chat on screen"));
    const size_t tabs = Module().TabBar()->tabs.size();
    Push(Command(2, openChat));
    Push(Command(3, Script("velmo.SendToServer('opened again')")));
    ASSERT_TRUE(PumpUntil([&] { return Sent("opened again"); }, "the second open done"));
    EXPECT_EQ(Module().ChatViews().size(), 1u);
    EXPECT_EQ(Module().TabBar()->tabs.size(), tabs);
    EXPECT_TRUE(Showing(chat));
    ExitAndStop();
}

// A note in the conversation with bob: text view in the chat container with its flag, taller than
// half the history, with one command so that it can be the active control.
std::string Note(int message, const std::string& name, const std::string& kind) {
    return "(MD 403 " + std::to_string(message) + " (controls (control 0 \"" + name +
           "\" (disp 2 2 (param 1 \"who\" \"bob\") " + kind + " 1 0 0 0 100 70 0 0) (param 1 \"text\" \"" + name +
           "\") (commands (command 1 0 \"hi\" (actions))))) (commands))";
}

TEST_F(ChatAddOnsTest, UpAndDownMoveBetweenTheChatsControlsOrScrollItsHistory) {
    engine_test::PeerProcess bob({service.BaseUrl(), "bob", "Bob", "secret"});
    SignInWithBob(bob);
    ASSERT_NO_FATAL_FAILURE(SubscribeToWatch());
    Push("(CD 403 1 (commands) (params) (controls))");
    CChatView* chat = nullptr;
    auto bobSays = [&](const std::string& line) {
        ASSERT_TRUE(bob.Send("chat " + kind + " alice " + Hex(line)));
        ASSERT_TRUE(PumpUntil(
            [&] {
                chat = ChatWithBob();
                return chat && chat->HistoryText().find(Wide(line)) != WString::npos;
            },
            "bob's line"));
    };
    ASSERT_NO_FATAL_FAILURE(bobSays("line 0"));
    ASSERT_TRUE(Module().OpenChat(std::stoi(kind), u"bob"));
    ASSERT_TRUE(PumpUntil([&] { return Showing(chat); }, "the chat on screen"));
    const wnd::HWND input = chat->InputEdit();
    ui::CScrollableContainer& history = *chat->history;
    struct Case {
        const char* name;
        int active;  // the note active before; -1: none
        int line;
        wnd::UINT key;
        int activeAfter;  // the note active afterwards; -1: none; -2: not looked at
        int lineAfter;
        bool toInput;  // the focus goes to the input field
    };
    CMediaBaseControl* notes[3] = {};
    auto run = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        if (c.active >= 0) {
            ASSERT_TRUE(chat->SetActiveControl(notes[c.active]));
        } else {
            wnd::SetFocus(input);
        }
        history.ScrollTo(c.line);
        ASSERT_EQ(history.scrollInfo.nPos, c.line);
        wnd::Key(c.key);
        wnd::PumpMessages();
        if (c.activeAfter > -2) {
            EXPECT_EQ(chat->GetActiveControl(), c.activeAfter < 0 ? nullptr : notes[c.activeAfter]);
        }
        EXPECT_EQ(history.scrollInfo.nPos, c.lineAfter);
        if (c.toInput) {
            EXPECT_EQ(wnd::GetFocus(), input);
        }
    };

    // Only text, more than the pane holds: Up and Down scroll, Down also goes to the input field.
    for (int i = 1; i < 16; ++i) ASSERT_NO_FATAL_FAILURE(bobSays("line " + std::to_string(i)));
    ASSERT_TRUE(history.scrollBarShown);
    ASSERT_EQ(chat->GetActiveControl(), nullptr);
    const Case textOnly[] = {
        {"up without controls scrolls up", -1, 3, wnd::VK_UP, -1, 2, false},
        {"down without controls scrolls to the input", -1, 0, wnd::VK_DOWN, -1, 1, true},
    };
    for (const Case& c : textOnly) ASSERT_NO_FATAL_FAILURE(run(c));

    // A note, text, a note, text, a note, text: each note is taller than half the pane.
    const char* names[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        Push(Note(i + 1, names[i], kind));
        ASSERT_TRUE(
            PumpUntil([&] { return (notes[i] = chat->FindControl(nullptr, Wide(names[i]))) != nullptr; }, "the note"));
        ASSERT_NO_FATAL_FAILURE(bobSays("after " + std::to_string(i)));
    }
    wnd::RECT pane;
    wnd::GetClientRect(history.Handle(), &pane);
    const int lineHeight = history.lineHeight;
    ASSERT_GT(lineHeight, 0);
    // The line at which a note's top is at the pane's top, and the last line.
    auto lineOf = [&](int note) { return notes[note]->y / lineHeight; };
    const int last = history.scrollInfo.nMax - int(history.scrollInfo.nPage) + 1;
    ASSERT_LT(notes[1]->y, last * lineHeight) << "the second note must leave the view upwards at the end";
    ASSERT_GE(notes[2]->y, pane.Height()) << "the third note must be below the view at the start";
    ASSERT_GT(lineOf(0), 0) << "text must come before the first note";
    // A line short of the end with the third note's top in view.
    const int nearEnd = std::min(lineOf(2), last - 1);
    ASSERT_GE(notes[2]->y - nearEnd * lineHeight, 0);
    ASSERT_LT(notes[2]->y - nearEnd * lineHeight, pane.Height());
    const Case withNotes[] = {
        {"up on a note in view takes the one before", 1, lineOf(1), wnd::VK_UP, 0, lineOf(1), false},
        {"up on a note out of view above scrolls", 1, last, wnd::VK_UP, 1, last - 1, false},
        {"up on the first note scrolls", 0, lineOf(0), wnd::VK_UP, 0, lineOf(0) - 1, false},
        {"down on a note in view takes the next", 0, lineOf(0), wnd::VK_DOWN, 1, lineOf(0), false},
        {"down on a note below the view scrolls", 2, 0, wnd::VK_DOWN, 2, 1, false},
        // Leaving the notes gives the first one back the selection (the host's own rule).
        {"down on the last note goes to the input", 2, nearEnd, wnd::VK_DOWN, -2, nearEnd + 1, true},
        {"down at the end on a note above takes the next", 1, last, wnd::VK_DOWN, 2, last, false},
    };
    for (const Case& c : withNotes) ASSERT_NO_FATAL_FAILURE(run(c));
    ExitAndStop();
}

}  // namespace
}  // namespace program_test
