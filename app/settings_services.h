#pragma once
// The services that the program hands to its settings: the engine library's crypt service and the
// client's string table. Included by the program's start-up code only, which links both.
#include "app/settings.h"
#include "engine/crypt_service.h"
#include "resources/strings.h"

inline SettingsServices DefaultSettingsServices() {
    SettingsServices services;
    services.createCrypt = [](const char* key) { return ICryptService::CreateCryptService(key); };
    services.text = [](uint32_t id) { return res::StringTable::Client().Get(id); };
    return services;
}
