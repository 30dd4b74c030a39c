#pragma once
// One screen that shows a list of texts and lets the user pick one. What the list holds, the
// title, the soft keys and what a choice does come from a strategy object the view owns.
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/base_view.h"
#include "ui/list_view.h"
#include "ui/phone_book_contact.h"
#include "ui/view_core.h"

namespace ui {

class CMCHeader;
class CNamesView;
class IAccountViewsHost;
class INamesViewHost;
class IPhoneBookLoader;

struct NameIcon {
    wnd::HBITMAP bitmap = nullptr;  // not owned (a skin image)
    wnd::COLORREF transparent = 0;
};

inline constexpr wnd::COLORREF kNameTextColour = 0x006C0A07;

class CNameSelectionList : public CBaseListView {
public:
    using CBaseListView::CBaseListView;

    void SetNames(std::vector<WString> names);
    void SetIcons(std::vector<NameIcon> icons);
    // Keeps the names that start with the text, ignoring case; an empty text keeps all.
    void SetFilter(WStringView text);
    WString GetSelectedText() const;
    // The position of the selected row's name in all names; -1 when no row is selected.
    int GetSelectedIndex() const;
    void RedrawAll();

    const std::vector<WString>& AllNames() const { return allNames_; }
    size_t ShownCount() const { return shown_.size(); }

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override;
    void MeasureItem(wnd::MEASUREITEMSTRUCT& item) override;

private:
    std::vector<WString> allNames_;
    std::vector<size_t> shown_;  // the rows: positions in all names, in order
    std::vector<NameIcon> icons_;
    bool singleIcon_ = false;
};

// The strategy of a name picker. The view deletes it when it is replaced and when it goes.
class CNamesViewStrategy {
public:
    virtual ~CNamesViewStrategy() = default;
    // Device contacts loaded for this strategy (GUI thread); only the phone book uses them.
    virtual void OnContactsLoaded(std::vector<PhoneBookContact> contacts, std::vector<WString>& names);
    virtual uint32_t GetTitleId() = 0;
    virtual void SetupSoftKeys(wnd::HWND bar);
    // The user confirmed a row: its position in all names (-1: none selected) and its text.
    virtual void OnItemChosen(int index, const WString& text) = 0;
    virtual void OnBack() = 0;
    // Fills the names; true when the strategy fills the list itself later.
    virtual bool GetNames(std::vector<WString>& names, CNamesView& view) = 0;
    virtual void GetIcons(std::vector<NameIcon>&) {}
    virtual bool HasSearchField() { return false; }
    virtual void OnActivate(CNameSelectionList& list);
};

class CNamesView : public CBaseView, public IListEvent, public IGuiThreadHandler {
public:
    // `phoneBook` null: the lists shown here never load the device contacts.
    explicit CNamesView(INamesViewHost& host, IPhoneBookLoader* phoneBook = nullptr);
    explicit CNamesView(IAccountViewsHost& host);
    ~CNamesView() override;

    [[nodiscard]] bool CreateView();
    void SetStrategy(CNamesViewStrategy* strategy);
    CNamesViewStrategy* Strategy() const { return strategy_.get(); }
    // Starts a load of the device contacts for the current strategy; false when none started.
    [[nodiscard]] bool LoadContacts();
    // A load asked for has not reached the view yet (GUI thread).
    bool LoadingContacts() const { return unansweredLoads_ > 0; }
    // Refills the view from its strategy (the handler of message 0x407).
    void Refill();

    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override;
    void OnRelayout() override;
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;

    void OnItemActivate() override;
    void OnSelectionChanged() override {}
    void OnItemClick() override {}
    void Run(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

    CNameSelectionList* list = nullptr;  // owned by its window
    wnd::HWND searchEdit = nullptr;
    std::unique_ptr<CSearchFieldText> searchText;
    CMCHeader* header = nullptr;  // owned by its window

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    // Receives a load on the loader's thread and hands it to the GUI thread.
    class Receiver : public IGetPBContactsCallBack {
    public:
        explicit Receiver(CNamesView& view) : view_(view) {}
        void OnPhoneBookContacts(const std::vector<PhoneBookContact*>& list) override;

    private:
        CNamesView& view_;
    };
    void OnContactsArrived(uint64_t generation);
    void DestroySearchEdit();
    // The item count from the shown names, the first row selected.
    void ShowRows();

    INamesViewHost& host_;
    IPhoneBookLoader* phoneBook_;
    std::unique_ptr<CNamesViewStrategy> strategy_;
    Receiver receiver_{*this};
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    uint64_t generation_ = 0;  // which strategy a load belongs to
    int unansweredLoads_ = 0;
    std::mutex loadLock_;
    std::deque<uint64_t> requested_;  // the strategy of each load asked for, oldest first
    uint64_t loadGeneration_ = 0;
    std::vector<PhoneBookContact> loaded_;
};

}  // namespace ui
