/*
 * Lets a test start CSettings on a device root of its own and look at or prepare the registry from
 * the side, through keys the helpers open themselves. Start() builds the object from
 * TestServices() and loads it; a second Start() in the same test works on the same root, so it
 * loads what the first one stored. The callback and approval doubles only record what they are
 * told, for the test to compare afterwards.
 */
#pragma once
// A settings fixture for the tests: an own device root, the engine's crypt service and a
// recording settings callback.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/crypt_service.h"
#include "foundation/registry.h"
#include "testing/support/temp_root.h"

namespace settings_test {

// The engine's crypt service, recording the key text it was made with.
struct CryptKeys {
    // Static, so it survives from one test to the next; read it only after a Start() in the same
    // test.
    static inline std::string lastKey;
};

inline std::unique_ptr<ICryptService> MakeCrypt(const char* key) {
    return std::unique_ptr<ICryptService>(NewCryptService(key));
}

inline SettingsServices TestServices() {
    SettingsServices services;
    // The key must not be null, since it is assigned to a std::string. That copy keeps the record
    // valid whatever happens to the caller's text.
    services.createCrypt = [](const char* key) -> ICryptService* {
        CryptKeys::lastKey = key;
        return NewCryptService(key);
    };
    return services;
}

// The three switches share one list, as "bt:1" or "contacts:0", so a test can compare their order
// as well as their values.
struct RecordingCallback : ISettingsCallback {
    void OnInvitationReceived(const WString& number, const WString& inviter) override {
        invitations.push_back({number, inviter});
    }
    void OnBTHeadsetSettingChanged(bool on) override { events.push_back(std::string("bt:") + (on ? "1" : "0")); }
    void OnEarpieceSettingChanged(bool on) override { events.push_back(std::string("earpiece:") + (on ? "1" : "0")); }
    void OnContactsSupportChanged(bool on) override { events.push_back(std::string("contacts:") + (on ? "1" : "0")); }
    std::vector<std::pair<WString, WString>> invitations;
    std::vector<std::string> events;
};

struct Approval : IInvitationApproval {
    bool ConfirmInvitation(const WString& number, const WString& inviter) override {
        asked.push_back({number, inviter});
        return answer;
    }
    // Given to each question; set it to false beforehand to refuse an invitation.
    bool answer = true;
    std::vector<std::pair<WString, WString>> asked;
};

inline constexpr WStringView kSettingsKey = u"\\SOFTWARE\\Velmo";

// False for a missing key as well as for a missing value.
inline bool ReadDword(WStringView subkey, WStringView name, uint32_t& value) {
    CRegistryKey key;
    return key.Open(HKEY_LOCAL_MACHINE, subkey) && key.QueryDWORD(name, value);
}

// An empty result can mean a missing key, a missing value or a value of no bytes.
inline std::vector<uint8_t> ReadBinary(WStringView subkey, WStringView name) {
    CRegistryKey key;
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    if (!key.Open(HKEY_LOCAL_MACHINE, subkey)) return bytes;
    uint8_t* data = key.QueryBinary(name, size);
    if (data) bytes.assign(data, data + size);
    // The buffer is the caller's to free, so the bytes are copied out first. This also runs with a
    // null pointer when the query gave nothing.
    CRegistryKey::FreeValueBuffer(data);
    return bytes;
}

// A failed ASSERT_TRUE returns from this helper only, and the calling test goes on.
inline void WriteDword(WStringView subkey, WStringView name, uint32_t value) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, subkey));
    ASSERT_TRUE(key.SetDWORD(name, value));
}

inline void WriteBinary(WStringView subkey, WStringView name, const std::vector<uint8_t>& bytes) {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, subkey));
    ASSERT_TRUE(key.SetBinary(name, bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// Every value name of a key, in enumeration order.
inline std::vector<WString> ValueNames(WStringView subkey) {
    CRegistryKey key;
    std::vector<WString> names;
    if (!key.Open(HKEY_LOCAL_MACHINE, subkey)) return names;
    WString name;
    uint32_t type = 0;
    std::string data;
    for (uint32_t i = 0; key.EnumValue(i, name, type, data); ++i) names.push_back(name);
    return names;
}

class SettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<CSettings> Start() {
        auto settings = std::make_unique<CSettings>(TestServices());
        settings->Load(u"\\Program Files\\Velmo\\");
        return settings;
    }
    // A base member, so it is set up before the test body and outlives the settings objects the
    // body creates.
    velmo::test::TempRoot root;
};

}  // namespace settings_test
