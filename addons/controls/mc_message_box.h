#pragma once
// The message box add-ons ask for: a title, a text and up to six buttons with the add-on's own
// labels, shown modally; the answer is the pressed button's index. On Smartphone the box fills the
// work area and its first two labels go to the soft keys.
#include <memory>
#include <vector>

#include "ui/base_view.h"

class CMCMessageBox : public ui::CBaseView {
public:
    static constexpr int kMaxButtons = 6;
    // The pressed button's index, or -1 when the box closed without a choice (Back, or the end of
    // the message loop).
    static int DoModal(WStringView title, WStringView text, WStringView buttons);
    // The labels of a buttons text: split at "\n", an "\n" at the very end adding none. A text
    // without any usable label gets one ("OK") so that the box can always be closed.
    static std::vector<WString> SplitLabels(WStringView buttons);

    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override {}
    int OnKey(wnd::UINT vk, bool down) override;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    CMCMessageBox(WStringView title, WStringView text, WStringView buttons, std::shared_ptr<int> result);
    wnd::SIZE MeasureBox() const;
    int TitleBand() const;
    void CreateButtons();
    void SetUpSoftKeys();
    void Paint();
    void Close(int index);

    wnd::HWND owner_ = nullptr;
    std::shared_ptr<int> result_;  // outlives the window, which owns this object
    int buttonWidth_, buttonHeight_, buttonGap_, bottomMargin_, textMarginX_, textMarginY_;
    wnd::HFONT font_ = nullptr;
    WString title_, text_;
    std::vector<WString> labels_;
};
