// The account operations of the module: the forms, registration and its wait.
#include "app/common_storage.h"
#include "app/main_window.h"
#include "app/module/account_forms_host.h"
#include "app/module/account_setup_view.h"
#include "app/module/registration_dialog.h"
#include "app/module/module_services.h"
#include "app/module/registration_names_host.h"
#include "app/module/velmo_module.h"
#include "app/settings.h"
#include "ui/message_boxes.h"
#include "ui/names_strategies.h"
#include "ui/names_view.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

// Every method here passes straight through to the module, so the forms depend on
// IAccountFormsHost alone. The adapter keeps a reference, so the module has to outlive it.
class CModuleAccountHost : public IAccountFormsHost {
public:
    explicit CModuleAccountHost(CVelmoModule& module) : module_(module) {}

    CSettings& Settings() override { return *module_.Settings(); }
    int LanguageIndex() override { return module_.Skin()->languageIndex; }
    void Register(int kind) override { module_.Register(kind); }
    void OnRegistrationWaitTimeout() override { module_.OnRegistrationWaitTimeout(); }
    void ShowAccountSetup() override { module_.ShowAccountSetup(); }
    // While the module has no services the state is dropped without a word.
    void PublishNotRegistered() override {
        if (module_.Services()) module_.Services()->PublishState(APP_NOT_REGISTERED);
    }
    void ShowRegistrationForm(int form) override { module_.ShowRegistrationForm(form); }
    void Exit(bool confirm) override { module_.Exit(confirm); }

private:
    CVelmoModule& module_;
};

}  // namespace

// Made on first use and then kept, so the forms and the names host share one adapter.
IAccountFormsHost& CVelmoModule::AccountHost() {
    if (!accountHost_) accountHost_ = std::make_unique<CModuleAccountHost>(*this);
    return *accountHost_;
}

// Stops at the first view that fails and returns false. Forms whose windows were already created
// are left as they are.
bool CVelmoModule::CreateRegistrationForms() {
    registrationForms_[kFormFreeSignUp] = new CNonValidatedRegistrationDialog(AccountHost());
    registrationForms_[kFormValidated] = new CValidatedRegistrationDialog(AccountHost());
    registrationForms_[kFormLogin] = new CExistingRegistrationDialog(AccountHost());
    for (CRegistrationDlg*& form : registrationForms_) {
        if (!form->CreateView()) {
            // Only a form without a window is deleted directly. One that has a window is left to
            // it, just as DestroyRegistrationForms destroys windows and deletes no form itself.
            if (!wnd::IsWindow(form->Handle())) delete form;
            form = nullptr;
            return false;
        }
    }
    // The host comes first because the view is built on a reference to it.
    alternativeIdsHost_ = std::make_unique<CRegistrationNamesHost>(AccountHost());
    alternativeIdsView_ = new ui::CNamesView(*alternativeIdsHost_);
    if (!alternativeIdsView_->CreateView()) {
        if (!wnd::IsWindow(alternativeIdsView_->Handle())) delete alternativeIdsView_;
        alternativeIdsView_ = nullptr;
        return false;
    }
    return true;
}

// The pointers are cleared as the windows go, so a second call finds nothing to do. The names host
// is released last, after the view that refers to it.
void CVelmoModule::DestroyRegistrationForms() {
    for (CRegistrationDlg*& form : registrationForms_) {
        if (form && wnd::IsWindow(form->Handle())) wnd::DestroyWindow(form->Handle());
        form = nullptr;
    }
    if (alternativeIdsView_ && wnd::IsWindow(alternativeIdsView_->Handle()))
        wnd::DestroyWindow(alternativeIdsView_->Handle());
    alternativeIdsView_ = nullptr;
    alternativeIdsHost_.reset();
}

void CVelmoModule::ShowAlternativeIds(const WString& serverText) {
    if (!alternativeIdsView_) return;
    alternativeIdsView_->SetStrategy(new ui::CAltRegistrationViewStrategy(*alternativeIdsHost_, serverText));
    SetActiveView(alternativeIdsView_);
}

CRegistrationDlg* CVelmoModule::RegistrationForm(int form) const {
    // An index outside the table, such as -1, gives null, and ShowRegistrationForm hands that null
    // on to SetActiveView.
    return form >= 0 && form < kFormCount ? registrationForms_[form] : nullptr;
}

bool CVelmoModule::IsRegistrationForm(const ui::CBaseView* view) const {
    // Empty slots in the table are null too, so without this check a null view would match one of
    // them.
    if (!view) return false;
    for (const CRegistrationDlg* form : registrationForms_)
        if (form == view) return true;
    return false;
}

void CVelmoModule::ShowAccountSetup() { SetActiveView(accountSetupView_); }

void CVelmoModule::ShowRegistrationForm(int form) { SetActiveView(RegistrationForm(form)); }

void CVelmoModule::Register(int kind) {
    VERIFY_GUI_THREAD();
    if (!engine_ || State() != STATE_SIGNED_OUT) {
        ShowError(res::kTextInternetConnectionIsNot);
        return;
    }
    // The state changes before the engine is called: a second Register is then refused, and
    // OnRegistrationWaitTimeout acts only in this state.
    SetState(STATE_REGISTERING);
    accountWait_ = RequestWaitDialog(kind == kRegistrationLogin ? res::kTextSubscribing : res::kTextRegistering,
                                     kWaitLogin, false, true);
    // The engine tries each account database in turn and then keeps retrying without a word: the
    // user hears of it once both have had their time to answer.
    if (ui::CBaseView* view = CurrentView()) wnd::SetTimer(view->Handle(), kRegistrationWaitTimer, kRegistrationWaitMs);
    engine_->Register(kind, settings_->userId, settings_->nick, settings_->password, settings_->email);
}

void CVelmoModule::StopRegistrationWait() {
    // Register starts the timer on whichever view was current and does not remember which, so each
    // form is tried. KillTimer on a window without that timer just fails.
    for (CRegistrationDlg* form : registrationForms_)
        if (form && wnd::IsWindow(form->Handle())) wnd::KillTimer(form->Handle(), kRegistrationWaitTimer);
}

void CVelmoModule::OnRegistrationWaitTimeout() {
    VERIFY_GUI_THREAD();
    // A window timer repeats until it is killed, so it is stopped before the state check. A tick
    // that comes after registration has ended then stops the timer and does nothing else.
    StopRegistrationWait();
    if (State() != STATE_REGISTERING) return;
    if (engine_) engine_->Disconnect();  // no retries behind the user's back
    SetState(STATE_SIGNED_OUT);
    // The exchange takes the wait's id and leaves 0, so the same wait is not ended twice.
    EndWait(accountWait_.exchange(0));
    ShowError(res::kTextNoServerResponseReceived);
}

void CVelmoModule::OfferInviterAsContact() {
    if (!engine_ || settings_->inviterId.empty()) return;
    const WString inviter = settings_->inviterId;
    // Cleared before the question is put, so the user is asked once whatever the answer; the local
    // copy serves the rest of the method.
    settings_->inviterId.clear();
    // An invitation may come from anyone: the inviter is added only with the user's yes.
    if (ui::AskYesNoText(skin_->GetString(res::kTextAuthorizeUser, true) + inviter + u"?"))
        engine_->AddContact(inviter);
}
