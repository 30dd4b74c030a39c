#pragma once
// The main program's persistent configuration under HKEY_LOCAL_MACHINE "\SOFTWARE\Velmo": the
// values with their defaults, the stored account, the UI language, the modified numbers, the saved
// connections and the hotspot-provider accessors. It owns the crypt service that protects stored
// credentials, the SMS manager, the hotspot-provider store and the call-history store.
//
// The settings run on the GUI thread, with three exceptions: an arriving SMS enters through
// OnSmsReceived on the SMS store's thread; the connection manager uses the saved connections from
// its own threads, so that list has a lock of its own and hands out copies; the hotspot store locks
// itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_callback.h"
#include "app/sms_manager.h"
#include "connection/wispr_info.h"
#include "foundation/registry.h"
#include "foundation/sync.h"

class ICryptService;
class CHistoryManager;
class CLogoCache;
namespace ui {
class CResourceManager;
struct ImageHolder;
}  // namespace ui

struct TModifiedNumber {
    WString contactNumber;
    WString modifiedNumber;
};

// Kinds of saved connections.
inline constexpr int32_t CONNECTION_ACTIVESYNC = 1;
inline constexpr int32_t CONNECTION_WIFI = 3;
inline constexpr int32_t CONNECTION_CELLULAR = 4;
inline constexpr int32_t CONNECTION_WIFI_SCANNED = 6;  // also a hotspot provider's network
inline constexpr int32_t CONNECTION_WIMAX = 7;
inline constexpr uint16_t NO_PROVIDER = 0xFFFF;

struct TConnectionGroupEntry {
    WString name;
    int32_t kind = 0;
    uint32_t priority = 0;
    uint16_t providerId = NO_PROVIDER;
    bool operator==(const TConnectionGroupEntry&) const = default;
};

// A saved connection's picture: the image (null: none) and its transparent colour.
struct TConnectionIcon {
    ui::ImageHolder* image = nullptr;
    uint32_t colour = 0;
};

// What the connection pictures need from the rest of the program: the resource manager (its
// connection images, and the logo files it decodes) and the connection in use, which gives true
// with its entry's name and kind while the connection instance is connected.
struct ConnectionIconSources {
    const ui::CResourceManager* resources = nullptr;
    std::function<bool(WString& name, int32_t& kind)> currentConnection;
};

struct TLanguageEntry {
    WString name;
    int32_t languageIndex = 0;
};

// What the settings take from the rest of the program. The program fills it with the engine
// library's crypt-service export and the resource manager's texts (see settings_services.h).
struct SettingsServices {
    // Creates the crypt service with a key text; null leaves the stored records unreadable.
    std::function<ICryptService*(const char* key)> createCrypt;
    // A resource text by absolute string id (base id + 700 x language); empty when unknown, in
    // which case the settings use their built-in English text.
    std::function<WString(uint32_t id)> text;
};

class CSettings : public ISMSNotificationHandler {
public:
    static constexpr uint32_t kLanguageChooseAgain = 999;
    static constexpr int32_t kLanguageCount = 21;

    explicit CSettings(SettingsServices services = {});
    ~CSettings() override;
    CSettings(const CSettings&) = delete;
    CSettings& operator=(const CSettings&) = delete;

    // Reads everything; returns the hotspot-provider store for the engine's start parameters.
    IWISPrInfo* Load(WStringView installDirectory);
    WString GetAppPath() const { return installDirectory_; }

    void SetCallback(ISettingsCallback* callback) { callback_ = callback; }
    // The seam for the user's yes to an invitation (see IInvitationApproval); set it before Load so
    // that an invitation found at the first start is asked about too.
    void SetInvitationApproval(IInvitationApproval* approval) { approval_ = approval; }

    // Setters of the value table.
    void SetAutostart();
    void SetEarpieceEnabled(bool enabled);
    void SetContactsSupport(bool enabled);
    void SetBTHeadsetStatus(bool enabled);
    void SetJoystickAction(int action);
    void SaveFAFCount();

    // Modified numbers.
    void LoadModifiedNumbers();
    bool FindModifiedNumber(WStringView contactNumber, WString& modifiedNumber) const;
    bool FindContactNumber(WStringView modifiedNumber, WString& contactNumber) const;
    void SetModifiedNumber(WStringView contactNumber, WStringView modifiedNumber);

    // Protected records and the stored account.
    std::vector<uint8_t> EncryptRecord(const std::vector<uint8_t>& payload) const;
    std::vector<uint8_t> DecryptRecord(const std::vector<uint8_t>& record) const;
    void SaveUser();
    [[nodiscard]] bool ParseUserRecord(const std::vector<uint8_t>& value, WString& userId, WString& nick,
                                       WString& password) const;
    [[nodiscard]] bool ParseRegistrationRecord(const std::vector<uint8_t>& value, WString& userId,
                                               WString& inviterId) const;
    [[nodiscard]] bool LoadCredentials();
    [[nodiscard]] bool LoadCredentialsFromInvitation();

    // SMS invitations.
    [[nodiscard]] bool SendInvitationSms(std::string_view number);
    [[nodiscard]] bool ParseInvitation(WStringView text, WString& number, WString& inviterId) const;
    // Whether two phone numbers are the same (national and international forms match).
    static bool IsSameNumber(WStringView first, WStringView second);
    // Whether an SMS from sender may carry an invitation by that inviter: an inviter id that is a
    // phone number must be the sender's.
    static bool IsFromInviter(WStringView sender, WStringView inviterId);
    [[nodiscard]] bool FindInvitationInInbox(WString& number, WString& inviterId);
    void CheckPendingInvitation();
    void OnSmsReceived(const WString& text, const WString& sender) override;

    // UI language.
    void InitUILanguage();
    void BuildLanguageList();
    static void GetInstalledCodePages(std::vector<uint32_t>& codePages);
    static bool HasCodePage(uint32_t codePage, const std::vector<uint32_t>& codePages);
    WString GetLanguageName(int32_t index) const;
    const TLanguageEntry* GetLanguageEntry(size_t n) const;
    std::string GetLanguageCode() const;

    // Saved connections. The list has its own lock; callers get copies.
    void LoadConnectionGroups();
    void SaveConnectionGroups();
    // The entries by priority (the list itself is left in that order too).
    void SortConnectionsByPriority(std::vector<TConnectionGroupEntry>& entries);
    [[nodiscard]] bool GetConnectionEntry(WStringView name, TConnectionGroupEntry& entry);
    bool FindConnectionEntry(WStringView name);
    void AddConnectionEntry(WStringView name, int32_t kind, uint16_t providerId);
    void MoveConnectionUp(size_t index);
    void MoveConnectionDown(size_t index);
    // Removes the saved connection at that position (the ActiveSync entry included); false when
    // there is none. SaveConnectionGroups writes the change.
    [[nodiscard]] bool RemoveConnection(size_t index);
    size_t GetConnectionCount();
    void SetActiveSyncAllowed(bool allowed);
    void LoadConnectionPriority();

    // Pictures of saved connections. A hotspot provider's logo is decoded once per file and kept
    // by the settings (loaded is then true): the caller never frees the image. The images stay
    // valid until the sources are set again or the settings are destroyed.
    void SetConnectionIconSources(ConnectionIconSources sources);
    void GetConnectionEntryIcon(TConnectionIcon& icon, WStringView name, int32_t kind, bool& loaded,
                                uint16_t providerId);

    // Hotspot providers.
    WString GetProviderImagePath(uint16_t providerId);
    WString GetProviderConnectedImagePath(uint16_t providerId);
    void SetWISPrCredentials(std::string_view ssid, WStringView userName, WStringView password);
    WString GetWISPrUserName(std::string_view ssid);
    WString GetWISPrPassword(std::string_view ssid);
    WString GetWISPrName(std::string_view ssid);

    // Values (read directly by the module and the views).
    int32_t FAFCount = 0;
    bool autostart = false;
    bool earpieceEnabled = false;
    bool contactsSupport = false;
    bool btHeadset = false;
    WString dbHostName;
    WString invitationUrl;
    WString db2ndHostName;
    WString eventHostName;
    WString userId;
    WString nick;
    WString password;
    WString inviterId;
    WString distribution;
    WString sessionOption;
    WString email;
    WString imei;
    bool firstRun = false;
    int32_t connectionPriority = 0;
    int32_t uiLanguage = 0;
    int32_t speakerVolume = 0;
    bool activeSyncAllowed = false;
    int32_t joystickAction = 0;
    bool addOnsViewStyle = false;

    CRegistryKey& SettingsKey() { return settingsKey_; }
    CRegistryKey& ConnectionManagerKey() { return connectionManagerKey_; }
    CWISPrInfo& HotspotProviders() { return *hotspotProviders_; }
    CHistoryManager& History() { return *history_; }
    CSmsManager& Sms() { return *sms_; }
    const WString& HotspotDataFolder() const { return hotspotDataFolder_; }

private:
    WString Text(uint32_t baseId, int32_t language) const;
    WString ActiveSyncName() const;
    [[nodiscard]] bool WriteFlag(WStringView name, bool value);
    void LoadValues();
    [[nodiscard]] bool AcceptInvitation(const WString& number, const WString& inviterId);
    void ConvertHotspotEntry(TConnectionGroupEntry& entry);
    TConnectionGroupEntry MakeActiveSyncEntry() const;
    void SortLocked();
    void SaveConnectionGroupsLocked();
    void SetActiveSyncAllowedLocked(bool allowed);
    size_t FindLocked(WStringView name) const;

    SettingsServices services_;
    std::unique_ptr<ICryptService> crypt_;
    ISettingsCallback* callback_ = nullptr;
    IInvitationApproval* approval_ = nullptr;
    std::unique_ptr<CSmsManager> sms_;
    CRegistryKey settingsKey_;
    CRegistryKey modifiedNumbersKey_;
    CRegistryKey connectionManagerKey_;
    CRegistryKey groupKey_;
    std::vector<TModifiedNumber> modifiedNumbers_;
    CCriticalSection connectionLock_;  // the saved connections and the group key
    std::vector<std::unique_ptr<TConnectionGroupEntry>> connections_;
    std::unique_ptr<CWISPrInfo> hotspotProviders_;
    std::unique_ptr<CHistoryManager> history_;
    WString installDirectory_;
    WString hotspotDataFolder_;
    std::vector<std::unique_ptr<TLanguageEntry>> languages_;
    ConnectionIconSources iconSources_;
    std::shared_ptr<CLogoCache> logos_;  // shared_ptr: its type is complete only where it is used
};
