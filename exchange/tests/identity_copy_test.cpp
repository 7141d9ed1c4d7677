/*
 * Copies one identity folder into another and checks that every link between rows still leads to
 * the right row afterwards. A source and a target are filled directly through the tables, with ids
 * chosen so that several of them must change on the way. CopyIdentity then runs with scripted
 * answers to the password prompt, and the target is read back through a new session. Other tests
 * cover a cancelled or wrong password, a failure in the middle of the word lists, copying a folder
 * into itself, and a source in the version 2 format.
 */
#include "datastore/tests/identity_fixture.h"
#include "datastore/tests/version2_folder.h"
#include "exchange/imp_exp_dm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Row = QList<std::pair<const char *, QVariant>>;

// Rows written straight into a folder's tables.
class Tables
{
public:
    // The password has to be in the session before the first table is opened. An empty one means
    // an unprotected folder, and then nothing is added.
    Tables(const QString &folder, const QString &password)
    {
        if (!password.isEmpty())
            FSession.AddPassword(password);
        FDb.SetDirectory(folder);
    }
    // Appends one row and returns its generated id, so that later rows can link to it. Callers
    // insert a parent first and pass its id on: the person's id, for instance, goes into each of
    // the contacts.
    qint64 insert(const char *table, const Row &values)
    {
        TZvTable t(&FDb, QLatin1String(table));
        t.Open();
        t.Append();
        for (const auto &[field, value] : values)
            t.FieldByName(QLatin1String(field)).SetValue(value);
        t.Post();
        // The id is found by the kind of the field and not by its name, so the helper works for
        // tables whose keys are named differently.
        for (int i = 0; i < t.FieldCount(); ++i)
            if (t.Fields(i).DataType() == TZvFieldKind::AutoInc)
                return t.Fields(i).AsLargeInt();
        // A table without an auto-increment field has no id to report.
        return 0;
    }
    // The rows of a table as maps of the asked fields, in id order.
    QList<QVariantMap> rows(const char *table, const QStringList &fields, const QString &filter = {})
    {
        TZvTable t(&FDb, QLatin1String(table));
        if (!filter.isEmpty()) {
            t.SetFilter(filter);
            t.SetFiltered(true);
        }
        t.Open();
        QList<QVariantMap> out;
        for (t.First(); !t.Eof(); t.Next()) {
            QVariantMap m;
            for (const QString &f : fields)
                m.insert(f, t.FieldByName(f).Value());
            out << m;
        }
        return out;
    }
    // Returns one field of the row whose keyField equals key. The checks use it to turn a name
    // into the id it has in the target, and that id into other fields of the row.
    QVariant value(const char *table, const QString &keyField, const QVariant &key, const QString &field)
    {
        TZvTable t(&FDb, QLatin1String(table));
        t.Open();
        return t.Lookup(keyField, {key}, field);
    }

private:
    // Must stay declared before FDb, which takes its address. Members are built in this order and
    // destroyed in reverse, so the database never outlives its session.
    TZvSession FSession;
    TZvDatabase FDb{&FSession, QStringLiteral("Fixture")};
};

// Prepares a protected source and an unprotected target inside one temporary folder. Both are
// filled anew for each test.
class IdentityCopy : public zv::test::IdentityTest
{
protected:
    void SetUp() override
    {
        zv::test::IdentityTest::SetUp();
        FSource = FDir.filePath(QStringLiteral("Źródło"));
        FTarget = FDir.filePath(QStringLiteral("Cel"));
        // The source password "tajne" is what the tests push as the typed answer. The target has
        // none, so the sessions on it need no password.
        zv::test::makeIdentity(FSource, QStringLiteral("tajne"));
        zv::test::makeIdentity(FTarget, QString());
        fillSource();
        fillTarget();
    }

    // Fills the source with at least one row for each kind of data that is copied. The order
    // follows the links: a row whose id is needed by others is inserted before them.
    void fillSource()
    {
        Tables s(FSource, QStringLiteral("tajne"));
        s.insert("cal_categories", {{"cal_category", QStringLiteral("Dom")}});
        const qint64 work = s.insert("cal_categories", {{"cal_category", QStringLiteral("Praca")}});
        const qint64 family = s.insert("connect_types", {{"connect_type", QStringLiteral("Rodzina")}});
        const qint64 birthday = s.insert("annivers_types", {{"annivers_type", QStringLiteral("Imieniny")}});
        const qint64 vault = s.insert("safe_categories", {{"category", QStringLiteral("Banki")}});
        const qint64 jan = s.insert("address_book", {{"search_name", QStringLiteral("Nowak Jan")},
                                                     {"display_name", QStringLiteral("Jan Nowak")},
                                                     {"nip", QStringLiteral("1234563218")},
                                                     {"pesel", QStringLiteral("44051401458")},
                                                     {"profession", QStringLiteral("stolarz")}});
        const qint64 anna = s.insert("address_book", {{"search_name", QStringLiteral("Kowalska Anna")}});
        // This number comes first and is not the default, so taking the first contact of a person
        // as the default phone would be noticed.
        s.insert("contacts", {{"address_id", jan},
                              {"kind", QStringLiteral("P")},
                              {"contact_type_id", 5},
                              {"number", QStringLiteral("111")}});
        const qint64 phone = s.insert("contacts", {{"address_id", jan},
                                                   {"kind", QStringLiteral("P")},
                                                   {"contact_type_id", 1},
                                                   {"number", QStringLiteral("600")}});
        const qint64 mail = s.insert("contacts", {{"address_id", jan},
                                                  {"kind", QStringLiteral("P")},
                                                  {"contact_type_id", 3},
                                                  {"number", QStringLiteral("jan@x.pl")}});
        {
            // Person and contacts refer to each other: the contacts need the address id and the
            // person needs the contact ids. The person is therefore inserted first and its
            // defaults are set here afterwards, by an edit, which Tables does not offer.
            TZvSession editSession;
            editSession.AddPassword(QStringLiteral("tajne"));
            TZvDatabase editDb(&editSession, QStringLiteral("Edit"));
            editDb.SetDirectory(FSource);
            TZvTable t(&editDb, QStringLiteral("address_book"));
            t.Open();
            ASSERT_TRUE(t.Locate(QStringLiteral("address_id"), jan));
            t.Edit();
            t.FieldByName(QStringLiteral("default_phone_id")).SetValue(phone);
            t.FieldByName(QStringLiteral("default_e_mail_id")).SetValue(mail);
            t.Post();
        }
        s.insert("additions", {{"address_id", jan},
                               {"addition_name", QStringLiteral("Hobby")},
                               {"addition_entry", QStringLiteral("wędkarstwo")}});
        // Links Jan, who is new to the target, with Anna, who is already there under the same
        // search name. Both ends must be found again.
        s.insert("connections", {{"address1_id", jan}, {"address2_id", anna}, {"connect_type_id", family}});
        const qint64 friends = s.insert("groups", {{"group_name", QStringLiteral("Przyjaciele")}});
        s.insert("group_addresses", {{"group_id", friends}, {"address_id", jan}});
        const qint64 account = s.insert("accounts", {{"account_name", QStringLiteral("Dom")}});
        s.insert("mail_synchronize", {{"account_id", account}, {"uid", QStringLiteral("UID-1")}});
        s.insert("mail_folders", {{"folder_name", QStringLiteral("Skrzynka")}}); // id 1
        // Fills ids 2 to 7, so that the folders below get 8 and 9, the first ids after the
        // standard ones.
        for (int i = 2; i <= 7; ++i)
            s.insert("mail_folders", {{"folder_name", QStringLiteral("Standard %1").arg(i)}});
        const qint64 archive =
            s.insert("mail_folders", {{"folder_name", QStringLiteral("Archiwum")}, {"parent_folder", 2}});
        // Both its parent and its delete_folder point at "Archiwum", so two links of the same row
        // have to follow the new id.
        FSourceOld = s.insert("mail_folders", {{"folder_name", QStringLiteral("Stare")},
                                               {"parent_folder", archive},
                                               {"delete_folder", archive}});
        // One message lies in standard folder 1 and the next in the user's folder, to show that
        // the first id is kept while the second is translated.
        s.insert("mail_messages",
                 {{"folder_id", 1}, {"account_id", account}, {"subject", QStringLiteral("W skrzynce")}});
        const qint64 old = s.insert("mail_messages", {{"folder_id", FSourceOld},
                                                      {"account_id", account},
                                                      {"delete_folder", archive},
                                                      {"subject", QStringLiteral("Stara")}});
        // The two parts cover both ways content is kept: in the row itself, and for the second
        // part in a file named after the part's id.
        s.insert("message_parts", {{"mail_msg_id", old},
                                   {"file_name", QStringLiteral("w.txt")},
                                   {"attachment", QByteArray("inside the row")}});
        const qint64 asFile =
            s.insert("message_parts", {{"mail_msg_id", old}, {"file_name", QStringLiteral("p.bin")}});
        // The file name needs the id that the insert has just returned.
        zv::test::writeFile(QDir(FSource).filePath(QStringLiteral("Attachments/%1.dat").arg(asFile)),
                            QByteArray("stored as a file"));
        // Here the account and folder ids are embedded in the text of the rule, so copying the
        // columns as they are would leave it pointing at the source's ids.
        s.insert("mail_filters",
                 {{"name", QStringLiteral("Do starych")},
                  {"expression", QStringLiteral("ANY\r\nACCOUNT EQUAL \"%1\"\r\n").arg(account)},
                  {"action", QStringLiteral("MOVE-TO %1").arg(FSourceOld)}});
        s.insert("spam_body", {{"word", QStringLiteral("promocja")}, {"spam", 5}, {"ham", 0}});
        s.insert("spam_subject", {{"word", QStringLiteral("wygrana")}, {"spam", 3}, {"ham", 0}});
        s.insert("white_list", {{"email", QStringLiteral("Szef@Firma.pl")}});
        s.insert("white_list", {{"email", QStringLiteral("nowy@firma.pl")}});
        s.insert("black_list", {{"email", QStringLiteral("spam@x.pl")}});
        // No row with id 77 is created for the repeat_id, so the copy must not carry the number
        // over.
        const qint64 task = s.insert(
            "tasks", {{"subject", QStringLiteral("Zadanie")}, {"cal_category_id", work}, {"repeat_id", 77}});
        s.insert("workgroups", {{"task_id", task}, {"address_id", jan}});
        const qint64 meeting =
            s.insert("appointments", {{"subject", QStringLiteral("Spotkanie")}, {"cal_category_id", work}});
        // Anna is not copied as a person, yet the invitation still has to reach her existing entry
        // in the target.
        s.insert("invitations", {{"appointm_id", meeting}, {"address_id", anna}, {"required", true}});
        s.insert(
            "anniversaries",
            {{"address_id", jan}, {"annivers_type_id", birthday}, {"annivers_date", QDate(1980, 6, 24)}});
        s.insert("notes", {{"subject", QStringLiteral("Notatka")}, {"note", QStringLiteral("treść")}});
        // "Banki" is the first category here and the second in the target, behind "Inne", so its
        // id has to change.
        s.insert("safe", {{"title", QStringLiteral("Bank")}, {"category_id", vault}});
        s.insert("sms", {{"number", QStringLiteral("600100200")}, {"message", QStringLiteral("Cześć")}});
    }

    void fillTarget()
    {
        Tables t(FTarget, QString());
        // other ids than in the source, so links must be re-resolved by name
        t.insert("cal_categories", {{"cal_category", QStringLiteral("Szkoła")}});
        t.insert("cal_categories", {{"cal_category", QStringLiteral("Praca")}});
        t.insert("safe_categories", {{"category", QStringLiteral("Inne")}});
        t.insert("address_book", {{"search_name", QStringLiteral("Zając Ewa")}});
        // Shares her search name with a person of the source, which is why the copy counts one new
        // address and not two.
        t.insert("address_book", {{"search_name", QStringLiteral("Kowalska Anna")}});
        t.insert("white_list", {{"email", QStringLiteral("szef@firma.pl")}});
        // This word must be gone after a successful copy and still be there after a failed one.
        t.insert("spam_body", {{"word", QStringLiteral("stare")}, {"spam", 1}, {"ham", 1}});
        t.insert("accounts", {{"account_name", QStringLiteral("Praca")}});
        // The seven standard folders take ids 1 to 7, as in the source. "Moje" then takes 8, which
        // pushes the source's folder 8 to 9 and its folder 9 to 10.
        for (int i = 1; i <= 7; ++i)
            t.insert("mail_folders", {{"folder_name", QStringLiteral("Standard %1").arg(i)}});
        t.insert("mail_folders", {{"folder_name", QStringLiteral("Moje")}});
    }

    QTemporaryDir FDir;
    QString FSource, FTarget;
    // Id of the folder "Stare" in the source, kept for the message and the rule that refer to it.
    qint64 FSourceOld = 0;
};

TEST_F(IdentityCopy, WholeCopyWithCountsAndLinksResolvedByName)
{
    // The answer has to be queued before the copy starts, since the prompt for the source password
    // is shown from inside CopyIdentity.
    ui->pushText(QStringLiteral("tajne"));
    TZvSession docSession;
    const QString attachments = QDir(FTarget).filePath(QStringLiteral("Attachments"));
    TImpExpDM dm(docSession, FTarget, attachments);
    // The braces pass a default TCopyChoice, and with it every kind of data checked below is
    // copied.
    const TImpExpDM::TCopyCounts c = dm.CopyIdentity(FSource, {});

    // Just Jan is counted. Anna exists in the target already.
    EXPECT_EQ(c.Addresses, 1);
    EXPECT_EQ(c.Groups, 1);
    EXPECT_EQ(c.Accounts, 1);
    EXPECT_EQ(c.Messages, 2);
    EXPECT_EQ(c.Rules, 1);
    EXPECT_EQ(c.Tasks, 1);
    EXPECT_EQ(c.Appointments, 1);
    EXPECT_EQ(c.Anniversaries, 1);
    EXPECT_EQ(c.Notes, 1);
    EXPECT_EQ(c.Safe, 1);
    EXPECT_EQ(c.SMS, 1);
    // The summary shown to the user must be the text built from the same counts that are returned.
    EXPECT_THAT(ui->messages(), testing::Contains(TImpExpDM::CopySummaryText(c)));
    EXPECT_THAT(TImpExpDM::CopySummaryText(c).toStdString(),
                testing::StartsWith("Zaimportowano :\n\rkonta pocztowe : 1,\n\rwiadomości : 2,"));

    Tables t(FTarget, QString());
    // dictionaries merged by name
    EXPECT_EQ(t.rows("cal_categories", {QStringLiteral("cal_category")}).size(), 3);
    // the person keeps every field, the later ones too, and gets new contact ids as defaults
    const QVariant jan = t.value("address_book", QStringLiteral("search_name"), QStringLiteral("Nowak Jan"),
                                 QStringLiteral("address_id"));
    // Everything below looks things up by this id, so without Jan the remaining checks would mean
    // nothing.
    ASSERT_FALSE(jan.isNull());
    EXPECT_EQ(t.value("address_book", QStringLiteral("address_id"), jan, QStringLiteral("nip")).toString(),
              QStringLiteral("1234563218"));
    EXPECT_EQ(t.value("address_book", QStringLiteral("address_id"), jan, QStringLiteral("pesel")).toString(),
              QStringLiteral("44051401458"));
    EXPECT_EQ(
        t.value("address_book", QStringLiteral("address_id"), jan, QStringLiteral("profession")).toString(),
        QStringLiteral("stolarz"));
    // Goes from the person to the contact and reads its number. The id itself is not compared, as
    // a stale source id could still point at some other contact.
    const QVariant phone =
        t.value("address_book", QStringLiteral("address_id"), jan, QStringLiteral("default_phone_id"));
    EXPECT_EQ(t.value("contacts", QStringLiteral("contact_id"), phone, QStringLiteral("number")).toString(),
              QStringLiteral("600"));
    const QVariant mail =
        t.value("address_book", QStringLiteral("address_id"), jan, QStringLiteral("default_e_mail_id"));
    EXPECT_EQ(t.value("contacts", QStringLiteral("contact_id"), mail, QStringLiteral("number")).toString(),
              QStringLiteral("jan@x.pl"));
    EXPECT_EQ(
        t.rows("contacts", {QStringLiteral("number")}, QStringLiteral("address_id = %1").arg(jan.toInt()))
            .size(),
        3);
    // Two people from the target and Jan. A second Anna would make four.
    EXPECT_EQ(t.rows("address_book", {QStringLiteral("search_name")}).size(), 3);
    // the connection points at the existing Anna and the new Jan
    const QVariant anna = t.value("address_book", QStringLiteral("search_name"),
                                  QStringLiteral("Kowalska Anna"), QStringLiteral("address_id"));
    const auto connections =
        t.rows("connections", {QStringLiteral("address1_id"), QStringLiteral("address2_id")});
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(connections.at(0).value(QStringLiteral("address1_id")), jan);
    EXPECT_EQ(connections.at(0).value(QStringLiteral("address2_id")), anna);
    // folders: 8 and 9 get new ids, 9 under the new 8; the standard ones map to themselves
    const QVariant archive = t.value("mail_folders", QStringLiteral("folder_name"),
                                     QStringLiteral("Archiwum"), QStringLiteral("folder_id"));
    const QVariant old = t.value("mail_folders", QStringLiteral("folder_name"), QStringLiteral("Stare"),
                                 QStringLiteral("folder_id"));
    // In the source this folder has id 8, which "Moje" occupies here, so it becomes 9 and "Stare"
    // becomes 10.
    EXPECT_EQ(archive.toInt(), 9);
    EXPECT_EQ(old.toInt(), 10);
    EXPECT_EQ(t.value("mail_folders", QStringLiteral("folder_id"), old, QStringLiteral("parent_folder")),
              archive);
    EXPECT_EQ(t.value("mail_folders", QStringLiteral("folder_id"), old, QStringLiteral("delete_folder")),
              archive);
    const QVariant account = t.value("accounts", QStringLiteral("account_name"), QStringLiteral("Dom"),
                                     QStringLiteral("account_id"));
    const auto messages =
        t.rows("mail_messages", {QStringLiteral("mail_msg_id"), QStringLiteral("folder_id"),
                                 QStringLiteral("account_id"), QStringLiteral("delete_folder")});
    ASSERT_EQ(messages.size(), 2);
    // Folder 1 is a standard folder and keeps its id, while the second message moves along with
    // "Stare" to its new one.
    EXPECT_EQ(messages.at(0).value(QStringLiteral("folder_id")).toInt(), 1);
    EXPECT_EQ(messages.at(1).value(QStringLiteral("folder_id")), old);
    EXPECT_EQ(messages.at(1).value(QStringLiteral("account_id")), account);
    EXPECT_EQ(messages.at(1).value(QStringLiteral("delete_folder")), archive);
    // The list of known message ids must move to the new account id.
    EXPECT_EQ(t.rows("mail_synchronize", {QStringLiteral("uid")},
                     QStringLiteral("account_id = %1").arg(account.toInt()))
                  .size(),
              1);
    // attachment files named by the new part ids
    const auto parts =
        t.rows("message_parts", {QStringLiteral("attachment_id"), QStringLiteral("attachment")});
    // Both contents end up as files, so the attachment column is expected to be empty even for the
    // part that was stored in its row.
    ASSERT_EQ(parts.size(), 2);
    for (const QVariantMap &p : parts)
        EXPECT_TRUE(p.value(QStringLiteral("attachment")).toByteArray().isEmpty());
    // The file is looked for under the part's new id in the target. The second part's file
    // likewise has to be renamed and not just copied.
    EXPECT_EQ(zv::test::readAll(QDir(attachments)
                                    .filePath(QStringLiteral("%1.dat").arg(
                                        parts.at(0).value(QStringLiteral("attachment_id")).toInt()))),
              QByteArray("inside the row"));
    EXPECT_EQ(zv::test::readAll(QDir(attachments)
                                    .filePath(QStringLiteral("%1.dat").arg(
                                        parts.at(1).value(QStringLiteral("attachment_id")).toInt()))),
              QByteArray("stored as a file"));
    // the rule points at the new account and folder
    const auto rules = t.rows("mail_filters", {QStringLiteral("expression"), QStringLiteral("action")});
    ASSERT_EQ(rules.size(), 1);
    // The source rule says MOVE-TO 9, which in the target would be "Archiwum". It has to read
    // MOVE-TO 10.
    EXPECT_EQ(rules.at(0).value(QStringLiteral("action")).toString(),
              QStringLiteral("MOVE-TO %1").arg(old.toInt()));
    // Compares the ACCOUNT line alone, with the new account id, and leaves the rest of the
    // expression open.
    EXPECT_THAT(
        rules.at(0).value(QStringLiteral("expression")).toString().toStdString(),
        testing::HasSubstr(QStringLiteral("ACCOUNT EQUAL \"%1\"").arg(account.toInt()).toStdString()));
    // word lists replaced, address lists merged without regard to case
    const auto words = t.rows("spam_body", {QStringLiteral("word")});
    // Replaced and not merged: "stare" is gone and just the source's word is left.
    ASSERT_EQ(words.size(), 1);
    EXPECT_EQ(words.at(0).value(QStringLiteral("word")).toString(), QStringLiteral("promocja"));
    EXPECT_EQ(t.rows("white_list", {QStringLiteral("email")}).size(), 2);
    // calendar entries by category name, no recurrence, people by search name
    const QVariant work = t.value("cal_categories", QStringLiteral("cal_category"), QStringLiteral("Praca"),
                                  QStringLiteral("cal_category_id"));
    const auto tasks = t.rows(
        "tasks", {QStringLiteral("task_id"), QStringLiteral("cal_category_id"), QStringLiteral("repeat_id")});
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.at(0).value(QStringLiteral("cal_category_id")), work);
    // The recurrence is cleared: a null and not the source's 77.
    EXPECT_TRUE(tasks.at(0).value(QStringLiteral("repeat_id")).isNull());
    const auto workgroup = t.rows("workgroups", {QStringLiteral("task_id"), QStringLiteral("address_id")});
    ASSERT_EQ(workgroup.size(), 1);
    EXPECT_EQ(workgroup.at(0).value(QStringLiteral("address_id")), jan);
    // Membership in the workgroup needs two translated ids, the task's and the person's.
    EXPECT_EQ(workgroup.at(0).value(QStringLiteral("task_id")), tasks.at(0).value(QStringLiteral("task_id")));
    const auto invitations =
        t.rows("invitations", {QStringLiteral("address_id"), QStringLiteral("required")});
    ASSERT_EQ(invitations.size(), 1);
    // The invitation is attached to the Anna who was in the target before the copy.
    EXPECT_EQ(invitations.at(0).value(QStringLiteral("address_id")), anna);
    EXPECT_TRUE(invitations.at(0).value(QStringLiteral("required")).toBool());
    const auto anniversaries =
        t.rows("anniversaries", {QStringLiteral("address_id"), QStringLiteral("annivers_type_id")});
    ASSERT_EQ(anniversaries.size(), 1);
    EXPECT_EQ(anniversaries.at(0).value(QStringLiteral("address_id")), jan);
    // The type was matched by its name, so the expected id is looked up in the target and not
    // taken from the source.
    EXPECT_EQ(anniversaries.at(0).value(QStringLiteral("annivers_type_id")),
              t.value("annivers_types", QStringLiteral("annivers_type"), QStringLiteral("Imieniny"),
                      QStringLiteral("annivers_type_id")));
    EXPECT_EQ(t.rows("safe", {QStringLiteral("category_id")}).at(0).value(QStringLiteral("category_id")),
              t.value("safe_categories", QStringLiteral("category"), QStringLiteral("Banki"),
                      QStringLiteral("category_id")));
    // The text has letters outside ASCII, so the check also covers their way through both
    // databases.
    EXPECT_EQ(t.rows("sms", {QStringLiteral("message")}).at(0).value(QStringLiteral("message")).toString(),
              QStringLiteral("Cześć"));
}

// A protected identity opens only with the password the user types; the one
// kept in its descriptor is never used alone.
TEST_F(IdentityCopy, AProtectedSourceNeedsItsTypedPassword)
{
    // Shared by both attempts below, so a password left behind in it by the first would affect the
    // second.
    TZvSession docSession;
    {
        // Cancelling the prompt is no error: the copy returns with its counts at zero.
        ui->pushCancelText();
        TImpExpDM dm(docSession, FTarget, QDir(FTarget).filePath(QStringLiteral("Attachments")));
        const TImpExpDM::TCopyCounts c = dm.CopyIdentity(FSource, {});
        EXPECT_EQ(c.Addresses, 0);
        EXPECT_EQ(c.Messages, 0);
    }
    {
        // Three wrong answers are queued, and after them the copy must end with nothing added.
        ui->pushText(QStringLiteral("zle"));
        ui->pushText(QStringLiteral("zle 2"));
        ui->pushText(QStringLiteral("zle 3"));
        TImpExpDM dm(docSession, FTarget, QDir(FTarget).filePath(QStringLiteral("Attachments")));
        const TImpExpDM::TCopyCounts c = dm.CopyIdentity(FSource, {});
        EXPECT_EQ(c.Addresses, 0);
    }
    Tables t(FTarget, QString());
    // Still the two people from fillTarget, after the cancelled attempt and after the wrong
    // passwords.
    EXPECT_EQ(t.rows("address_book", {QStringLiteral("search_name")}).size(), 2);
}

// The word lists are replaced as a whole or not at all.
TEST_F(IdentityCopy, AFailedWordCopyLeavesTheListsAsTheyWere)
{
    {
        // This scope ends before the copy, which closes the session. The trigger stays because it
        // is stored in the tables' file.
        TZvSession s;
        TZvDatabase d(&s, QStringLiteral("Refuse"));
        d.SetDirectory(FTarget);
        TZvTable subject(&d, QStringLiteral("spam_subject"));
        subject.Open(); // attaches the tables' file as "tbl"
        // The trigger aborts any insert into spam_subject while spam_body still accepts its rows.
        // A copy that has already replaced the words of spam_body must therefore take that back.
        d.Execute(QStringLiteral("CREATE TRIGGER tbl.refuse_subject BEFORE INSERT ON spam_subject "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    ui->pushText(QStringLiteral("tajne"));
    TZvSession docSession;
    TImpExpDM dm(docSession, FTarget, QDir(FTarget).filePath(QStringLiteral("Attachments")));
    TImpExpDM::TCopyChoice only;
    // The values are given by position and just the sixth is true, the one that selects the word
    // lists. Reordering the members of TCopyChoice would silently change what this test copies.
    only = {false, false, false, false, false, true, false, false, false, false, false, false, false, false};
    dm.CopyIdentity(FSource, only);
    Tables t(FTarget, QString());
    // "stare" is the word from fillTarget. Finding "promocja" here, or nothing, would mean the
    // lists were replaced in part.
    const auto words = t.rows("spam_body", {QStringLiteral("word")});
    ASSERT_EQ(words.size(), 1);
    EXPECT_EQ(words.at(0).value(QStringLiteral("word")).toString(), QStringLiteral("stare"));
}

// The open identity's own folder is refused with its reason: nothing is added.
TEST_F(IdentityCopy, CopyingIntoItselfIsRefusedAndAddsNothing)
{
    TZvSession docSession;
    const QString attachments = QDir(FTarget).filePath(QStringLiteral("Attachments"));
    TImpExpDM dm(docSession, FTarget, attachments);
    TImpExpDM::TCopyChoice choice;
    // The source is the same folder the module was opened on.
    const TImpExpDM::TCopyCounts c = dm.CopyIdentity(FTarget, choice);
    EXPECT_EQ(c.Addresses, 0);
    EXPECT_EQ(c.Accounts, 0);
    // The user has to be told why. Counts of zero alone would look like an empty source.
    EXPECT_THAT(ui->messages(), testing::Contains(TImpExpDM::OwnIdentityFolderText(FTarget)));
    Tables t(FTarget, QString());
    EXPECT_EQ(t.rows("address_book", {QStringLiteral("search_name")}).size(), 2);
    // Seven standard folders and "Moje". With the people above and the white list below it shows
    // that no row was doubled.
    EXPECT_EQ(t.rows("mail_folders", {QStringLiteral("folder_id")}).size(), 8);
    EXPECT_EQ(t.rows("white_list", {QStringLiteral("email")}).size(), 1);
}

} // namespace

namespace {

// A source of the previous format: its tables are read with their older
// layout, secrets re-enciphered, and subjects taken from the first line.
class Version2IdentityCopy : public zv::test::IdentityTest
{
};

// Fills a version 2 folder with old-style rows, copies it, and checks that the target holds them
// in the current form. Where a value is shortened or split there is a row on either side of the
// limit.
TEST_F(Version2IdentityCopy, OlderRowsTakeTheCurrentForm)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Stara"));
    const QString target = dir.filePath(QStringLiteral("Nowa"));
    zv::test::makeVersion2Folder(source, QStringLiteral("tajne"), QString(), QStringLiteral("tajne"));
    zv::test::makeIdentity(target, QString());
    // One line exactly as long as the subject column allows and one a single character longer.
    const QString line256(256, QLatin1Char('a')), line257(257, QLatin1Char('b'));
    {
        Tables s(source, QStringLiteral("tajne"));
        // The password is stored in the older cipher, so a plain copy of the column could not be
        // read in the target.
        const qint64 account =
            s.insert("accounts", {{"account_name", QStringLiteral("Stare konto")},
                                  {"password_in", zv::test::legacySecret(QStringLiteral("pop-hasło"))}});
        // Creates the folder with id 1 that both messages below are put in.
        for (int i = 1; i <= 7; ++i)
            s.insert("mail_folders", {{"folder_name", QStringLiteral("F%1").arg(i)}});
        // The uid carries a size suffix after the comma, and the recipients start with a name and
        // an address. The second message has neither, as a counterpart.
        s.insert("mail_messages", {{"folder_id", 1},
                                   {"account_id", account},
                                   {"uid", QStringLiteral("UIDL123,S=4567")},
                                   {"recipients", QStringLiteral("Anna Nowak <anna@x.pl>, b@x.pl")}});
        s.insert(
            "mail_messages",
            {{"folder_id", 1}, {"uid", QStringLiteral("plain")}, {"recipients", QStringLiteral("b@x.pl")}});
        // Tasks are inserted without a subject, which the copy has to derive from the description:
        // a line that fits, one that does not, and a text of two lines.
        s.insert("tasks", {{"description", line256}});
        s.insert("tasks", {{"description", line257}});
        s.insert("tasks", {{"description", QStringLiteral("Temat\r\nciąg dalszy")}});
        // Two notes around the limit of 100 characters, again without a subject.
        s.insert("notes", {{"note", QString(100, QLatin1Char('n'))}});
        s.insert("notes", {{"note", QString(101, QLatin1Char('m'))}});
        s.insert("safe", {{"title", QStringLiteral("Bank")},
                          {"password", zv::test::legacySecret(QStringLiteral("pin1234"))}});
    }
    ui->pushText(QStringLiteral("tajne"));
    TZvSession docSession;
    TImpExpDM dm(docSession, target, QDir(target).filePath(QStringLiteral("Attachments")));
    const TImpExpDM::TCopyCounts c = dm.CopyIdentity(source, {});
    EXPECT_EQ(c.Accounts, 1);
    EXPECT_EQ(c.Messages, 2);
    EXPECT_EQ(c.Tasks, 3);
    EXPECT_EQ(c.Notes, 2);
    EXPECT_EQ(c.Safe, 1);

    Tables t(target, QString());
    const auto accounts = t.rows("accounts", {QStringLiteral("password_in")});
    ASSERT_EQ(accounts.size(), 1);
    // Decrypting with the current routine must give the old password back, which shows it was
    // enciphered again during the copy.
    EXPECT_EQ(DecryptStoredText(accounts.at(0).value(QStringLiteral("password_in")).toString()),
              QStringLiteral("pop-hasło"));
    const auto messages = t.rows("mail_messages", {QStringLiteral("uid"), QStringLiteral("recipient_sort")});
    ASSERT_EQ(messages.size(), 2);
    // The suffix ",S=4567" is dropped. The other uid has no comma and stays "plain".
    EXPECT_EQ(messages.at(0).value(QStringLiteral("uid")).toString(), QStringLiteral("UIDL123"));
    EXPECT_EQ(messages.at(0).value(QStringLiteral("recipient_sort")).toString(),
              QStringLiteral("Anna Nowak"));
    EXPECT_EQ(messages.at(1).value(QStringLiteral("uid")).toString(), QStringLiteral("plain"));
    EXPECT_EQ(messages.at(1).value(QStringLiteral("recipient_sort")).toString(), QStringLiteral("b@x.pl"));
    const auto tasks = t.rows("tasks", {QStringLiteral("subject"), QStringLiteral("description")});
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks.at(0).value(QStringLiteral("subject")).toString(), line256);
    // All 256 characters went into the subject, so nothing is left to repeat in the description.
    EXPECT_EQ(tasks.at(0).value(QStringLiteral("description")).toString(), QString());
    EXPECT_EQ(tasks.at(1).value(QStringLiteral("subject")).toString(),
              line257.left(256)); // the column's size
    // The subject could hold just 256 of the 257 characters, so the description keeps the whole
    // line. HasSubstr allows for other text around it.
    EXPECT_THAT(tasks.at(1).value(QStringLiteral("description")).toString().toStdString(),
                testing::HasSubstr(line257.toStdString()));
    // The subject ends at the line break, and the second line survives in the description.
    EXPECT_EQ(tasks.at(2).value(QStringLiteral("subject")).toString(), QStringLiteral("Temat"));
    EXPECT_THAT(tasks.at(2).value(QStringLiteral("description")).toString().toStdString(),
                testing::HasSubstr("ciąg"));
    const auto notes = t.rows("notes", {QStringLiteral("subject"), QStringLiteral("note")});
    ASSERT_EQ(notes.size(), 2);
    // The note of 100 characters is expected to leave this column empty, while the one of 101 must
    // still have its text here.
    EXPECT_EQ(notes.at(0).value(QStringLiteral("note")).toString(), QString());
    EXPECT_FALSE(notes.at(1).value(QStringLiteral("note")).toString().isEmpty());
    const auto safe = t.rows("safe", {QStringLiteral("password")});
    ASSERT_EQ(safe.size(), 1);
    // The same conversion as for the account password, here for an entry of the safe.
    EXPECT_EQ(DecryptStoredText(safe.at(0).value(QStringLiteral("password")).toString()),
              QStringLiteral("pin1234"));
}

} // namespace
