/*
 * Declares the contents and reactions that CNamesView delegates to, one class per screen. The view
 * owns the strategy given to SetStrategy; when shown it calls GetNames, GetIcons and
 * SetupSoftKeys, and then OnActivate, OnItemChosen or OnBack as the user acts. Hosts are held by
 * reference and not owned, so they must outlive the strategy. Whatever has to last from filling
 * the list to the choice is kept in members.
 */
#pragma once
// The seven strategies of the name picker: SIP provider, device phone book, alternative user-IDs,
// connection menu, UI language, centre-key action and privacy settings.
#include <vector>

#include "ui/names_view.h"

namespace ui {

class IAltRegistrationHost;
class IConnectionMenu;
class IConnectionNamesHost;
class IJoystickListHost;
class ILanguageListHost;
class IPhoneBookNamesHost;
class IPrivacyListHost;
class ISipNamesHost;

// Six fixed rows with one shared icon. The position of a row alone selects title and proxy, so no
// state is kept between calls.
class CSIPNameViewStrategy : public CNamesViewStrategy {
public:
    explicit CSIPNameViewStrategy(ISipNamesHost& host) : host_(host) {}
    uint32_t GetTitleId() override { return 720; }
    void OnItemChosen(int index, const WString& text) override;
    void OnBack() override;
    bool GetNames(std::vector<WString>& names, CNamesView& view) override;
    void GetIcons(std::vector<NameIcon>& icons) override;

private:
    ISipNamesHost& host_;
};

// The one strategy here whose names arrive later: GetNames starts the load, and OnContactsLoaded
// delivers the result.
class CPBNameViewStrategy : public CNamesViewStrategy {
public:
    explicit CPBNameViewStrategy(IPhoneBookNamesHost& host) : host_(host) {}
    void OnContactsLoaded(std::vector<PhoneBookContact> contacts, std::vector<WString>& names) override;
    uint32_t GetTitleId() override { return 724; }
    void SetupSoftKeys(wnd::HWND bar) override;
    void OnItemChosen(int index, const WString& text) override;
    void OnBack() override;
    bool GetNames(std::vector<WString>& names, CNamesView& view) override;
    // Makes the view create its search field, whose text filters the rows by prefix.
    bool HasSearchField() override { return true; }

    // Must stay in the order of the names given to the list, since a chosen index is applied to it
    // directly.
    std::vector<PhoneBookContact> contacts;

private:
    IPhoneBookNamesHost& host_;
};

class CAltRegistrationViewStrategy : public CNamesViewStrategy {
public:
    CAltRegistrationViewStrategy(IAltRegistrationHost& host, WStringView serverText) : host_(host), text_(serverText) {}
    uint32_t GetTitleId() override { return 723; }
    void OnItemChosen(int index, const WString& text) override;
    void OnBack() override;
    bool GetNames(std::vector<WString>& names, CNamesView& view) override;
    // The first five tokens of the text, split at '"' and ':'.
    static std::vector<WString> Tokens(WStringView text);

private:
    IAltRegistrationHost& host_;
    // A copy, so the caller's text need not outlive the constructor.
    WString text_;
};

class CConnectionManagerViewStrategy : public CNamesViewStrategy {
public:
    CConnectionManagerViewStrategy(IConnectionNamesHost& host, IConnectionMenu& connections)
        : host_(host), connections_(connections) {}
    uint32_t GetTitleId() override { return 835; }
    void SetupSoftKeys(wnd::HWND bar) override;
    void OnItemChosen(int index, const WString& text) override;
    void OnBack() override;
    bool GetNames(std::vector<WString>& names, CNamesView& view) override;

private:
    IConnectionNamesHost& host_;
    IConnectionMenu& connections_;
    // Set by GetNames and read by OnItemChosen to map rows to actions; false means the WLAN search
    // row was left out.
    bool wifi_ = false;
};

// Keeps no list of its own: the host is asked again for names, for icons and for the chosen entry.
class CLanguageListNamesStrategy : public CNamesViewStrategy {
public:
    explicit CLanguageListNamesStrategy(ILanguageListHost& host) : host_(host) {}
    uint32_t GetTitleId() override { return 849; }
    void OnItemChosen(int index, const WString& text) override;
    void OnBack() override;
    bool GetNames(std::vector<WString>& names, CNamesView& view) override;
    void GetIcons(std::vector<NameIcon>& icons) override;

private:
    ILanguageListHost& host_;
};

class CJoystickSettingsStrategy : public CNamesViewStrategy {
public:
    explicit CJoystickSettingsStrategy(IJoystickListHost& host);
    uint32_t GetTitleId() override { return 874; }
    void OnItemChosen(int index, const WString& text) override;
    void OnBack() override;
    bool GetNames(std::vector<WString>& names, CNamesView& view) override;
    void GetIcons(std::vector<NameIcon>& icons) override;
    void OnActivate(CNameSelectionList& list) override;

    // Row of the pending choice. Starts as the host's stored value; one other than 0 or 1 leaves
    // both rows shown as unselected.
    int choice = 0;

private:
    IJoystickListHost& host_;
};

class CPrivacySettingsStrategy : public CNamesViewStrategy {
public:
    explicit CPrivacySettingsStrategy(IPrivacyListHost& host) : host_(host) {}
    uint32_t GetTitleId() override { return 877; }
    void OnItemChosen(int index, const WString& text) override;
    void OnBack() override;
    bool GetNames(std::vector<WString>& names, CNamesView& view) override;
    void GetIcons(std::vector<NameIcon>& icons) override;
    void OnActivate(CNameSelectionList& list) override;

    // Working copy, indexed by flag and not by row: loaded in GetIcons, changed in OnActivate,
    // written in OnItemChosen.
    bool flags[3] = {false, false, false};
    // Taken in GetIcons and kept until the next fill, so that rows map to flags as they did when
    // the icons were built.
    bool firstRowHidden = false;

private:
    void BuildIcons(std::vector<NameIcon>& icons) const;
    IPrivacyListHost& host_;
};

}  // namespace ui
