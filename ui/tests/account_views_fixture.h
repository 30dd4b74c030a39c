/*
 * Runs the account views against a fake host and a simulated screen. FakeAccountHost answers
 * queries from public fields that a test sets beforehand, and writes most requests as text lines
 * to one log, so a test can check both their arguments and their order. AccountViewsTest owns that
 * host, starts each test in the online state, answers message boxes without a user, and offers
 * helpers that send input and then pump the message queue. The phone book load is the one part
 * that leaves the test's thread, so it has to be joined before its results are relied on.
 */
#pragma once
// The account views on a headless device of either edition, with a host that records what the
// views ask of the module, the engine, the settings and the device.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/utf.h"
#include "platform/ui/ui.h"
#include "ui/account_views_host.h"
#include "ui/message_boxes.h"
#include "ui/phone_book_contact.h"
#include "view_fixture.h"

namespace velmo::test {

class FakeAccountHost : public ui::IAccountViewsHost, public ui::IConnectionMenu {
public:
    // Joins the loader first, because destroying a std::thread that is still joinable ends the
    // program through std::terminate.
    ~FakeAccountHost() override { WaitForPhoneBook(); }
    std::vector<std::string> log;
    // Takes no lock, so calls must not overlap from two threads.
    void Log(std::string s) { log.push_back(std::move(s)); }
    static std::string U8(WStringView s) { return plat::Utf16ToUtf8(s); }

    // What the fake answers.
    std::vector<WString> searchHits;
    bool cellular = true;
    int invitations = 3;
    bool smsWorks = true;
    bool phoneNumberFlag = true;
    bool privacy[3] = {false, false, false};
    int joystick = 0;
    int language = 0;
    // The second value is the language's index, which differs from its position in the list:
    // GetLanguage(1) yields "Deutsch" with index 3.
    std::vector<std::pair<WString, int>> languages = {{u"English", 0}, {u"Deutsch", 3}, {u"Русский", 1}};
    std::vector<PhoneBookContact> phoneBook;
    WString wifiName;
    std::thread loader;

    void ChangeServiceState(int action, int id, const WString& user, const WString& pw) override {
        Log("ChangeServiceState " + std::to_string(action) + " " + std::to_string(id) + " " + U8(user) + " " + U8(pw));
    }
    void SearchContact(const WString& text) override { Log("SearchContact " + U8(text)); }
    void AddContact(const WString& id) override { Log("AddContact " + U8(id)); }
    void SetPrivacyValue(int mask) override { Log("SetPrivacyValue " + std::to_string(mask)); }
    void MarkServiceEnabled(int id) override { Log("MarkServiceEnabled " + std::to_string(id)); }
    // Knows the single id 7; for any other id it returns false and leaves name as the caller had
    // it.
    bool GetServiceName(int id, WString& name) override {
        if (id != 7) return false;
        name = u"SIP";
        return true;
    }
    // Just records the call: searchHits stays filled, and GetFirstSearchResult goes on returning
    // its first entry until the test changes it.
    void ClearSearchResults() override { Log("ClearSearchResults"); }
    bool GetFirstSearchResult(WString& id) override {
        if (searchHits.empty()) return false;
        id = searchHits.front();
        return true;
    }
    bool GetPhoneNumberFlag() override { return phoneNumberFlag; }
    // An array parameter is really a pointer, so the caller must provide room for three values.
    void GetPrivacyFlags(bool flags[3]) override { std::copy(privacy, privacy + 3, flags); }
    void SetPrivacyFlags(const bool flags[3]) override { std::copy(flags, flags + 3, privacy); }
    int GetInvitationCount() override { return invitations; }
    // The attempt is logged either way. Success takes one from the count, so 3 becomes 2; failure
    // sets error and leaves the count alone.
    bool SendInvitationSms(const WString& number, WString& error) override {
        Log("SendInvitationSms " + U8(number));
        if (!smsWorks)
            error = u"No network for SMS";
        else
            --invitations;
        return smsWorks;
    }
    int GetJoystickAction() override { return joystick; }
    // Logs without storing, so GetJoystickAction keeps returning what the test put in joystick.
    // The privacy flags differ: setting them changes what is read back.
    void SetJoystickAction(int a) override { Log("SetJoystickAction " + std::to_string(a)); }
    void SetUserId(const WString& id) override { Log("SetUserId " + U8(id)); }
    size_t GetLanguageCount() override { return languages.size(); }
    bool GetLanguage(size_t n, WString& name, int& index) override {
        if (n >= languages.size()) return false;
        name = languages[n].first;
        index = languages[n].second;
        return true;
    }
    int GetCurrentLanguage() override { return language; }
    void WriteUiLanguage(int index) override { Log("WriteUiLanguage " + std::to_string(index)); }
    bool IsCellularAvailable() override { return cellular; }
    // The load runs on a thread of its own, as the device's loader does.
    bool LoadPhoneBook(IGetPBContactsCallBack* requester) override {
        // An earlier load must be joined first, since assigning to a std::thread that is still
        // joinable calls std::terminate.
        WaitForPhoneBook();
        Log("LoadPhoneBook");
        // The thread works on its own copy of the phone book, so a test may change phoneBook
        // meanwhile. The requester is held by plain pointer and must live until the join; it is
        // called on this thread, possibly after LoadPhoneBook has returned. It receives freshly
        // allocated contacts, to which the fake keeps no pointer.
        loader = std::thread([requester, book = phoneBook] {
            std::vector<PhoneBookContact*> list;
            for (const PhoneBookContact& c : book) list.push_back(new PhoneBookContact(c));
            requester->OnPhoneBookContacts(list);
        });
        return true;
    }
    void WaitForPhoneBook() override {
        // The test makes repeated calls, or a call before any load, do nothing. The loader itself
        // must not get here, as a thread cannot join itself.
        if (loader.joinable()) loader.join();
    }
    void EndPhoneBookWait() override { Log("EndPhoneBookWait"); }
    bool RestartProgram() override {
        Log("RestartProgram");
        return true;
    }
    void ShowBuddiesView() override { Log("ShowBuddiesView"); }
    void ShowServicesList() override { Log("ShowServicesList"); }
    void ShowServiceDetails(int id, const WString& title, int proxy) override {
        Log("ShowServiceDetails " + std::to_string(id) + " " + U8(title) + " " + std::to_string(proxy));
    }
    void ShowNewContactView(const WString& number) override { Log("ShowNewContactView " + U8(number)); }
    void ShowPhoneBookNames() override { Log("ShowPhoneBookNames"); }
    void ShowFreeSignUp() override { Log("ShowFreeSignUp"); }
    void Exit(bool ask) override { Log(std::string("Exit ") + (ask ? "ask" : "now")); }

    WString WiFiDeviceName() override { return wifiName; }
    bool SetWiFiPower(bool on) override {
        Log(std::string("SetWiFiPower ") + (on ? "on" : "off"));
        return true;
    }
    void ShowConnectionChoice() override { Log("ShowConnectionChoice"); }
    void ShowWLANSearch() override { Log("ShowWLANSearch"); }
    void ShowPriorityScreen() override { Log("ShowPriorityScreen"); }
    void ShowGroupScreen() override { Log("ShowGroupScreen"); }
};

inline const DeviceProfile kPocketPC{"ppc-240x320", 240, 320, true, 0};
inline const DeviceProfile kSmartphone{"sp-176x220", 176, 220, false, 0};

class AccountViewsTest : public ViewTest, public ::testing::WithParamInterface<DeviceProfile> {
protected:
    void SetUp() override {
        // Set before the base SetUp, so that any setup reading profile_ sees this edition. The
        // online state follows afterwards, so the base cannot overwrite it.
        profile_ = GetParam();
        ViewTest::SetUp();
        Core().state = ui::kStateOnline;
        // The hook reads answerYes when a box appears, so a test can change the answer between two
        // boxes. Boxes without the yes/no flag get IDOK.
        wnd::SetMessageBoxHook([this](const wnd::MessageBoxRecord& r) {
            boxes.push_back(plat::Utf16ToUtf8(r.text));
            return (r.type & wnd::MB_YESNO) ? (answerYes ? wnd::IDYES : wnd::IDNO) : wnd::IDOK;
        });
    }
    std::string Text(uint32_t id) { return plat::Utf16ToUtf8(Skin().GetString(id, true)); }
    // Gives the UTF-8 form with WithFullStop applied, for comparing with entries of boxes.
    std::string Box(uint32_t id) { return plat::Utf16ToUtf8(ui::WithFullStop(Skin().GetString(id, true))); }
    // Taps a soft key (0 left, 1 right) and runs what it posted.
    void TapSoftKey(int key) {
        const wnd::RECT s = wnd::GetWorkArea();
        const int w = s.Width();
        // Aims at the middle of the left or right half of the bar: x is 60 or 180 for a work area
        // 240 wide, and 44 or 132 for 176. Any key other than 0 counts as right.
        wnd::TapAt(key == 0 ? w / 4 : 3 * w / 4, s.bottom - wnd::MenuBarHeight() / 2);
        wnd::PumpMessages();
    }
    void TapWindow(wnd::HWND h) {
        wnd::RECT r;
        wnd::GetWindowRect(h, &r);
        // Takes the centre in screen coordinates: a window from (10, 20) to (110, 60) is tapped at
        // (60, 40).
        wnd::TapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        wnd::PumpMessages();
    }
    void Press(wnd::UINT vk) {
        wnd::Key(vk);
        wnd::PumpMessages();
    }
    void TypeText(WStringView text) {
        wnd::Type(text);
        wnd::PumpMessages();
    }
    // Writes the screen to the build tree's view_shots folder (named by edition) and returns the path.
    std::string Shot(const std::string& name) {
        std::filesystem::create_directories(VIEW_SHOTS_DIR);
        // Shot("login") on kPocketPC gives login-ppc-240x320.png, so the two profiles do not
        // overwrite each other's pictures.
        const std::string path = std::string(VIEW_SHOTS_DIR) + "/" + name + "-" + GetParam().name + ".png";
        // Paints first, so that the picture includes changes still waiting to be drawn.
        wnd::PaintNow();
        EXPECT_TRUE(wnd::Screenshot(path)) << path;
        return path;
    }
    // Whether any pixel of the screen region has the colour.
    static bool HasColour(const wnd::RECT& r, wnd::COLORREF colour) {
        // Right and bottom are exclusive, so an empty rectangle gives false. The match is exact; a
        // blended edge pixel does not count.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (wnd::ScreenPixel(x, y) == colour) return true;
        return false;
    }
    static wnd::RECT ScreenRectOf(wnd::HWND h) {
        wnd::RECT r;
        wnd::GetWindowRect(h, &r);
        return r;
    }

    // Destroyed before the ViewTest base, so the loader is joined while the base's members still
    // exist.
    FakeAccountHost host;
    std::vector<std::string> boxes;
    bool answerYes = true;
};

// GoogleTest needs distinct names within one instantiation, so two profiles of the same edition
// would clash there.
inline std::string EditionName(const ::testing::TestParamInfo<DeviceProfile>& info) {
    return info.param.pocketPC ? "PocketPC" : "Smartphone";
}

}  // namespace velmo::test
