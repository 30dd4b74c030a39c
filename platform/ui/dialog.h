#pragma once
// Dialogs from templates (modal and modeless) and message boxes.
//
// A modal dialog or message box disables its owner and runs a nested message loop; messages sent
// from other threads are served inside it. Enter gives IDOK and Escape IDCANCEL (WM_COMMAND to the
// dialog procedure). Tests answer boxes with SetMessageBoxHook, and see every modal loop start
// through SetModalHook (to post a key, a command or EndDialog into it).
#include <functional>

#include "platform/ui/resources.h"
#include "platform/ui/types.h"

namespace wnd {

// ---- dialogs ----
inline constexpr DWORD DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_CENTER = 0x800;
INT_PTR DialogBoxParam(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogParam(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM param);
// Ends a modal dialog (its loop returns result) or destroys a modeless one.
bool EndDialog(HWND dialog, INT_PTR result);
// Dialog units to pixels with the dialog's font.
bool MapDialogRect(HWND dialog, RECT* rect);
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

struct SHINITDLGINFO {
    DWORD dwMask = 0;
    HWND hDlg = nullptr;
    DWORD dwFlags = 0;
};
inline constexpr DWORD SHIDIM_FLAGS = 0x1;
inline constexpr DWORD SHIDIF_DONEBUTTON = 0x1, SHIDIF_SIZEDLG = 0x2, SHIDIF_SIZEDLGFULLSCREEN = 0x4,
                       SHIDIF_SIPDOWN = 0x8, SHIDIF_FULLSCREENNOMENUBAR = 0x10;
// SHIDIF_SIZEDLGFULLSCREEN: the dialog takes the work area above the soft-key bar.
bool SHInitDialog(SHINITDLGINFO* info);

// ---- message boxes ----
inline constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_ICONHAND = 0x10,
                      MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40,
                      MB_ICONERROR = MB_ICONHAND, MB_ICONWARNING = MB_ICONEXCLAMATION,
                      MB_ICONINFORMATION = MB_ICONASTERISK, MB_DEFBUTTON2 = 0x100, MB_APPLMODAL = 0x0,
                      MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000;
// Shows a modal box with the caption, an icon, the wrapped text and OK / Yes-No soft keys; returns
// IDOK, IDCANCEL, IDYES or IDNO. A null owner is allowed. Call it on the GUI thread.
int MessageBox(HWND owner, WStringView text, WStringView caption, UINT type);

struct MessageBoxRecord {
    HWND owner = nullptr;
    WString text;
    WString caption;
    UINT type = 0;
};
// The hook sees every box before it is shown; a non-zero result answers it without showing it.
using MessageBoxHook = std::function<int(const MessageBoxRecord&)>;
void SetMessageBoxHook(MessageBoxHook hook);

enum class ModalKind { Dialog, MessageBox, Menu, Gesture };
// Called when a modal loop has started, with the dialog, box or menu window.
using ModalHook = std::function<void(ModalKind kind, HWND window)>;
void SetModalHook(ModalHook hook);

// Counts the beeps (there is no sound).
bool MessageBeep(UINT type);
int GetMessageBeepCount();

}  // namespace wnd
