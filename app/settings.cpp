/*
 * Keeps the program's configuration in plain members backed by registry keys. Load opens the
 * settings key, reads the values and fills in defaults for missing ones, then goes on to the
 * modified numbers, the hotspot providers, the account and the saved connections. The setters
 * change the member first and the registry second, so a failed write still leaves the new value in
 * effect for this run. Some of them then notify the callback, which LoadValues can also trigger
 * when it stores a default through a setter.
 */
#include "app/settings.h"

#include "app/device_quirks.h"
#include "app/device_utils.h"
#include "app/history_manager.h"
#include "engine/crypt_service.h"
#include "foundation/strings.h"
#include "platform/base/log.h"

namespace {

constexpr WStringView kSettingsPath = u"\\SOFTWARE\\Velmo";
// The key of the crypt service that protects stored credentials; the built-in one unless set.
constexpr WStringView kCryptKeyValue = u"CryptKey";

// Deployment defaults of the server addresses.
constexpr WStringView kDefaultDbHost = u"http://db.velmo.example/";
constexpr WStringView kDefaultInvitationUrl = u"http://www.velmo.example/app";
constexpr WStringView kDefaultEventHost = u"http://www.velmo.example/app/event.php";

std::string ReadCryptKey() {
    CRegistryKey key;
    WString text;
    // Opens the key by itself because the constructor calls this before Load has opened
    // settingsKey_. A missing key, a missing value and an empty text all lead to the built-in key.
    if (key.Open(HKEY_LOCAL_MACHINE, kSettingsPath) && key.QueryString(kCryptKeyValue, text) && !text.empty())
        return WideToAnsi(text);
    return kDefaultCryptKey;
}

}  // namespace

CSettings::CSettings(SettingsServices services) : services_(std::move(services)) {
    if (services_.createCrypt) {
        const std::string key = ReadCryptKey();
        // crypt_ takes ownership of the returned object. Without a createCrypt function it stays
        // null.
        crypt_.reset(services_.createCrypt(key.c_str()));
    }
    sms_ = std::make_unique<CSmsManager>();
    // Without the SMS store, invitations are neither read nor sent; the rest of the settings work.
    if (!sms_->Initialize()) plat::log::Write("settings", "the SMS store is not available");
    history_ = std::make_unique<CHistoryManager>();
    hotspotProviders_ = std::make_unique<CWISPrInfo>();
    InitUILanguage();
}

CSettings::~CSettings() {
    // The SMS manager goes first: it waits for a message being handed to this object.
    (void)sms_->Disarm(this);  // false only when nothing was armed
    sms_.reset();
    hotspotProviders_.reset();
    settingsKey_.Close();
    modifiedNumbersKey_.Close();
    groupKey_.Close();
    connectionManagerKey_.Close();
}

WString CSettings::Text(uint32_t baseId, int32_t language) const {
    // Each language has its own block of 700 ids: base id 685 in language 2 is 685 + 1400 = 2085.
    // The fallback below switches on the base id, so it gives the same English text for every
    // language.
    const uint32_t id = baseId + 700u * static_cast<uint32_t>(language);
    if (services_.text) {
        WString text = services_.text(id);
        if (!text.empty()) return text;
    }
    switch (baseId) {  // the base block's texts, for a program without its resources
    case 685: return u"Hi! Join me talking for free:";
    case 808: return u"Wi-Fi connection";
    case 871: return u"ActiveSync";
    default: return WString();
    }
}

// False when the key is closed or the write fails; the setters use this to decide whether to go on
// to the flush or the callback.
bool CSettings::WriteFlag(WStringView name, bool value) {
    return settingsKey_.IsOpen() && settingsKey_.SetDWORD(name, value ? 1 : 0);
}

// Takes no argument: it saves the current autostart member, so assign that first, as LoadValues
// does.
void CSettings::SetAutostart() {
    if (!WriteFlag(u"Autostart", autostart) || !FlushSettingsKey()) {
        plat::log::Write("settings", "Autostart could not be saved");
    }
}

void CSettings::SetEarpieceEnabled(bool enabled) {
    earpieceEnabled = enabled;
    // The callback hears only of a value that was written; the member has changed either way.
    if (WriteFlag(u"EarpieceEnabled", enabled) && callback_) callback_->OnEarpieceSettingChanged(enabled);
}

void CSettings::SetContactsSupport(bool enabled) {
    contactsSupport = enabled;
    if (!WriteFlag(u"ContactsSupport", enabled)) return;
    // A failed flush is only logged, and the callback is still told, because the value itself has
    // been written.
    if (!FlushSettingsKey()) plat::log::Write("settings", "ContactsSupport could not be made durable");
    if (callback_) callback_->OnContactsSupportChanged(enabled);
}

void CSettings::SetBTHeadsetStatus(bool enabled) {
    btHeadset = enabled;
    if (WriteFlag(u"BTHeadsetStatus", enabled) && callback_) callback_->OnBTHeadsetSettingChanged(enabled);
}

void CSettings::SetJoystickAction(int action) {
    if (action == joystickAction) return;
    // Only 0 and 1 are kept, anything else becomes 0. The test above compares the raw argument, so
    // 5 passes it even when the current action is 0, and 0 is written again.
    joystickAction = action >= 2 || action < 0 ? 0 : action;
    if (!settingsKey_.IsOpen() || !settingsKey_.SetDWORD(u"JoystickAction", static_cast<uint32_t>(joystickAction)) ||
        !FlushSettingsKey()) {
        plat::log::Write("settings", "JoystickAction could not be saved");
    }
}

void CSettings::SaveFAFCount() {
    // A negative count survives the unsigned registry value, since LoadValues casts it back to
    // int32_t. Unlike the joystick action, it is not flushed here.
    if (!settingsKey_.IsOpen() || !settingsKey_.SetDWORD(u"FAFCount", static_cast<uint32_t>(FAFCount))) {
        plat::log::Write("settings", "FAFCount could not be saved");
    }
}

IWISPrInfo* CSettings::Load(WStringView installDirectory) {
    installDirectory_ = WString(installDirectory);
    // Nothing is inserted between the two parts, so installDirectory must end with a backslash.
    hotspotDataFolder_ = installDirectory_ + u"WISPr\\";
    // Without the key every value takes its default for this run: the reads fail and so do the
    // writes of the defaults.
    if (!settingsKey_.Create(HKEY_LOCAL_MACHINE, kSettingsPath)) plat::log::Write("settings", "no settings key");
    BuildLanguageList();
    LoadValues();
    LoadModifiedNumbers();
    hotspotProviders_->Load();
    if (!LoadCredentials()) (void)LoadCredentialsFromInvitation();  // none: the account form asks
    {
        // The connection manager's threads share the saved connections and the group key, so the
        // keys are opened under their lock.
        CScopedLock guard(connectionLock_);
        // A key that cannot be opened stays closed: the connections are then read as none (IsOpen).
        (void)connectionManagerKey_.OpenOrCreate(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\ConnectionManager", true);
        (void)groupKey_.OpenOrCreate(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\ConnectionManager\\Group", true);
    }
    if (connectionManagerKey_.IsOpen()) {
        uint32_t allowed = 0;
        // Only a missing value turns ActiveSync on; a stored 0 stays off.
        if (connectionManagerKey_.QueryDWORD(u"ActiveSyncAllowed", allowed)) {
            activeSyncAllowed = allowed != 0;
        } else {
            activeSyncAllowed = true;
            (void)connectionManagerKey_.SetDWORD(u"ActiveSyncAllowed", 1);  // the default; written again next run
        }
        LoadConnectionGroups();
        LoadConnectionPriority();
    }
    // The settings keep ownership, so the pointer is valid only as long as this object lives.
    return hotspotProviders_.get();
}

void CSettings::LoadValues() {
    CRegistryKey& key = settingsKey_;
    uint32_t value = 0;
    // Returns the stored number, or stores the fallback and returns it, so a failed write still
    // yields a usable value.
    const auto readOrWrite = [&](WStringView name, uint32_t fallback) {
        if (key.QueryDWORD(name, value)) return value;
        (void)key.SetDWORD(name, fallback);  // the default; written again next run when this fails
        return fallback;
    };
    // With write false the fallback is used but not stored, as for Distribution, which then stays
    // absent from the registry.
    const auto readText = [&](WStringView name, WStringView fallback, bool write) {
        WString text;
        if (key.QueryString(name, text)) return text;
        if (write) (void)key.SetString(name, fallback);  // the default, as above
        return WString(fallback);
    };

    speakerVolume = static_cast<int32_t>(readOrWrite(u"SpeakVolume", 20));
    // A stored value goes straight into the member. Only a missing one goes through the setter,
    // which writes the default and may call the callback, so a callback set before Load must be
    // ready for that. EarpieceEnabled and ContactsSupport work the same way.
    if (key.QueryDWORD(u"BTHeadsetStatus", value))
        btHeadset = value != 0;
    else
        SetBTHeadsetStatus((GetDeviceQuirks() & QUIRK_BT_HEADSET_DEFAULT) != 0);
    FAFCount = static_cast<int32_t>(readOrWrite(u"FAFCount", 100000));
    if (key.QueryDWORD(u"Autostart", value)) {
        autostart = value != 0;
    } else {
        autostart = true;
        SetAutostart();
    }
    if (key.QueryDWORD(u"EarpieceEnabled", value))
        earpieceEnabled = value != 0;
    else
        SetEarpieceEnabled(false);
    if (key.QueryDWORD(u"ContactsSupport", value))
        contactsSupport = value != 0;
    else
        SetContactsSupport(true);
    // True only for a stored 1; a missing value counts as false and is not written.
    firstRun = key.QueryDWORD(u"FirstRun", value) && value == 1;
    dbHostName = readText(u"DBHostName", kDefaultDbHost, true);
    invitationUrl = readText(u"InvitationUrl", kDefaultInvitationUrl, true);
    db2ndHostName = readText(u"DB2ndHostName", kDefaultDbHost, true);
    eventHostName = readText(u"EventHostName", kDefaultEventHost, true);
    WString storedImei;
    // A stored IMEI counts only with exactly 15 characters. Otherwise the device is asked, and if
    // that fails 15 zeros keep the length; neither result is written back.
    if (key.QueryString(u"IMEI", storedImei) && storedImei.size() == 15)
        imei = storedImei;
    else if (!QueryDeviceImei(imei))
        imei = WString(15, u'0');
    sessionOption = WString(1, u'1');  // (a plain literal assignment trips a false -Wrestrict in GCC 12)
    distribution = readText(u"Distribution", u"1", false);
    if (key.QueryDWORD(u"JoystickAction", value)) {
        // Compared while still unsigned, so a stored 0xFFFFFFFF becomes 0 instead of -1.
        joystickAction = value >= 2 ? 0 : static_cast<int32_t>(value);
    } else {
        joystickAction = 0;
        (void)key.SetDWORD(u"JoystickAction", 0);  // the default, as above
        (void)FlushSettingsKey();
    }
    addOnsViewStyle = readOrWrite(u"AddOnsViewStyle", 0) != 0;
}

// Each registry value is one pair: its name is the contact number, its text the modified number.
// Entries are appended to whatever the list already holds.
void CSettings::LoadModifiedNumbers() {
    if (!modifiedNumbersKey_.Create(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Velmo\\ModifiedNumbers")) return;
    WString name;
    uint32_t type = 0;
    std::string data;
    for (uint32_t index = 0; modifiedNumbersKey_.EnumValue(index, name, type, data); ++index) {
        if (type != REG_SZ) continue;
        // The data arrives as raw bytes, two per UTF-16 unit with the low byte first: 0x31 0x00
        // gives 0x0031, the digit 1. An odd last byte is dropped, so 5 bytes give 2 units. The
        // casts to uint8_t stop bytes from 0x80 up from being sign-extended into the other half.
        WString number(data.size() / 2, u'\0');
        for (size_t i = 0; i < number.size(); ++i)
            number[i] =
                static_cast<char16_t>(static_cast<uint8_t>(data[2 * i]) | (static_cast<uint8_t>(data[2 * i + 1]) << 8));
        // A terminator stored with the text would become part of the number, and FindContactNumber
        // would then miss it.
        RemoveTrailingNull(number);
        modifiedNumbers_.push_back({name, number});
    }
}

// Compares the exact text, so a national and an international form of one number do not match
// here. On false, modifiedNumber is left untouched.
bool CSettings::FindModifiedNumber(WStringView contactNumber, WString& modifiedNumber) const {
    for (const auto& entry : modifiedNumbers_) {
        if (entry.contactNumber == contactNumber) {
            modifiedNumber = entry.modifiedNumber;
            return true;
        }
    }
    return false;
}

// The reverse lookup. Several contacts may share a modified number; the first in the list wins.
bool CSettings::FindContactNumber(WStringView modifiedNumber, WString& contactNumber) const {
    for (const auto& entry : modifiedNumbers_) {
        if (entry.modifiedNumber == modifiedNumber) {
            contactNumber = entry.contactNumber;
            return true;
        }
    }
    return false;
}

// Replaces the contact's entry or appends a new one, then writes the pair under the contact number
// as value name, the form LoadModifiedNumbers reads back. The list is updated first, so the
// lookups see the change even when the write fails.
void CSettings::SetModifiedNumber(WStringView contactNumber, WStringView modifiedNumber) {
    bool found = false;
    for (auto& entry : modifiedNumbers_) {
        if (entry.contactNumber == contactNumber) {
            entry.modifiedNumber = WString(modifiedNumber);
            found = true;
            break;
        }
    }
    if (!found) modifiedNumbers_.push_back({WString(contactNumber), WString(modifiedNumber)});
    if (!modifiedNumbersKey_.IsOpen() || !modifiedNumbersKey_.SetString(contactNumber, modifiedNumber)) {
        plat::log::Write("settings", "a modified number is kept for this run only");
    }
}
