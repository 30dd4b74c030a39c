/*
 * Checks which pairs of kind and id count as dialable, when a gateway call may go out, and which
 * name a number is shown under. The first two tests work on literal data and a local storage. The
 * last one also starts the settings, because a number edited before the call finds its contact
 * through them.
 */
#include "app/dialable.h"

#include <gtest/gtest.h>

#include "app/common_storage.h"
#include "app/tests/settings_fixture.h"
#include "foundation/strings.h"

namespace {

TEST(Dialable, PhoneNumbersAndDialableKinds) {
    struct Case {
        int32_t kind;
        const char16_t* id;
        bool dialable;
    };
    // Kind 9 passes even with letters, while for kinds 2 and 7 the characters decide: a plus in
    // the middle and an empty id pass, a space or "sip:1" does not.
    const Case cases[] = {
        {9, u"abc", true}, {2, u"+4912", true},  {2, u"12+3", true}, {2, u"49 12", false},
        {7, u"", true},    {7, u"sip:1", false}, {6, u"123", false}, {1, u"+49", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDialableContact(c.kind, c.id), c.dialable) << c.kind << " " << WideToUtf8(c.id);
}

TEST(Dialable, GatewayCallsNeedOnlineAndAnEnabledAccount) {
    CCommonStorage storage;
    EXPECT_FALSE(CanCallViaSkypeOut(storage, 2, true, u"+491"));  // no record
    storage.AddService(new ServiceRecord{u"Skype", 2, false, false});
    storage.AddService(new ServiceRecord{u"SIP", 7, true, false});
    EXPECT_FALSE(CanCallViaSkypeOut(storage, 2, true, u"+491"));  // disabled
    // Changes the record held by the storage, so the same call that was just refused now passes.
    storage.FindService(2)->enabled = true;
    EXPECT_TRUE(CanCallViaSkypeOut(storage, 2, true, u"+491"));
    EXPECT_TRUE(CanCallViaSkypeOut(storage, 9, true, u"Ann"));
    EXPECT_FALSE(CanCallViaSkypeOut(storage, 2, false, u"+491"));  // not online
    EXPECT_FALSE(CanCallViaSkypeOut(storage, 2, true, u"bob"));
    EXPECT_TRUE(CanCallViaSip(storage, 7, true, u"+491"));
    EXPECT_FALSE(CanCallViaSip(storage, 6, true, u"+491"));
}

class DisplayNameTest : public settings_test::SettingsTest {};

TEST_F(DisplayNameTest, NumbersShowThePhoneBookNameAlsoAfterAnEdit) {
    auto settings = Start();
    // The phone book below holds only +4930111, so the case that looks up 0030111 depends on this
    // pair to reach Ann Lee.
    settings->SetModifiedNumber(u"+4930111", u"0030111");
    CCommonStorage storage;
    BuddyChangeRange range;
    storage.AddPhoneBookBuddy({u"Ann Lee", u"+4930111", 4, 1}, range);
    ContactStatusInfo msn;
    msn.kind = 6;
    msn.id = u"bob@example.org";
    msn.displayName = u"Bob";
    storage.UpdateBuddy(msn, range);
    struct Case {
        int32_t kind;
        const char16_t* id;
        const char16_t* shown;
    };
    const Case cases[] = {
        {2, u"0030111", u"Ann Lee"},      // edited before a Skype call
        {9, u"+4930111", u"Ann Lee"},     // a cellular call
        {2, u"0030999", u"0030999"},      // no phone-book contact: the dialled number
        {6, u"bob@example.org", u"Bob"},  // a buddy of another service
        {6, u"eve@example.org", u"eve@example.org"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetContactDisplayName(storage, *settings, c.kind, c.id), c.shown) << WideToUtf8(c.id);
    }
}

}  // namespace
