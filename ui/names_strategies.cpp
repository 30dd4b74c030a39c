/*
 * Supplies the rows of seven picker screens and carries out what the user chooses there. On a
 * refill the view asks the strategy for names, then icons, then soft keys. Later it hands back the
 * chosen index, which counts the strategy's own names from 0 whatever the search filter hides, and
 * is -1 when nothing is selected. The centre-key and privacy screens change a working copy on
 * activation and write it to the host only on OK; the others act at once through their host.
 */
#include "ui/names_strategies.h"

#include "platform/ui/gdi.h"
#include "ui/account_views_host.h"
#include "ui/form_fields.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/services_detail_view.h"
#include "ui/view_core.h"

namespace ui {

namespace {

constexpr wnd::COLORREF kSkinKey = 0xB48654;
constexpr int kOnMark = 80, kOffMark = 81, kSelectedOption = 82, kUnselectedOption = 83, kSipIcon = 68;

// Dereferences without a test, so nothing that needs a text or an icon may run before the instance
// exists.
CViewCore& Core() { return *CViewCore::Instance(); }
WString Str(uint32_t id) { return Core().skin.GetString(id, true); }

// A slot without an image gives a null bitmap; the list draws nothing for it but still keeps its
// room.
NameIcon SkinIcon(int slot, wnd::COLORREF key) {
    ImageHolder* holder = Core().skin.Image(slot);
    return {holder ? holder->bitmap : nullptr, key};
}

}  // namespace

// ---- SIP provider ----

bool CSIPNameViewStrategy::GetNames(std::vector<WString>& names, CNamesView&) {
    // Row n shows string 725 + n. OnItemChosen relies on the same order, so this range and
    // kProxies must change together.
    for (uint32_t id = 725; id <= 730; ++id) names.push_back(Str(id));
    return false;
}

// One icon is enough, because the list draws a lone icon in front of each row.
void CSIPNameViewStrategy::GetIcons(std::vector<NameIcon>& icons) { icons.push_back(SkinIcon(kSipIcon, 0xFFFFFF)); }

void CSIPNameViewStrategy::OnItemChosen(int index, const WString&) {
    static constexpr int kProxies[] = {740, 741, 751, 752, 753, 610};
    // Index 2, for example, takes string 727 as title and 751 from kProxies. An index outside 0 to
    // 5 does nothing, so the array is not read past its ends.
    if (index < 0 || index > 5) return;
    WString title = Str(uint32_t(725 + index));
    // The service name is appended only if the host can supply one; otherwise the row's own text
    // is the whole title.
    if (WString service; host_.GetServiceName(kSipServiceId, service)) title += u" " + service;
    host_.ShowServiceDetails(kSipServiceId, title, kProxies[index]);
}

void CSIPNameViewStrategy::OnBack() { host_.ShowServicesList(); }

// ---- device phone book ----

bool CPBNameViewStrategy::GetNames(std::vector<WString>&, CNamesView& view) {
    (void)view.LoadContacts();  // an unreadable phone book shows an empty list
    // True tells Refill that no names are ready yet: it leaves the rows alone, and
    // OnContactsLoaded supplies them when the load is answered.
    return true;
}

// Keeps the records as well as their names, in the same order, so that the index chosen later
// finds the matching number in contacts.
void CPBNameViewStrategy::OnContactsLoaded(std::vector<PhoneBookContact> loaded, std::vector<WString>& names) {
    for (PhoneBookContact& c : loaded) contacts.push_back(std::move(c));
    for (const PhoneBookContact& c : contacts) names.push_back(c.displayName);
}

void CPBNameViewStrategy::SetupSoftKeys(wnd::HWND bar) {
    SetSoftKeyText(bar, kCmdOk, Str(625));
    SetSoftKeyText(bar, kCmdCancel, Str(790));
}

void CPBNameViewStrategy::OnItemChosen(int index, const WString&) {
    // No selection, or an index past the loaded contacts, counts as going back.
    if (index < 0 || size_t(index) >= contacts.size()) {
        OnBack();
        return;
    }
    host_.ShowNewContactView(contacts[size_t(index)].number);
}

void CPBNameViewStrategy::OnBack() { host_.ShowNewContactView(u""); }

// ---- alternative user-IDs ----

// The account database lists the IDs separated by commas; quoted and colon-separated lists read too.
std::vector<WString> CAltRegistrationViewStrategy::Tokens(WStringView text) {
    std::vector<WString> tokens;
    WString token;
    // i runs one past the end so that the last token is closed as if a separator followed it. The
    // text ab, cd e: gives the tokens ab and cd e: the blank after the comma is trimmed, the inner
    // one is kept, and the empty token after the colon is dropped. Reading stops at five tokens.
    for (size_t i = 0; i <= text.size() && tokens.size() < 5; ++i) {
        if (i == text.size() || text[i] == u'"' || text[i] == u':' || text[i] == u',') {
            const size_t first = token.find_first_not_of(u' ');
            if (first != WString::npos) tokens.push_back(token.substr(first, token.find_last_not_of(u' ') - first + 1));
            token.clear();
        } else {
            token += text[i];
        }
    }
    return tokens;
}

bool CAltRegistrationViewStrategy::GetNames(std::vector<WString>& names, CNamesView&) {
    names = Tokens(text_);
    return false;
}

void CAltRegistrationViewStrategy::OnItemChosen(int index, const WString& text) {
    // With no row selected the user-ID stays as it was, but the sign-up page still opens.
    if (index >= 0) host_.SetUserId(text);
    host_.ShowFreeSignUp();
}

void CAltRegistrationViewStrategy::OnBack() { host_.ShowFreeSignUp(); }

// ---- connection menu ----

bool CConnectionManagerViewStrategy::GetNames(std::vector<WString>& names, CNamesView&) {
    // Remembered for OnItemChosen, which must count rows by the list as it was built, even if the
    // device has come or gone since.
    wifi_ = !connections_.WiFiDeviceName().empty();
    names.push_back(Str(836));
    if (wifi_) names.push_back(Str(855));
    names.push_back(Str(837));
    names.push_back(Str(838));
    return false;
}

void CConnectionManagerViewStrategy::SetupSoftKeys(wnd::HWND bar) {
    SetSoftKeyText(bar, kCmdOk, Str(637));
    SetSoftKeyText(bar, kCmdCancel, Str(647));
}

void CConnectionManagerViewStrategy::OnItemChosen(int index, const WString&) {
    if (index < 0) return;
    // Without the WLAN row the list is 836, 837, 838, so row 1 becomes case 2 and row 2 becomes
    // case 3, while row 0 stays.
    if (!wifi_ && index >= 1) ++index;  // rows counted as if the WLAN search were always there
    switch (index) {
    case 0: connections_.ShowConnectionChoice(); break;
    case 1:
        // The search opens only if the power could be switched on; on failure nothing more is done
        // here.
        if (connections_.SetWiFiPower(true)) connections_.ShowWLANSearch();
        break;
    case 2: connections_.ShowPriorityScreen(); break;
    case 3: connections_.ShowGroupScreen(); break;
    default: break;
    }
}

void CConnectionManagerViewStrategy::OnBack() { host_.ShowBuddiesView(); }

// ---- UI language ----

bool CLanguageListNamesStrategy::GetNames(std::vector<WString>& names, CNamesView&) {
    for (size_t n = 0; n < host_.GetLanguageCount(); ++n) {
        WString name;
        int index = 0;
        if (host_.GetLanguage(n, name, index)) names.push_back(name);
    }
    return false;
}

void CLanguageListNamesStrategy::GetIcons(std::vector<NameIcon>& icons) {
    const int current = host_.GetCurrentLanguage();
    for (size_t n = 0; n < host_.GetLanguageCount(); ++n) {
        WString name;
        int index = 0;
        // Skips the same entries as GetNames does, so icons and names stay in step.
        if (host_.GetLanguage(n, name, index))
            icons.push_back(SkinIcon(index == current ? kOnMark : kOffMark, kSkinKey));
    }
}

void CLanguageListNamesStrategy::OnItemChosen(int n, const WString&) {
    WString name;
    int index = 0;
    if (n < 0 || !host_.GetLanguage(size_t(n), name, index)) return;
    // Choosing the language already in use stores nothing and asks nothing.
    if (index == host_.GetCurrentLanguage()) {
        host_.ShowBuddiesView();
        return;
    }
    // Stored before the question, so answering No skips only the restart and keeps the new choice.
    host_.WriteUiLanguage(index);
    if (!AskYesNo(850)) {
        host_.ShowBuddiesView();
        return;
    }
    // The language applies at the next start also when the restart could not be arranged.
    (void)host_.RestartProgram();
    host_.Exit(false);
}

void CLanguageListNamesStrategy::OnBack() { host_.ShowBuddiesView(); }

// ---- centre-key action ----

CJoystickSettingsStrategy::CJoystickSettingsStrategy(IJoystickListHost& host)
    : choice(host.GetJoystickAction()), host_(host) {}

bool CJoystickSettingsStrategy::GetNames(std::vector<WString>& names, CNamesView&) {
    names = {Str(875), Str(876)};
    return false;
}

void CJoystickSettingsStrategy::GetIcons(std::vector<NameIcon>& icons) {
    for (int row = 0; row < 2; ++row)
        icons.push_back(SkinIcon(row == choice ? kSelectedOption : kUnselectedOption, kSkinKey));
}

// Replaces the default, which would choose the row and leave. Here the row only becomes the
// pending choice, and the icons are rebuilt to show it; the host hears of it in OnItemChosen.
void CJoystickSettingsStrategy::OnActivate(CNameSelectionList& list) {
    if (list.GetSelectedIndex() < 0) return;
    choice = list.GetSelectedIndex();
    std::vector<NameIcon> icons;
    GetIcons(icons);
    list.SetIcons(std::move(icons));
    list.RedrawAll();
}

// Ignores the row passed in: what gets stored is the row last activated, which can differ from the
// highlighted one.
void CJoystickSettingsStrategy::OnItemChosen(int, const WString&) {
    host_.SetJoystickAction(choice);
    host_.ShowBuddiesView();
}

void CJoystickSettingsStrategy::OnBack() {
    // Drops an unsaved choice. Apart from this, the stored value is read only in the constructor,
    // so without it a later GetIcons would still mark the abandoned row.
    choice = host_.GetJoystickAction();
    host_.ShowBuddiesView();
}

// ---- privacy ----

bool CPrivacySettingsStrategy::GetNames(std::vector<WString>& names, CNamesView&) {
    if (host_.GetPhoneNumberFlag()) names.push_back(Str(878));
    names.push_back(Str(879));
    names.push_back(Str(880));
    return false;
}

void CPrivacySettingsStrategy::GetIcons(std::vector<NameIcon>& icons) {
    // Follows the same host flag as GetNames, so that the icons start at the same row as the
    // names.
    firstRowHidden = !host_.GetPhoneNumberFlag();
    bool stored[3];
    host_.GetPrivacyFlags(stored);
    for (int i = firstRowHidden ? 1 : 0; i < 3; ++i) flags[i] = stored[i];
    BuildIcons(icons);
}

// Draws from flags and not from the host, so OnActivate can show unsaved changes; GetIcons would
// overwrite them with the stored values.
void CPrivacySettingsStrategy::BuildIcons(std::vector<NameIcon>& icons) const {
    for (int i = firstRowHidden ? 1 : 0; i < 3; ++i) icons.push_back(SkinIcon(flags[i] ? kOnMark : kOffMark, kSkinKey));
}

void CPrivacySettingsStrategy::OnActivate(CNameSelectionList& list) {
    const int row = list.GetSelectedIndex();
    if (row < 0) return;
    // With the first row hidden, row 0 is flag 1 and row 1 is flag 2.
    const int flag = row + (firstRowHidden ? 1 : 0);
    if (flag > 2) return;
    flags[flag] = !flags[flag];
    std::vector<NameIcon> icons;
    BuildIcons(icons);
    list.SetIcons(std::move(icons));
    list.RedrawAll();
}

void CPrivacySettingsStrategy::OnItemChosen(int index, const WString&) {
    if (index < 0) return;
    // A row the user could not see keeps its stored flag: only what was shown is changed.
    if (firstRowHidden) {
        bool stored[3];
        host_.GetPrivacyFlags(stored);
        flags[0] = stored[0];
    }
    // Bit n carries flag n: true, false, true gives 1 | 4 = 5. The host receives both the array
    // and this mask.
    int mask = 0;
    for (int i = 0; i < 3; ++i)
        if (flags[i]) mask |= 1 << i;
    host_.SetPrivacyFlags(flags);
    host_.SetPrivacyValue(mask);
    host_.ShowBuddiesView();
}

// Nothing is written, and the next GetIcons reads the stored flags of the shown rows over the
// abandoned changes.
void CPrivacySettingsStrategy::OnBack() { host_.ShowBuddiesView(); }

}  // namespace ui
