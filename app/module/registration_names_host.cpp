#include "app/module/registration_names_host.h"

#include "app/module/velmo_module.h"
#include "app/settings.h"

void CRegistrationNamesHost::SetUserId(const WString& userId) { module_.Settings()->userId = userId; }

void CRegistrationNamesHost::ShowFreeSignUp() { module_.ShowRegistrationForm(kFormFreeSignUp); }

void CRegistrationNamesHost::Exit(bool ask) { module_.Exit(ask); }
