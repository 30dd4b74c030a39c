// Add-on pages and the view manager: which view gets a message's controls, what replaces what,
// and how commands and keys leave a page.
#include <gtest/gtest.h>

#include "addons/action_codes.h"
#include "addons/controls/base_control.h"
#include "addons/views/media_view.h"
#include "addons/views/media_view_manager.h"
#include "addons/views/tests/views_fixture.h"
#include "platform/ui/menu.h"
#include "ui/form_fields.h"

namespace addon_views_test {
namespace {

using addons_test::Action;
using addons_test::Command;

MediaChannelControl* TextControl(const char16_t* name, uint32_t target, bool hidden = false) {
    auto* m = new MediaChannelControlText;
    m->name = name;
    m->parameters[0] = addons_test::Text(u"", u"hello");
    m->disposition.target = target;
    m->disposition.hidden = hidden;
    auto* layout = new AbsoluteLayoutStructure;
    layout->width = 50;
    layout->height = 20;
    m->disposition.layout.kind = kLayoutAbsolute;
    m->disposition.layout.record = layout;
    return m;
}

std::unique_ptr<MediaChannelMessageInfo> Message(uint16_t channel, std::vector<MediaChannelControl*> controls,
                                                 std::vector<MediaChannelCommand*> commands = {}) {
    auto m = std::make_unique<MediaChannelMessageInfo>();
    m->channelId = channel;
    m->controls = std::move(controls);
    m->commands = std::move(commands);
    return m;
}

class MediaViewTest : public AddOnViewsTest {
protected:
    void SetUp() override {
        AddOnViewsTest::SetUp();
        Announce(12, u"Weather", kChannelListed, true);
        manager = std::make_unique<CMediaChannelViewManager>(host, &executor, nullptr);
    }
    void TearDown() override {
        manager.reset();
        AddOnViewsTest::TearDown();
    }
    std::vector<std::string> Names(CMediaView* view) {
        std::vector<std::string> names;
        for (CMediaBaseControl* c : view->controls) names.push_back(WideToUtf8(c->Name()));
        std::sort(names.begin(), names.end());
        return names;
    }

    addons_test::Fakes fakes;
    CCommandExecutor executor{&fakes, nullptr};
    std::unique_ptr<CMediaChannelViewManager> manager;
};

TEST_F(MediaViewTest, MessagesBuildAndReplaceThePage) {
    manager->HandleChannelMessage(Message(12, {TextControl(u"a", 3), TextControl(u"b", 0)}));
    ASSERT_EQ(manager->ChannelViews().size(), 1u);
    CMediaView* page = manager->ChannelViews()[0];
    EXPECT_EQ(Names(page), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(page->caption, u"Weather");
    EXPECT_EQ(host.log, (std::vector<std::string>{"show page", "show page"}));

    // A second message replaces the page's controls; a hidden control does not announce the page;
    // commands that all have kind bit 1 build no menu.
    host.log.clear();
    manager->HandleChannelMessage(Message(12, {TextControl(u"c", 3, true)}, {Command(0x03)}));
    ASSERT_EQ(manager->ChannelViews().size(), 1u);
    EXPECT_EQ(Names(page), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(host.log.empty());

    // A control for the buddies view goes nowhere without one.
    manager->HandleChannelMessage(Message(12, {TextControl(u"d", 1)}));
    EXPECT_EQ(manager->FindControlByKey(12, u"d"), nullptr);
}

TEST_F(MediaViewTest, MessageCommandsBecomeAMenuThatRunsTheirActions) {
    manager->HandleChannelMessage(
        Message(12, {TextControl(u"a", 3)},
                {Command(0x01, {Action(kActionSendToServer, {addons_test::Text(u"ask", u"forecast")})})}));
    CMediaView* page = manager->FindChannelView(12);
    ASSERT_NE(page, nullptr);
    wnd::HMENU options = page->GetMenu(4);
    ASSERT_NE(options, nullptr);
    // The first item with data is the message's command.
    wnd::UINT id = 0;
    for (int i = 0; i < wnd::GetMenuItemCount(options) && !id; ++i) {
        wnd::MENUITEMINFO info;
        info.fMask = wnd::MIIM_DATA | wnd::MIIM_ID;
        if (wnd::GetMenuItemInfo(options, wnd::UINT(i), true, &info) && info.dwItemData) id = info.wID;
    }
    ASSERT_NE(id, 0u);
    wnd::SendMessage(page->Handle(), wnd::WM_COMMAND, id, 0);
    ASSERT_FALSE(fakes.log.empty());
    EXPECT_EQ(fakes.log.back(), "SC @12 T:ask=forecast");
    // An id that no menu knows is ignored.
    const size_t seen = fakes.log.size();
    wnd::SendMessage(page->Handle(), wnd::WM_COMMAND, 1999, 0);
    EXPECT_EQ(fakes.log.size(), seen);
}

TEST_F(MediaViewTest, KeysLookupsAndClosing) {
    // Two hosts with the same name for the same add-on: the one registered first wins.
    manager->HandleChannelMessage(Message(12, {TextControl(u"a", 3)}));
    CMediaView* page = manager->FindChannelView(12);
    CMediaView* other = manager->CreateChannelView(13);
    ASSERT_NE(other, nullptr);
    auto* model = TextControl(u"a", 3);
    TCreationParameters p;
    p.model = model;
    p.host = other;
    p.channel = 12;
    CMediaBaseControl* twin = CreateMediaControl(p);
    ApplyControlLayout(twin);
    AttachToHost(twin);
    EXPECT_EQ(manager->FindControlByKey(12, u"a")->host, page);

    // Back without an active control leaves the page; Close takes the page away.
    host.log.clear();
    page->activeControl = nullptr;
    wnd::SendMessage(page->Handle(), wnd::WM_HOTKEY, 0, wnd::MAKELPARAM(wnd::MOD_KEYUP, wnd::VK_TBACK));
    EXPECT_EQ(host.log, std::vector<std::string>{"buddies"});
    wnd::SendMessage(page->Handle(), wnd::WM_COMMAND, ui::kCmdClose, 0);
    wnd::PumpMessages();
    EXPECT_EQ(manager->FindChannelView(12), nullptr);
    EXPECT_EQ(manager->FindControlByKey(12, u"a"), twin);
    manager->CloseAllChannelViews();
    EXPECT_TRUE(manager->ChannelViews().empty());
    EXPECT_TRUE(manager->Hosts().empty());
}

}  // namespace
}  // namespace addon_views_test
