/*
 * Forwards the alternative user-ID list's requests to the account forms' host.
 */
#include "app/module/registration_names_host.h"

#include "app/module/account_forms_host.h"
#include "app/module/velmo_module.h"
#include "app/settings.h"

// Call before ShowFreeSignUp: the form reads this setting when shown.
void CRegistrationNamesHost::SetUserId(const WString& userId) { host_.Settings().userId = userId; }

void CRegistrationNamesHost::ShowFreeSignUp() { host_.ShowRegistrationForm(kFormFreeSignUp); }

void CRegistrationNamesHost::Exit(bool ask) { host_.Exit(ask); }
