/*
 * Checks which addresses OpenUrlInBrowser hands to xdg-open, and in what form. A launcher hook
 * records each argument list instead of starting a process; it captures the fixture, so TearDown
 * puts the previous hook back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/device_utils.h"
#include "platform/shell/process.h"

namespace {

// Records what would be started instead of starting a browser.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = plat::shell::SetLauncherHook([this](const std::vector<std::string>& argv) {
            started_.push_back(argv);
            return true;
        });
    }
    void TearDown() override { plat::shell::SetLauncherHook(previous_); }
    plat::shell::LauncherHook previous_;
    std::vector<std::vector<std::string>> started_;
};

TEST_F(BrowserTest, WebAddressesGoToTheBrowserAsOneArgument) {
    // Blanks and shell characters must stay inside one argument, and é must leave as the UTF-8
    // bytes c3 a9.
    OpenUrlInBrowser(u"http://example.com/a b?x=1&y=$(id);reboot");
    OpenUrlInBrowser(u"HTTPS://example.com/caf\u00e9");
    ASSERT_EQ(started_.size(), 2u);
    EXPECT_EQ(started_[0], (std::vector<std::string>{"xdg-open", "http://example.com/a b?x=1&y=$(id);reboot"}));
    EXPECT_EQ(started_[1], (std::vector<std::string>{"xdg-open", "HTTPS://example.com/caf\xc3\xa9"}));
}

TEST_F(BrowserTest, OtherAddressesAreRefused) {
    // Each entry breaks one condition: another scheme, something before the scheme, one slash, no
    // host, or a line break.
    for (WStringView url : {u"file:///etc/passwd", u"javascript:alert(1)", u"ftp://example.com/",
                            u"--help http://example.com", u" http://example.com", u"http:/x", u"http://",
                            u"\\Windows\\x.htm", u"", u"http://example.com/\nsecond line"}) {
        OpenUrlInBrowser(url);
    }
    EXPECT_TRUE(started_.empty());
}

}  // namespace
