// The hotspot credentials screen driven by typing and soft keys: what reaches the requester, the
// hidden password, the length limit and Cancel. Screenshots in both editions.
#include <string>

#include "addons/controls/mc_edit.h"
#include "connection/views/wispr_credentials_view.h"
#include "platform/ui/controls.h"
#include "connection/views/tests/editions.h"

namespace connviews {
namespace {

struct Requester : ICredentialsCallback {
    std::vector<std::pair<WString, WString>> given;
    int cancelled = 0;
    void OnCredentials(const WString& u, const WString& p) override { given.push_back({u, p}); }
    void OnCancel() override { ++cancelled; }
};

class CredentialsViewTest : public EditionTest {
protected:
    void SetUp() override {
        EditionTest::SetUp();
        view = new CWISPrCredentialsView([this](uint32_t id) { warnings.push_back(id); });
        ASSERT_TRUE(view->Create());
        view->SetRequester(&requester, u"HotNet-42");
        Core().SetActiveView(view);
        wnd::PaintNow();
    }
    CWISPrCredentialsView* view = nullptr;
    Requester requester;
    std::vector<uint32_t> warnings;
};

TEST_P(CredentialsViewTest, OkForwardsWhatWasTypedAndRefusesBothEmpty) {
    wnd::Key(wnd::VK_F1);
    EXPECT_EQ(warnings, std::vector<uint32_t>{788});
    EXPECT_TRUE(requester.given.empty());

    wnd::Type(u"alice");
    wnd::Key(wnd::VK_DOWN);
    wnd::Type(u"s3cret");
    wnd::PaintNow();
    wnd::Screenshot(std::string("hotspot_credentials_") + (GetParam().pocketPC ? "ppc" : "sp") + ".png");
    EXPECT_TRUE(wnd::GetWindowLong(view->field[1], wnd::GWL_STYLE) & wnd::ES_PASSWORD);
    wnd::Key(wnd::VK_F1);
    ASSERT_EQ(requester.given.size(), 1u);
    EXPECT_EQ(requester.given[0], (std::pair<WString, WString>{u"alice", u"s3cret"}));

    // Shown again: both fields start empty; only a user-ID forwards an empty password.
    view->OnShow(true, true);
    wnd::Type(u"bob");
    wnd::Key(wnd::VK_F1);
    EXPECT_EQ(requester.given.back(), (std::pair<WString, WString>{u"bob", u""}));
}

TEST_P(CredentialsViewTest, FieldsTakeAtMost250Characters) {
    wnd::Key(wnd::VK_UP);  // wraps to the password field
    wnd::Type(WString(251, u'x'));
    wnd::Key(wnd::VK_F1);
    ASSERT_EQ(requester.given.size(), 1u);
    EXPECT_EQ(requester.given[0].second.size(), 250u);
    EXPECT_TRUE(requester.given[0].first.empty());
}

TEST_P(CredentialsViewTest, CancelReturnsAndEndsTheLogin) {
    auto* other = new OtherView;
    other->CreateFrame();
    view->previousView = other;
    wnd::Key(wnd::VK_F2);
    EXPECT_EQ(requester.cancelled, 1);
    EXPECT_EQ(Core().CurrentView(), other);
}

// Back deletes in the focused field while it holds text, then leaves like Cancel.
TEST_P(CredentialsViewTest, BackErasesThenLeaves) {
    auto* other = new OtherView;
    other->CreateFrame();
    view->previousView = other;
    wnd::Type(u"ab");
    wnd::Key(wnd::VK_DOWN);
    wnd::Type(u"x");
    wnd::Key(wnd::VK_TBACK);
    EXPECT_EQ(wnd::GetWindowText(view->field[1]), u"");
    wnd::Key(wnd::VK_UP);
    wnd::Key(wnd::VK_TBACK);
    EXPECT_EQ(wnd::GetWindowText(view->field[0]), u"a");
    EXPECT_EQ(Core().CurrentView(), view);
    EXPECT_EQ(requester.cancelled, 0);
    wnd::Key(wnd::VK_TBACK);
    wnd::Key(wnd::VK_TBACK);  // the user-ID field is empty now
    EXPECT_EQ(requester.cancelled, 1);
    EXPECT_EQ(Core().CurrentView(), other);
    EXPECT_TRUE(requester.given.empty());
}

// The fields are the client's own edit windows.
TEST_P(CredentialsViewTest, FieldsAreTheClientsEditControl) {
    for (wnd::HWND f : view->field) EXPECT_EQ(wnd::GetClassName(f), kMCEditClass);
}

INSTANTIATE_TEST_SUITE_P(Editions, CredentialsViewTest, kEditions, EditionName);

}  // namespace
}  // namespace connviews
