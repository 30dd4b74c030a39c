// The network key screen: the key is typed into a hidden field and handed on once; Cancel hands on
// an empty key.
#include <string>

#include "connection/views/network_key_view.h"
#include "platform/ui/controls.h"
#include "connection/views/tests/editions.h"

namespace connviews {
namespace {

struct KeyResult : IEnterNetworkKeyResult {
    std::vector<std::pair<std::string, WString>> answers;
    void OnNetworkKeyEntered(const std::string& ssid, const WString& key) override { answers.push_back({ssid, key}); }
};

class NetworkKeyViewTest : public EditionTest {
protected:
    void SetUp() override {
        EditionTest::SetUp();
        view = new CNetworkKeyView;
        ASSERT_TRUE(view->Create());
    }
    void Ask() {
        view->Ask("Office WLAN", &result);
        Core().SetActiveView(view);
        wnd::PaintNow();
    }
    CNetworkKeyView* view = nullptr;
    KeyResult result;
};

TEST_P(NetworkKeyViewTest, KeyIsHiddenAndHandedOnOnce) {
    Ask();
    EXPECT_TRUE(wnd::GetWindowLong(view->field, wnd::GWL_STYLE) & wnd::ES_PASSWORD);
    wnd::Type(u"correct horse");
    wnd::PaintNow();
    wnd::Screenshot(std::string("network_key_") + (GetParam().pocketPC ? "ppc" : "sp") + ".png");
    wnd::Key(wnd::VK_F1);
    wnd::Key(wnd::VK_F1);  // a second OK answers nobody
    ASSERT_EQ(result.answers.size(), 1u);
    EXPECT_EQ(result.answers[0], (std::pair<std::string, WString>{"Office WLAN", u"correct horse"}));

    Ask();  // asked again: the field starts empty, Cancel gives an empty key
    wnd::Type(u"typed");
    wnd::Key(wnd::VK_F2);
    ASSERT_EQ(result.answers.size(), 2u);
    EXPECT_EQ(result.answers[1].second, u"");
}

INSTANTIATE_TEST_SUITE_P(Editions, NetworkKeyViewTest, kEditions, EditionName);

}  // namespace
}  // namespace connviews
