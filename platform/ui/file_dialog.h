#pragma once
// The open-file and save-file dialogs: a modal dialog with the folder's path and a file name field,
// OK and Cancel. The path is the caller's own spelling (the device's paths); nothing is read from
// disk here. Tests answer the dialogs with SetFileDialogHook, or drive the shown dialog by keys.
#include <functional>

#include "platform/ui/types.h"

namespace wnd {

struct OPENFILENAME {
    HWND hwndOwner = nullptr;
    // Pairs of a label and its patterns ("*.bmp;*.jpg"), each ended by '\0'; may be empty.
    WString lpstrFilter;
    WString lpstrInitialDir;  // ends with the path separator, or is empty
    WString lpstrFile;        // in: the proposed name (or full path); out: the full chosen path
    WString lpstrTitle;
    DWORD Flags = 0;
};
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000;
inline constexpr int kFileDialogNameId = 1152;

// False when cancelled. Call on the GUI thread.
bool GetOpenFileName(OPENFILENAME* ofn);
bool GetSaveFileName(OPENFILENAME* ofn);

// The hook sees every file dialog before it is shown (save: true for the save dialog); a result of 1
// chooses *chosen, -1 cancels, 0 shows the dialog.
using FileDialogHook = std::function<int(const OPENFILENAME& ofn, bool save, WString* chosen)>;
void SetFileDialogHook(FileDialogHook hook);

}  // namespace wnd
