/*
 * Follows an invitation SMS from the sending settings to the receiving ones. The sender builds a
 * link whose n= part is the invited number in protected form and whose i= part is the inviter's
 * id; the receiver parses it, compares the SMS sender with the inviter and asks for the user's
 * approval before using it. An invitation can arrive through the listener that
 * CheckPendingInvitation arms, or be found in the inbox when the settings load for the first time.
 * Messages travel through the simulated phone's SMS functions.
 */
#include "app/settings.h"
#include "app/tests/settings_fixture.h"
#include "foundation/strings.h"
#include "platform/device/profile.h"
#include "platform/device/sms.h"

namespace {

using namespace settings_test;
namespace dev = plat::device;

class InvitationTest : public SettingsTest {
protected:
    // The invitation text that the settings send, as the invited phone receives it.
    WString InvitationFor(const char* number, const char16_t* inviter) {
        // Sender and receiver are separate settings objects, so a parsed number shows that the
        // protection does not depend on the object that made it.
        auto sender = Start();
        sender->userId = inviter;
        EXPECT_TRUE(sender->SendInvitationSms(number));
        return dev::SmsSentMessages().back().text;
    }
};

TEST_F(InvitationTest, InvitationSmsCarriesTheProtectedNumber) {
    auto settings = Start();
    settings->userId = u"alice";
    settings->FAFCount = 2;
    ASSERT_TRUE(settings->SendInvitationSms("+4917012345"));
    const auto sent = dev::SmsSentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, u"+4917012345");
    const WString prefix = u"Hi! Join me talking for free:" + settings->invitationUrl + u"/velmo.cab?n=AA";
    ASSERT_TRUE(sent[0].text.starts_with(prefix));
    ASSERT_TRUE(sent[0].text.ends_with(u"&i=alice"));
    // The prefix ends with the marker digits AA, which belong to the hex text, so the cut starts 2
    // characters before the prefix ends. The 8 characters left off at the end are "&i=alice". What
    // remains is 50 digits for 25 bytes.
    const WString hex = sent[0].text.substr(prefix.size() - 2, sent[0].text.size() - 8 - (prefix.size() - 2));
    std::vector<uint8_t> record = HexToBytes(WideToAnsi(hex));
    ASSERT_EQ(record.size(), 1u + 24u);              // marker and a record of 10 digits
    EXPECT_EQ(BytesToHex(record), WideToAnsi(hex));  // upper-case digits
    // The marker is not part of the protected record and must go before decryption. The plain text
    // is the number's digits without the plus sign.
    record.erase(record.begin());
    EXPECT_EQ(settings->DecryptRecord(record),
              (std::vector<uint8_t>{'4', '9', '1', '7', '0', '1', '2', '3', '4', '5'}));
    EXPECT_EQ(settings->FAFCount, 1);
    uint32_t left = 0;
    // The lowered count must also reach the registry, or a restart would give the invitation back.
    EXPECT_TRUE(ReadDword(kSettingsKey, u"FAFCount", left));
    EXPECT_EQ(left, 1u);

    dev::SmsSetSendFails(true);
    EXPECT_FALSE(settings->SendInvitationSms("+4917012345"));
    // A message that could not be sent uses up no invitation: the count stays at 1.
    EXPECT_EQ(settings->FAFCount, 1);
}

TEST_F(InvitationTest, ParsingRules) {
    const WString valid = InvitationFor("+4917012345", u"bob");
    auto settings = Start();
    const size_t amp = valid.find(u"&i=");
    const WString body = valid.substr(0, amp);
    WString shortText = valid;
    // The cut is made at the front, so the end of the link stays whole: "?n=", its 50 digits and
    // "&i=bob" are only 59 characters.
    shortText.erase(0, valid.size() - 120);  // 120 characters can never be one
    WString tampered = valid;
    // Offset 10 from "?n=" lies behind the 3 characters of the name and the 2 marker digits, so
    // the change falls inside the protected record. Choosing between 0 and 1 makes sure that the
    // digit really differs.
    tampered[valid.find(u"?n=") + 10] = tampered[valid.find(u"?n=") + 10] == u'0' ? u'1' : u'0';
    WString otherMarker = valid;
    // Offset 3 is the first marker digit, so AA becomes BA while the record stays intact. The
    // marker's value does not decide whether the text is accepted.
    otherMarker[valid.find(u"?n=") + 3] = u'B';
    const struct {
        const char* what;
        WString text;
        bool invitation;
        const char16_t* inviter;
    } cases[] = {
        {"valid", valid, true, u"bob"},
        {"120 characters", shortText, false, u""},
        {"no &i=, a later &", body + u"&x=1", true, u""},
        {"no & at all", body, false, u""},
        {"&i= at the end", body + u"&i=", true, u""},
        {"a changed digit", tampered, false, u""},
        {"another first byte", otherMarker, true, u"bob"},
        {"ordinary text", WString(200, u'x'), false, u""},
    };
    // An & must end the number, but it need not introduce the inviter: "&x=1" gives a valid
    // invitation with an empty inviter. The out parameters are looked at only after success.
    for (const auto& c : cases) {
        WString number, inviter;
        EXPECT_EQ(settings->ParseInvitation(c.text, number, inviter), c.invitation) << c.what;
        if (c.invitation) {
            EXPECT_EQ(number, u"4917012345") << c.what;
            EXPECT_EQ(inviter, c.inviter) << c.what;
        }
    }
}

TEST_F(InvitationTest, SenderMustBeTheInviterWhenTheInviterIdIsANumber) {
    // Numbers are compared across notations: 017099999 and +49 170 99999 share the digits 17099999
    // after the trunk zero and the country code. An inviter id such as alice cannot be compared
    // with a number, so the sender is not held against it. An empty sender never matches a numeric
    // inviter.
    const struct {
        const char16_t *sender, *inviter;
        bool accepted;
    } cases[] = {
        {u"+4917099999", u"4917099999", true},
        {u"017099999", u"+49 170 99999", true},
        {u"+4917011111", u"4917099999", false},
        {u"+4917011111", u"alice", true},
        {u"", u"4917099999", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSettings::IsFromInviter(c.sender, c.inviter), c.accepted) << WideToAnsi(c.sender);
}

TEST_F(InvitationTest, ArrivingInvitationIsReportedOnceAfterTheUsersYes) {
    const WString invitation = InvitationFor("+4917012345", u"4917099999");
    const WString fromStranger = InvitationFor("+4917012345", u"4917099999");
    auto settings = Start();
    RecordingCallback callback;
    Approval approval;
    settings->SetCallback(&callback);
    settings->SetInvitationApproval(&approval);
    settings->CheckPendingInvitation();  // the inbox holds none: the listener is armed
    EXPECT_TRUE(callback.invitations.empty());

    dev::SmsDeliver(u"+4917099999", u"Hi, see you at 8");
    dev::SmsDeliver(u"+4917055555", fromStranger);  // a link of another sender's number
    // Neither ordinary text nor an invitation from the wrong sender may reach the question to the
    // user.
    EXPECT_TRUE(approval.asked.empty());
    // A refusal reports nothing but leaves the listener armed, which is why the same message can
    // be delivered again and accepted below.
    approval.answer = false;
    dev::SmsDeliver(u"+4917099999", invitation);
    EXPECT_EQ(approval.asked.size(), 1u);
    EXPECT_TRUE(callback.invitations.empty());
    approval.answer = true;
    dev::SmsDeliver(u"+4917099999", invitation);
    ASSERT_EQ(callback.invitations.size(), 1u);
    EXPECT_EQ(callback.invitations[0].first, u"4917012345");
    EXPECT_EQ(callback.invitations[0].second, u"4917099999");
    dev::SmsDeliver(u"+4917099999", invitation);  // disarmed now
    EXPECT_EQ(callback.invitations.size(), 1u);

    // Armed again, the inbox now holds it: reported at once.
    settings->CheckPendingInvitation();
    EXPECT_EQ(callback.invitations.size(), 2u);
}

TEST_F(InvitationTest, FirstStartTakesTheAccountNumberFromTheInboxOnlyWithTheUsersYes) {
    const WString invitation = InvitationFor("+4917012345", u"carol");
    dev::SmsDeliver(u"+4917099999", invitation);
    {
        auto settings = Start();  // nobody to ask
        EXPECT_TRUE(settings->userId.empty());
    }
    Approval approval;
    // Built by hand so that the approval is set before Load, which is where the inbox is searched.
    // The earlier start without an approval left the message usable.
    CSettings settings(TestServices());
    settings.SetInvitationApproval(&approval);
    settings.Load(u"\\Velmo\\");
    EXPECT_EQ(settings.userId, u"4917012345");
    EXPECT_EQ(settings.inviterId, u"carol");

    // With the phone's SMS service off, loading takes no number from the inbox even though the
    // approval is there, and sending fails.
    ASSERT_TRUE(dev::SetProfileValue(dev::kSmsServiceKey, "0"));
    CSettings without(TestServices());
    without.SetInvitationApproval(&approval);
    without.Load(u"\\Velmo\\");
    EXPECT_TRUE(without.userId.empty());
    EXPECT_FALSE(without.SendInvitationSms("123"));
}

}  // namespace
