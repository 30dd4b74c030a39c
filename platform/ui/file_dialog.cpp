/*
 * Runs the open and save dialogs with one template and one dialog procedure, after giving an
 * installed hook the chance to answer without a window. The caller's OPENFILENAME travels as the
 * dialog parameter, is kept in the dialog's user data, and receives the chosen path directly. It
 * must therefore stay alive until the modal call returns. The hook is a global shared by both
 * dialogs.
 */
#include "platform/ui/file_dialog.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace wnd {
namespace {

FileDialogHook g_fileDialogHook;

constexpr size_t kMaxPath = 260;

// The first pattern list of the filter, shown under the name field ("*.bmp;*.jpg").
WString FirstPatterns(const WString& filter) {
    // For "Images\0*.bmp;*.jpg\0" the label ends at 6 and the patterns at 18, so 11 units from
    // position 7 are returned. Without any '\0' there is no pattern list and the result is empty.
    const size_t label = filter.find(u'\0');
    if (label == WString::npos) return {};
    const size_t end = filter.find(u'\0', label + 1);
    return filter.substr(label + 1, end == WString::npos ? WString::npos : end - label - 1);
}

// The proposed name as the field shows it: a bare name goes into the initial folder.
WString ProposedPath(const OPENFILENAME& ofn) {
    if (ofn.lpstrFile.find_first_of(u"\\/") != WString::npos) return ofn.lpstrFile;
    return ofn.lpstrInitialDir + ofn.lpstrFile;
}

INT_PTR FileDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* ofn = reinterpret_cast<OPENFILENAME*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        // Stored first, so that the later WM_COMMAND messages find the structure.
        SetWindowLongPtr(dialog, DWLP_USER, lParam);
        ofn = reinterpret_cast<OPENFILENAME*>(lParam);
        {
            const WString proposed = ProposedPath(*ofn);
            const HWND field = GetDlgItem(dialog, kFileDialogNameId);
            SetDlgItemText(dialog, kFileDialogNameId, proposed);
            SetFocus(field);
            // Typing goes after the folder.
            SendMessage(field, EM_SETSEL, proposed.size(), LPARAM(proposed.size()));
            return FALSE;  // the focus is set
        }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            WString path = GetDlgItemText(dialog, kFileDialogNameId);
            // A path that names a folder, or nothing at all, is no choice yet.
            if (path.empty() || path.back() == u'\\' || path.back() == u'/' || path.size() > kMaxPath) {
                MessageBeep(0);
                return TRUE;
            }
            // Written only on acceptance and before the loop ends; Cancel leaves the proposed name
            // untouched.
            ofn->lpstrFile = std::move(path);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

bool RunFileDialog(OPENFILENAME* ofn, bool save) {
    if (!ofn) return false;
    if (g_fileDialogHook) {
        WString chosen;
        const int answer = g_fileDialogHook(*ofn, save, &chosen);
        // A positive answer with an empty path still counts as no choice.
        if (answer > 0) {
            ofn->lpstrFile = std::move(chosen);
            return !ofn->lpstrFile.empty();
        }
        if (answer < 0) return false;
    }
    // A local template is enough, because the call below returns only after the dialog has closed.
    DialogTemplate t;
    t.style = DS_MODALFRAME;
    t.caption = !ofn->lpstrTitle.empty() ? ofn->lpstrTitle : WString(save ? u"Save As" : u"Open");
    t.cx = 120;
    t.cy = 56;
    t.items.push_back(DialogItemTemplate{u"STATIC", u"Name:", -1, WS_VISIBLE, 0, 4, 4, 112, 10});
    t.items.push_back(DialogItemTemplate{u"EDIT", u"", kFileDialogNameId,
                                         WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 4, 16, 112, 12});
    t.items.push_back(
        DialogItemTemplate{u"STATIC", FirstPatterns(ofn->lpstrFilter), -1, WS_VISIBLE, 0, 4, 32, 112, 10});
    return DialogBoxIndirectParam(nullptr, &t, ofn->hwndOwner, FileDialogProc, reinterpret_cast<LPARAM>(ofn)) == IDOK;
}

}  // namespace

bool GetOpenFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, false); }
bool GetSaveFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, true); }

// Replaces the previous hook; an empty function brings the real dialogs back.
void SetFileDialogHook(FileDialogHook hook) { g_fileDialogHook = std::move(hook); }

}  // namespace wnd
