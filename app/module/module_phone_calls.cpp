// Calls to telephone numbers: through the service's gateways (outgoing to a phone number, SIP)
// once the user has confirmed or edited the number, or through the device's own cellular phone.
#include "app/common_storage.h"
#include "app/dialable.h"
#include "app/module/contacts_view.h"
#include "app/module/module_services.h"
#include "app/module/velmo_module.h"
#include "app/settings.h"
#include "foundation/strings.h"
#include "ui/dialogs.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

// The longest number the edit dialog accepts, in characters.
constexpr int kNumberLength = 64;
constexpr int kKindSkype = 2, kKindCellular = 9;

// A lone "+" is what the callers below pass when they have no usable number. It must not become
// the key under which an edited number is remembered.
bool IsNoNumber(const WString& number) { return number.empty() || number == u"+"; }

}  // namespace

bool CVelmoModule::IsAnyCallActive() {
    if (engine_ && engine_->HasActiveCall()) return true;
    // A device without services or a cellular manager counts as having no cellular call.
    IGSMManager* cellular = services_ ? services_->Cellular() : nullptr;
    return cellular && cellular->IsCallActive();
}

void CVelmoModule::EditNumberAndCall(int kind, const WString& number) {
    VERIFY_GUI_THREAD();
    if (!settings_ || !skin_) return;
    WString proposed;
    // An earlier edit of this number is proposed first; otherwise the number is offered without
    // its separators, and the "no number" forms are left as they are.
    if (!settings_->FindModifiedNumber(number, proposed))
        proposed = IsNoNumber(number) ? number : RemoveSeparatorChars(number);
    ui::CEditFieldPopupDialog entry;
    // The dialog templates of the languages lie 700 apart: language index 2 uses kNumberTemplate +
    // 1400.
    entry.templateId = ui::kNumberTemplate + 700u * uint32_t(skin_->languageIndex);
    entry.numericControlId = ui::kEditFieldId;
    entry.text = proposed;
    entry.minLength = 1;
    entry.maxLength = kNumberLength;
    entry.errorId = res::kTextPleaseEnterPhoneNumber;
    const ui::CBaseView* current = CurrentView();
    {
        ui::CMessageBoxLock noBoxesOver;  // another thread's box waits until the editor has closed
        // Any result but 1 ends here, with nothing stored and no call placed. The lock ends with
        // this block, so it is already released when PlaceCall may have a refusal to show.
        if (entry.DoModal(current ? current->Handle() : nullptr) != 1) return;
    }
    // Compared with the number as passed in, not with the proposal, so a text that differs only by
    // its removed separators is remembered too.
    if (!IsNoNumber(number) && entry.text != number) {
        settings_->SetModifiedNumber(number, entry.text);
        if (contactsView_ && wnd::IsWindow(contactsView_->Handle()))
            wnd::InvalidateRect(contactsView_->Handle(), nullptr, true);
    }
    (void)PlaceCall(kind, entry.text, false);  // not quiet: a refusal is shown to the user
}

void CVelmoModule::CallThroughGateway(int gatewayKind, int kind, const WString& id) {
    VERIFY_GUI_THREAD();
    bool allowed = false;
    if (storage_ && kind >= 0) {
        const bool online = State() == STATE_ONLINE;
        // The contact's own kind serves only for this check; the call itself is placed with
        // gatewayKind. A negative kind skips the check and counts as not allowed, so the user
        // starts from "+" and can still type a number.
        allowed = gatewayKind == kKindSkype ? CanCallViaSkypeOut(*storage_, kind, online, id)
                                            : CanCallViaSip(*storage_, kind, online, id);
    }
    EditNumberAndCall(gatewayKind, allowed ? id : WString(u"+"));
}

void CVelmoModule::CallCellular(int kind, const WString& id) {
    VERIFY_GUI_THREAD();
    // Tested before the active-call check, so a contact that cannot be dialled leads to the editor
    // even during a call.
    if (kind < 0 || !IsDialableContact(kind, id)) {
        EditNumberAndCall(kKindCellular, u"+");
        return;
    }
    // A call in the engine blocks a cellular one just as another cellular call does.
    if (IsAnyCallActive()) {
        ShowError(res::kTextPleaseTerminateActiveCall);
        return;
    }
    if (IGSMManager* cellular = services_ ? services_->Cellular() : nullptr)
        cellular->MakeCall(RemoveSeparatorChars(id));
}
