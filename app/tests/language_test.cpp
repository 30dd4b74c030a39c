/*
 * Checks how the settings pick the interface language and which languages they offer. The
 * constructor compares the system locale with the one stored at the last start and either keeps
 * the stored choice or makes a new one, writing the result back to the registry. The offered list
 * depends on the installed code pages, while names and codes are looked up by language index.
 */
#include "app/settings.h"
#include "app/tests/settings_fixture.h"
#include "platform/device/profile.h"

namespace {

using namespace settings_test;
namespace dev = plat::device;

TEST_F(SettingsTest, UiLanguageFromTheSystemLocale) {
    // Marks a registry value that is not written at all, as on a first start.
    constexpr uint32_t kNone = 0xFFFFFFFF;
    const struct {
        uint32_t lastLcid, langUi, systemLcid;
        int32_t index;
        bool written;
    } cases[] = {
        {kNone, kNone, 1031, 3, true},                                   // first start on a German device
        {1031, 10, 1031, 10, false},                                     // the user's choice stays
        {1031, 10, 1036, 2, true},                                       // a new system locale chooses again
        {1031, 999, 1031, 3, true},                                      // 999: choose again
        {kNone, kNone, 3082, 0, true},                                   // Spanish, modern sort: English
        {kNone, kNone, 1034, 4, true},      {1049, 21, 1049, 0, false},  // out of range: English
        {1049, 0x80000000, 1049, 0, false},
    };
    for (const auto& c : cases) {
        // Each case gets its own root, made before the profile and the key are written, so values
        // of an earlier case cannot stand in for absent ones.
        velmo::test::TempRoot own;
        ASSERT_TRUE(dev::SetProfileValue(dev::kSystemLcidKey, std::to_string(c.systemLcid)));
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, kSettingsKey));
        if (c.lastLcid != kNone) {
            EXPECT_TRUE(key.SetDWORD(u"LastLSID", c.lastLcid));
        }
        if (c.langUi != kNone) {
            EXPECT_TRUE(key.SetDWORD(u"LangUI", c.langUi));
        }
        CSettings settings(TestServices());
        EXPECT_EQ(settings.uiLanguage, c.index) << c.systemLcid << " " << c.langUi;
        uint32_t last = 0, stored = 0;
        ASSERT_TRUE(key.QueryDWORD(u"LastLSID", last));
        ASSERT_TRUE(key.QueryDWORD(u"LangUI", stored));
        EXPECT_EQ(last, c.systemLcid);
        // An index out of range is read as English, yet the stored number stays: 21 gives language
        // 0 while LangUI remains 21. LastLSID, in contrast, ends as the current locale in every
        // case.
        EXPECT_EQ(stored, c.written ? static_cast<uint32_t>(c.index) : c.langUi);
    }
}

TEST_F(SettingsTest, LanguageListFromTheInstalledCodePages) {
    // English comes first and is there even without code pages. The order is not that of the
    // profile: 1253 is named last, yet Greek, index 11, comes right after English.
    const struct {
        const char* codePages;
        std::vector<int32_t> indexes;
    } cases[] = {
        {"1252", {0, 2, 3, 4, 5, 10, 14, 12, 15, 17, 19}},
        {"1251,1250,28592", {0, 8, 9, 13, 16, 18, 20, 1}},
        {"950,936,1253", {0, 11, 6, 7}},
        {"none", {0}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(dev::SetProfileValue(dev::kCodePagesKey, c.codePages));
        auto settings = Start();
        std::vector<int32_t> indexes;
        for (size_t n = 0; settings->GetLanguageEntry(n); ++n)
            indexes.push_back(settings->GetLanguageEntry(n)->languageIndex);
        EXPECT_EQ(indexes, c.indexes) << c.codePages;
    }
    // The profile still says "none" from the last case, so the list holds only English; names are
    // found by index all the same.
    auto settings = Start();
    EXPECT_EQ(settings->GetLanguageName(11), u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac");
    EXPECT_EQ(settings->GetLanguageName(8), u"Crotian");
    EXPECT_EQ(settings->GetLanguageName(21), u"");
    // An index can have a name and still no code: 8 gives an empty string.
    const struct {
        int32_t index;
        const char* code;
    } codes[] = {{0, "EN"}, {6, "ZN"}, {7, "TW"}, {8, ""}};
    for (const auto& c : codes) {
        settings->uiLanguage = c.index;
        EXPECT_EQ(settings->GetLanguageCode(), c.code);
    }
}

}  // namespace
