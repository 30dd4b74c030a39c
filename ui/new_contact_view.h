#pragma once
// Adds a buddy by phone number or user-ID: searches for the typed text and adds the first hit;
// when nothing is found it offers a new search or, for a phone number, an SMS invitation.
#include "ui/scrollable_view.h"

namespace ui {

class CMCHeader;
class INewContactHost;

class CNewContactView : public CScrollableView {
public:
    explicit CNewContactView(INewContactHost& host);
    ~CNewContactView() override;

    [[nodiscard]] bool CreateView();
    // The module's ShowNewContactView: the edit gets the number (or is emptied) and the view shows.
    void Fill(WStringView number);
    void OnSearchFinished();
    // The module's reaction to a cancelled search wait.
    void CancelSearch() { searchText.clear(); }

    void SetOnline(bool) override {}
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;

    // The search text: "+" and separators removed.
    static WString SearchTextOf(WStringView typed);
    // The number an invitation goes to: separators removed, the "+" kept.
    static WString InvitationNumberOf(WStringView typed);

    wnd::HWND edit = nullptr;
    WString searchText;
    WString invitationNumber;
    bool numberFlag = false;
    CMCHeader* header = nullptr;  // owned by its window

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void OnAdd();
    void Invite();
    void OnPaint();
    wnd::RECT EntryRect() const;

    INewContactHost& host_;
    uint64_t searchWait_ = 0;  // the wait shown for the search under way
};

}  // namespace ui
