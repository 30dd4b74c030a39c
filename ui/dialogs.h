#pragma once
// The about dialog and the one-field text-entry dialog (a phone number or a network key).
#include <cstdint>

#include "platform/ui/window.h"

namespace ui {

inline constexpr wnd::UINT kOkCommand = 116, kCancelCommand = 106;
inline constexpr int kEditFieldId = 535;
inline constexpr uint32_t kNetworkKeyTemplate = 867, kNumberTemplate = 868;

class CAboutDlg {
public:
    // Runs modally; returns when Ok, Enter, Home or Back (released) closes it.
    int DoModal(wnd::HWND owner);

private:
    static wnd::INT_PTR Proc(wnd::HWND, wnd::UINT, wnd::WPARAM, wnd::LPARAM);
    void OnInit(wnd::HWND dialog);
    void LayOut(wnd::HWND dialog);
    void Paint(wnd::HWND dialog);
};

class CEditFieldPopupDialog {
public:
    static constexpr int kBufferSize = 260;
    // Runs modally with the template (already language-offset); 1 for OK with `text` holding the
    // entry, 0 for Cancel.
    int DoModal(wnd::HWND owner);

    WString text;
    int minLength = 0;
    int maxLength = 0;
    uint32_t errorId = 0;
    int numericControlId = 0;
    uint32_t templateId = kNumberTemplate;
    wnd::HWND menuBar = nullptr;
    wnd::HWND editControl = nullptr;

    // Reads the entry and closes with 1 unless it is too short (error box, the dialog stays).
    void Accept();

private:
    static wnd::INT_PTR Proc(wnd::HWND, wnd::UINT, wnd::WPARAM, wnd::LPARAM);
    static wnd::LRESULT EditProc(wnd::HWND, wnd::UINT, wnd::WPARAM, wnd::LPARAM);
    void OnInit(wnd::HWND dialog);
    void Place();
    wnd::HWND dialog_ = nullptr;
    wnd::WNDPROC editBase_ = nullptr;
};

}  // namespace ui
