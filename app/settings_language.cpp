// The UI language of CSettings: chosen from the system locale, remembered in "LangUI", and the list
// of languages the device can show.
#include <algorithm>

#include "app/settings.h"
#include "platform/device/device_info.h"

namespace {

// Picks the UI language from the system locale or the stored choice, and builds the list of
// languages whose code pages the device has. A language is identified throughout by its row number
// in kLanguages: "LangUI" stores it, kOffered refers to it and each list entry carries it.
// InitUILanguage sets uiLanguage, while BuildLanguageList fills languages_ independently of it.
struct LanguageRow {
    uint32_t nameId;
    const char16_t* name;  // the base block's text
    const char* code;
    uint32_t lcid;  // 0: chosen by no locale
};

// Inserting or reordering rows would change the meaning of stored indexes and of kOffered.
// GetLanguageCode also relies on the rows with a code being 0 to 7.
constexpr LanguageRow kLanguages[CSettings::kLanguageCount] = {
    {300, u"English", "EN", 0},
    {301, u"\u0420\u0443\u0441\u0441\u043a\u0438\u0439", "RU", 1049},
    {302, u"Fran\u00e7ais", "FR", 1036},
    {303, u"Deutsch", "DE", 1031},
    {304, u"Espa\u00f1ol", "ES", 1034},
    {305, u"Italiano", "IT", 1040},
    {306, u"\u7c21\u9ad4\u4e2d\u6587", "ZN", 2052},
    {307, u"\u7e41\u9ad4\u4e2d\u6587", "TW", 1028},
    {401, u"Crotian", "", 0},
    {402, u"\u010ce\u0161tina", "", 0},
    {403, u"Dansk", "", 0},
    {406, u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", "", 0},
    {405, u"Suomi", "", 0},
    {407, u"Magyar", "", 0},
    {404, u"Nederlands", "", 0},
    {408, u"Norsk", "", 0},
    {409, u"Polski", "", 0},
    {410, u"Portugu\u00eas", "", 0},
    {411, u"Romanian", "", 0},
    {413, u"Svenska", "", 0},
    {412, u"Slovak", "", 0},
};

// The languages each family code page offers, in list order.
struct CodePageLanguages {
    uint32_t codePage;
    std::initializer_list<int32_t> indexes;
};
// English, row 0, is absent because BuildLanguageList adds it itself. The other rows appear once
// each, so the list gets no duplicates.
const CodePageLanguages kOffered[] = {
    {1250, {8, 9, 13, 16, 18, 20}},
    {1251, {1}},
    {1252, {2, 3, 4, 5, 10, 14, 12, 15, 17, 19}},
    {1253, {11}},
    {936, {6}},
    {950, {7}},
};

// Only an exact locale id matches: 1031 gives row 3, but 3079, German for Austria, falls back to
// English.
int32_t IndexForLcid(uint32_t lcid) {
    for (int32_t i = 0; i < CSettings::kLanguageCount; ++i) {
        if (kLanguages[i].lcid != 0 && kLanguages[i].lcid == lcid) return i;
    }
    return 0;
}

}  // namespace

void CSettings::InitUILanguage() {
    uiLanguage = 0;
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo")) return;
    uint32_t lastLcid = 0, stored = 0;
    const bool haveLast = key.QueryDWORD(u"LastLSID", lastLcid);
    const bool haveIndex = key.QueryDWORD(u"LangUI", stored);
    const uint32_t lcid = plat::device::QuerySystemDefaultLcid();
    // The stored choice holds only while the system locale is the one last seen; a new locale, or
    // the value kLanguageChooseAgain, leads to a fresh choice below.
    if (haveLast && lastLcid == lcid && !(haveIndex && stored == kLanguageChooseAgain)) {
        // A stored index outside the table would leave every text empty: English instead.
        uiLanguage = haveIndex && stored < static_cast<uint32_t>(kLanguageCount) ? static_cast<int32_t>(stored) : 0;
        return;
    }
    uiLanguage = IndexForLcid(lcid);
    // Not kept: the language is chosen the same way again at the next start.
    (void)(key.SetDWORD(u"LastLSID", lcid) && key.SetDWORD(u"LangUI", static_cast<uint32_t>(uiLanguage)));
}

void CSettings::GetInstalledCodePages(std::vector<uint32_t>& codePages) {
    // After a failed query the list is empty, and BuildLanguageList offers English alone.
    if (!plat::device::QueryInstalledCodePages(codePages)) codePages.clear();
}

bool CSettings::HasCodePage(uint32_t codePage, const std::vector<uint32_t>& codePages) {
    return std::find(codePages.begin(), codePages.end(), codePage) != codePages.end();
}

WString CSettings::GetLanguageName(int32_t index) const {
    if (index < 0 || index >= kLanguageCount) return WString();
    const LanguageRow& row = kLanguages[index];
    if (services_.text) {
        WString text = services_.text(row.nameId);  // the base block, whatever the UI language
        // An empty text from the string table falls through to the name built into the row.
        if (!text.empty()) return text;
    }
    return row.name;
}

void CSettings::BuildLanguageList() {
    languages_.clear();
    std::vector<int32_t> indexes{0};
    std::vector<uint32_t> codePages;
    GetInstalledCodePages(codePages);
    for (const auto& offer : kOffered) {
        // The order of kOffered decides the order of the list, not the order in which the device
        // reports its code pages.
        if (HasCodePage(offer.codePage, codePages)) indexes.insert(indexes.end(), offer.indexes);
    }
    for (int32_t index : indexes) {
        auto entry = std::make_unique<TLanguageEntry>();
        entry->name = GetLanguageName(index);
        entry->languageIndex = index;
        languages_.push_back(std::move(entry));
    }
}

const TLanguageEntry* CSettings::GetLanguageEntry(size_t n) const {
    // The entry belongs to languages_, so the pointer is good only until the next
    // BuildLanguageList. Past the end the result is null.
    return n < languages_.size() ? languages_[n].get() : nullptr;
}

std::string CSettings::GetLanguageCode() const {
    return uiLanguage >= 0 && uiLanguage <= 7 ? kLanguages[uiLanguage].code : "";
}
