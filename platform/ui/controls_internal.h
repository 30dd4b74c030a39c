#pragma once
// Internal: registration of the built-in classes and the routes that input takes before it reaches
// the focus window (soft keys, open menus, the input panel).
#include <functional>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace wnd::core {

void RegisterStaticClasses();
void RegisterEditClass();
void RegisterRichEditClass();
void RegisterScrollBarClass();
void RegisterListViewClass();
void RegisterMenuClasses();
void RegisterDialogClass();
void RegisterInputPanelClass();
void RegisterSoftKeyClass();
void SetInputPanelHeight(int height);
void ForgetScrollState(HWND hwnd);

// Routes see key and mouse messages before DispatchMessage delivers them; true: taken.
void AddInputRoute(std::function<bool(MSG&)> route);

// Tells the modal hook that a modal loop has started.
void NotifyModal(ModalKind kind, HWND window);

// A soft-key bar made in code (message boxes): two buttons with command ids and texts; 0 / "" for none.
HWND CreateSoftKeyBar(HWND owner, UINT leftCmd, WStringView leftText, UINT rightCmd, WStringView rightText);
// The font controls use when their parent gave none.
HFONT DefaultControlFont();

}  // namespace wnd::core
