/*
 * Checks how CSettings protects the user and registration records and which account it builds from
 * them. A record is the text padded with zeros to a multiple of 8, then a 4-byte pad count and a
 * 4-byte checksum, all encrypted together; the stored User value carries an extra 0xAA behind it.
 * Some tests go through SaveUser and a restart, others build records by hand with a single defect
 * and expect ParseUserRecord to refuse them.
 */
#include "app/settings.h"
#include "app/tests/settings_fixture.h"

namespace {

using namespace settings_test;

// Low byte first, without byte-order mark or terminator: "a," becomes 61 00 2C 00.
std::vector<uint8_t> Utf16(WStringView text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// A record built by hand, so that its pad count, pad bytes or checksum can be wrong.
std::vector<uint8_t> HandRecord(const std::vector<uint8_t>& body, uint32_t pad, int checksumDelta) {
    auto crypt = MakeCrypt(kDefaultCryptKey);
    std::vector<uint8_t> record(body);
    // The checksum covers the body as passed in, padding included, but not the pad count.
    const uint32_t sum = static_cast<uint32_t>(crypt->Checksum(body.data(), static_cast<uint32_t>(body.size()))) +
                         static_cast<uint32_t>(checksumDelta);
    // Both numbers are written low byte first, so a pad count of 4 becomes 04 00 00 00.
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(pad >> (8 * i)));
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    crypt->Encrypt(record.data(), static_cast<uint32_t>(record.size()));
    return record;
}

TEST_F(SettingsTest, ProtectedRecordSizes) {
    CSettings settings(TestServices());
    // A payload that already fills its blocks still gets 8 pad bytes: 16 + 8 + 8 = 32. Five bytes
    // are padded to 8, which gives 16.
    EXPECT_EQ(settings.EncryptRecord(std::vector<uint8_t>(16, 'x')).size(), 32u);
    EXPECT_EQ(settings.EncryptRecord(std::vector<uint8_t>(5, 'x')).size(), 16u);
    const std::vector<uint8_t> payload = {'0', '1', '7', '0'};
    EXPECT_EQ(settings.DecryptRecord(settings.EncryptRecord(payload)), payload);
}

TEST_F(SettingsTest, UserRecordOfOneLetterTextsReadsBack) {
    {
        auto settings = Start();
        settings->userId = u"a";
        settings->nick = u"b";
        settings->password = u"c";
        settings->SaveUser();
    }
    const std::vector<uint8_t> value = ReadBinary(kSettingsKey, u"User");
    // "a,b,c," is 12 bytes, padded to 16, plus 8 for count and checksum, plus the marker: 25.
    ASSERT_EQ(value.size(), 25u);
    EXPECT_EQ(value.back(), 0xAA);
    CSettings reader(TestServices());
    EXPECT_EQ(reader.DecryptRecord(std::vector<uint8_t>(value.begin(), value.end() - 1)), Utf16(u"a,b,c,"));
    auto settings = Start();
    EXPECT_EQ(settings->userId, u"a");
    EXPECT_EQ(settings->nick, u"b");
    EXPECT_EQ(settings->password, u"c");
}

TEST_F(SettingsTest, CommasInNickOrPasswordSurviveTheRoundTrip) {
    {
        auto settings = Start();
        settings->userId = u"4917012345";
        settings->nick = u"Smith, John 100%";
        // Commas separate the fields, so those inside a text need escaping. The literal "%2C" must
        // come back as typed and not as a comma.
        settings->password = u"p,w,,%2C";
        settings->SaveUser();
    }
    auto settings = Start();
    EXPECT_EQ(settings->userId, u"4917012345");
    EXPECT_EQ(settings->nick, u"Smith, John 100%");
    EXPECT_EQ(settings->password, u"p,w,,%2C");
}

TEST_F(SettingsTest, DamagedRecordsAreRefused) {
    CSettings settings(TestServices());
    const std::vector<uint8_t> text = Utf16(u"u,n,p,");  // 12 bytes
    std::vector<uint8_t> padded = text;
    // Four zero bytes take the text from 12 to 16, so 4 is the correct pad count.
    padded.resize(16, 0);
    std::vector<uint8_t> dirtyPad = padded;
    // Index 14 lies in the padding, which takes up 12 to 15.
    dirtyPad[14] = 1;
    std::vector<uint8_t> flipped = HandRecord(padded, 4, 0);
    std::vector<uint8_t> cut = HandRecord(padded, 4, 0);
    cut.pop_back();
    flipped[3] ^= 0x01;
    // Pad counts run from 1 to 8. In the "pad not zero" row the checksum is computed over the
    // altered padding and is therefore right, which leaves the pad bytes as the only reason to
    // refuse.
    const struct {
        const char* what;
        std::vector<uint8_t> record;
    } cases[] = {
        {"sound", HandRecord(padded, 4, 0)},
        {"wrong checksum", HandRecord(padded, 4, 1)},
        {"changed byte", flipped},
        {"pad count 0", HandRecord(padded, 0, 0)},
        {"pad count 9", HandRecord(padded, 9, 0)},
        {"pad longer than the record", HandRecord(padded, 17, 0)},
        {"pad not zero", HandRecord(dirtyPad, 4, 0)},
        {"length not a multiple of 8", cut},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> value = c.record;
        // Each row gets the marker, so a refusal is not due to its absence; that case is tested
        // after the loop.
        value.push_back(0xAA);
        WString user, nick, password;
        const bool sound = std::string(c.what) == "sound";
        EXPECT_EQ(settings.ParseUserRecord(value, user, nick, password), sound) << c.what;
        if (sound) {
            EXPECT_EQ(password, u"p");
        }
    }
    WString user, nick, password;
    EXPECT_FALSE(settings.ParseUserRecord(HandRecord(padded, 4, 0), user, nick, password)) << "no marker";
}

TEST_F(SettingsTest, AccountIsChosenFromUserAndRegistration) {
    CSettings maker(TestServices());
    const auto user = [&](WStringView text) {
        std::vector<uint8_t> value = maker.EncryptRecord(Utf16(text));
        value.push_back(0xAA);
        return value;
    };
    const auto registration = [&](WStringView text) {
        // Registration text starts with a byte-order mark and, unlike the user value, has no 0xAA
        // behind it.
        return maker.EncryptRecord(Utf16(WString(1, 0xFEFF) + WString(text)));
    };
    // When both records name the same user, nick and password stay and the inviter is dropped.
    // With different users the registration wins and both are blank. Everything after its first
    // comma is the inviter, as in "inv,2".
    const struct {
        std::vector<uint8_t> user, registration;
        const char16_t *userId, *nick, *password, *inviter;
    } cases[] = {
        {user(u"A,nick,pw,"), registration(u"A,inv"), u"A", u"nick", u"pw", u""},
        {user(u"A,nick,pw,"), registration(u"B,inv,2"), u"B", u"", u"", u"inv,2"},
        {{}, registration(u"B,inv"), u"B", u"", u"", u"inv"},
        {user(u"A,nick,pw,"), maker.EncryptRecord(Utf16(u"B,inv")), u"A", u"nick", u"pw", u""},  // no byte-order mark
        {{}, {}, u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        // A fresh root per row keeps values of the previous row from being read.
        velmo::test::TempRoot own;
        if (!c.user.empty()) WriteBinary(kSettingsKey, u"User", c.user);
        if (!c.registration.empty()) WriteBinary(kSettingsKey, u"Registration", c.registration);
        auto settings = Start();
        EXPECT_EQ(settings->userId, c.userId);
        EXPECT_EQ(settings->nick, c.nick);
        EXPECT_EQ(settings->password, c.password);
        EXPECT_EQ(settings->inviterId, c.inviter);
    }
}

}  // namespace
