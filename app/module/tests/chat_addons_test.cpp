// Add-ons and the chat, in the running program: an add-on that follows chats hears a chat open,
// how full its history is and its close.
#include <algorithm>

#include "addons/controls/base_control.h"
#include "app/module/chat_view.h"
#include "app/module/module_addons.h"
#include "app/module/tests/addon_samples_push.h"
#include "app/module/tests/signed_in_fixture.h"
#include "engine/tests/peer_process.h"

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

class ChatAddOnsTest : public SignedInTest {
protected:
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

}  // namespace
}  // namespace program_test
