// Up and Down in the chat: without an active add-on control they scroll the history (Down also
// returns to the input field); with one they move between the hosted controls, scrolling first
// while the active control is not in view.
#include "addons/controls/base_control.h"
#include "app/module/chat_view.h"
#include "platform/ui/window.h"

bool CChatView::ScrollHistoryBy(int lines) {
    if (!history || !history->scrollBarShown) return false;
    const int before = history->scrollInfo.nPos;
    history->ScrollTo(before + lines);
    return history->scrollInfo.nPos != before;
}

// Controls in the flow of the conversation scroll with it; the others keep their place in the pane.
int CChatView::VisibleTopOf(const CMediaBaseControl& control) const {
    return ChatFlagOf(*control.model) ? control.y - ScrollOffset() : control.y;
}

void CChatView::OnUpKey() {
    // An active control whose top is out of view upwards is shown first.
    if (activeControl && VisibleTopOf(*activeControl) < 0) {
        (void)ScrollHistoryBy(-1);  // it is above, so the history can move
        return;
    }
    if (MoveFocus(false))
        OnControlsChanged();
    else
        (void)ScrollHistoryBy(-1);  // no previous control; at the top there is nothing more
}

void CChatView::OnDownKey() {
    if (!activeControl) {
        (void)ScrollHistoryBy(1);  // at the end already: the focus still goes to the input
        if (inputEdit) wnd::SetFocus(inputEdit);
        return;
    }
    wnd::RECT pane{};
    if (history) wnd::GetClientRect(history->Handle(), &pane);
    const int top = VisibleTopOf(*activeControl);
    const bool withinReach = top >= 0 && top < pane.Height();
    // A history that cannot move further leaves the control as reachable as it gets.
    if (!withinReach && ScrollHistoryBy(1)) return;
    if (MoveFocus(true)) {
        OnControlsChanged();
        return;
    }
    // No next control: on towards the conversation's end and the input field. Clearing the active
    // control lets the host select its first one again, which takes the focus: the input gets it
    // back afterwards.
    (void)ScrollHistoryBy(1);                               // at the end already: the input still gets the focus
    (void)CBaseViewPlaceHolder::SetActiveControl(nullptr);  // false: no control took the focus
    if (inputEdit) wnd::SetFocus(inputEdit);
}
