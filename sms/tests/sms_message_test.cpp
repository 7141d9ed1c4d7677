/*
 * Pins down the behaviour of the SMS message type, its status and type texts, the segment count
 * and the storage of gateway credentials. The message tests work on plain objects and functions.
 * The data set test runs CalcFields through a real table in a temporary directory, and the
 * credentials test writes a real settings file and reads it back through a second storage object.
 */
#include "datastore/identity_tables.h"
#include "foundation/app_storage.h"
#include "foundation/zv_types.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "sms/gsm_service.h"
#include "sms/sms_message.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zv::sms;

namespace {

// One input of SetNumber with the parts expected from it. The parts are checked even when raises
// is true, so they also describe the state left after the exception.
struct NumberCase
{
    const char *number;
    const char *prefix;
    const char *shortNumber;
    bool raises;
};

class SetNumberTest : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(SetNumberTest, CutsTheLastNineCharactersAndRefusesOneToEight)
{
    const NumberCase c = GetParam();
    TZvSMS sms;
    if (c.raises)
        EXPECT_THROW(sms.SetNumber(QString::fromLatin1(c.number)), EZarvoError);
    else
        sms.SetNumber(QString::fromLatin1(c.number));
    EXPECT_EQ(sms.Number(), QString::fromLatin1(c.number));
    EXPECT_EQ(sms.Prefix, QString::fromLatin1(c.prefix));
    EXPECT_EQ(sms.ShortNumber, QString::fromLatin1(c.shortNumber));
}

// "48600100200" has eleven characters; its last nine are "600100200", which split into "600" and
// "100200". Eight characters raise but are still split, "60010020" into "600" and "10020". The
// empty number is accepted, which allows a number to be cleared.
INSTANTIATE_TEST_SUITE_P(Numbers, SetNumberTest,
                         ::testing::Values(NumberCase{"600100200", "600", "100200", false},
                                           NumberCase{"48600100200", "600", "100200", false},
                                           NumberCase{"", "", "", false},
                                           NumberCase{"60010020", "600", "10020", true},
                                           NumberCase{"7", "7", "", true}));

// The target starts fresh, so an empty MsgId and a MsgType of 0 show that the source's "id" and 3
// were left behind.
TEST(SmsMessage, AssignCopiesTheMessageButNotItsIdOrType)
{
    TZvSMS from;
    from.SetNumber(QStringLiteral("48600100200"));
    from.Msg = QStringLiteral("treść");
    from.Recipient = QStringLiteral("Ewa");
    from.Signature = QStringLiteral("Nadawca");
    from.SendDate = QDateTime(QDate(2025, 1, 2), QTime(3, 4));
    from.Alert = from.AsPhone = true;
    from.MsgId = QStringLiteral("id");
    from.MsgType = 3;
    TZvSMS to;
    to.Assign(from);
    EXPECT_EQ(to.Number(), from.Number());
    EXPECT_EQ(to.ShortNumber, QStringLiteral("100200"));
    EXPECT_EQ(to.Msg, from.Msg);
    EXPECT_EQ(to.Recipient, from.Recipient);
    EXPECT_EQ(to.Signature, from.Signature);
    EXPECT_EQ(to.SendDate, from.SendDate);
    EXPECT_TRUE(to.Alert && to.AsPhone);
    EXPECT_TRUE(to.MsgId.isEmpty());
    EXPECT_EQ(to.MsgType, 0);
}

// A null code gives an empty text, while a number outside the known range, such as status 9, gives
// "Nieznany". A null in either argument of TypeText empties the type text, and NormalisedType
// lifts 0 and -1 to 1.
TEST(SmsMessage, StatusAndTypeTexts)
{
    const QVariant null;
    EXPECT_EQ(StatusText(null), QString());
    EXPECT_EQ(StatusText(0), QStringLiteral("Nieznany"));
    EXPECT_EQ(StatusText(1), QStringLiteral("Oczekuje"));
    EXPECT_EQ(StatusText(4), QStringLiteral("Doręczony"));
    EXPECT_EQ(StatusText(8), QStringLiteral("Wygasły"));
    EXPECT_EQ(StatusText(9), QStringLiteral("Nieznany"));
    EXPECT_EQ(TypeText(7, 1), QStringLiteral("PRO"));
    EXPECT_EQ(TypeText(4, 3), QStringLiteral("2 Way"));
    EXPECT_EQ(TypeText(2, null), QString());
    EXPECT_EQ(TypeText(null, 1), QString());
    EXPECT_EQ(NormalisedType(0), 1);
    EXPECT_EQ(NormalisedType(-1), 1);
    EXPECT_EQ(NormalisedType(2), 2);
}

TEST(SmsMessage, CalculatedFieldsOfTheSmsDataSet)
{
    QTemporaryDir dir;
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("Doc"));
    db.SetDirectory(dir.path());
    db.CreateTable(IdentityTableDef(QStringLiteral("sms")));
    TZvTable sms(&db, QStringLiteral("sms"));
    sms.AddCalculatedField(QStringLiteral("Status_text"), TZvFieldKind::String, 25);
    sms.AddCalculatedField(QStringLiteral("SMS_type_text"), TZvFieldKind::String, 10);
    sms.OnCalcFields = [](TZvDataSet &ds) { CalcFields(ds); };
    sms.Open();
    // The null status in the second row blanks both texts, giving "/", although its type 2 is
    // known. Status 0 in the third row is a value, so that row shows "Nieznany/ECO".
    const QList<std::pair<QVariant, QVariant>> rows{{7, 4}, {2, QVariant()}, {3, 0}};
    for (const auto &[type, status] : rows) {
        sms.Append();
        sms.FieldByName("sms_type").SetValue(type);
        sms.FieldByName("status").SetValue(status);
        sms.Post();
    }
    QStringList shown;
    for (sms.First(); !sms.Eof(); sms.Next())
        shown << sms.FieldByName("status_text").AsString() + QLatin1Char('/') +
                     sms.FieldByName("sms_type_text").AsString();
    EXPECT_EQ(shown, QStringList({"Doręczony/PRO", "/", "Nieznany/ECO"}));
}

// For PRO and ECO one message holds 70 characters and a longer one is cut into parts of 67: 134 is
// exactly two parts and 135 needs a third. Flash holds 160 in one message. With the euro sign
// counted as two, 159 plus 1 makes 161 and so two messages.
TEST(SmsMessage, SegmentsFollowTheEncodingSent)
{
    const QString a70(70, QLatin1Char('a'));
    EXPECT_EQ(SegmentCount(QString(), TypePro), 0);
    EXPECT_EQ(SegmentCount(a70, TypePro), 1);
    EXPECT_EQ(SegmentCount(a70 + QLatin1Char('a'), TypeEco), 2);
    EXPECT_EQ(SegmentCount(QString(134, QLatin1Char('a')), TypePro), 2);
    EXPECT_EQ(SegmentCount(QString(135, QLatin1Char('a')), TypePro), 3);
    EXPECT_EQ(SegmentCount(QString(160, QLatin1Char('a')), TypeFlash), 1);
    EXPECT_EQ(SegmentCount(QString(161, QLatin1Char('a')), TypeFlash), 2);
    // An extension character takes an escape.
    EXPECT_EQ(SegmentCount(QString(159, QLatin1Char('a')) + QStringLiteral("€"), TypeFlash), 2);
}

TEST(SmsGate, CredentialsLiveUnderTheGatewaysPathWithThePasswordCiphered)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.xml"));
    TZvAppStorage storage(file);
    storage.SetPath(QStringLiteral("\\Settings"));
    TZvGSMService gate;
    EXPECT_FALSE(gate.LoadCredentials()); // no storage
    gate.Storage = &storage;
    EXPECT_FALSE(gate.LoadCredentials());

    // Only the login stored: the login, an empty password and false.
    storage.WriteString(gate.SectionPath + QStringLiteral("\\Login"), QStringLiteral("konto"));
    // An old password is set first to prove that loading overwrites it even when nothing is stored
    // for it.
    gate.Password = QStringLiteral("stare");
    EXPECT_FALSE(gate.LoadCredentials());
    EXPECT_EQ(gate.Login, QStringLiteral("konto"));
    EXPECT_TRUE(gate.Password.isEmpty());
    EXPECT_EQ(storage.Path(), QStringLiteral("\\Settings"));

    gate.Login = QStringLiteral("konto");
    gate.Password = QStringLiteral("tajne-hasło");
    gate.SaveCredentials();
    // The second storage object reads the file, so the data must be on disk before it is opened.
    ASSERT_TRUE(storage.Flush());
    TZvGSMService again;
    TZvAppStorage reread(file);
    again.Storage = &reread;
    EXPECT_TRUE(again.LoadCredentials());
    EXPECT_EQ(again.Password, QStringLiteral("tajne-hasło"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The search is for the plain ASCII start of the password, so the encoding of its last letters
    // cannot hide a match.
    EXPECT_FALSE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("tajne")));
}

} // namespace
