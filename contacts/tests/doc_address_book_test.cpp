/*
 * Drives the address book against a real database made anew for each test, and checks both what
 * the datasets show and what the tables hold. The usual path is to add persons, open the address
 * section, select a person in the list, begin an edit and then post or cancel it. Rows written by
 * plain SQL bypass the open datasets, so they are written before the section opens or followed by
 * a refresh. Tests of locking hold a person's row from a second session on the same folder. An
 * edit keeps a transaction open until it is saved or cancelled, which is why several tests end by
 * asking whether one is left.
 */
#include "contacts/address_texts.h"
#include "contacts/tests/address_book_fixture.h"
#include "foundation/key_list.h"
#include "foundation/zv_types.h"
#include "platform/db/engine_error.h"
#include "platform/db/record_lock.h"

#include <QScopeGuard>

#include <array>
#include <map>

#include <gmock/gmock.h>

namespace {

using zv::test::AddressBookTest;
using zv::ui::ScriptedUserInterface;

const QString kAddressId = QStringLiteral("address_id");

// ---------------------------------------------------------------- default contacts

struct ContactStep
{
    const char *what;  // "add" or "delete"
    const char *label; // the contact's number
    const char *kind;  // P, H, W (add)
    int type = 0;      // contact type (add)
    const char *phone; // the default phone's number after the step ("" none)
    const char *email; // the default e-mail's number after the step
};

// Each step starts from the state the last one left, so their order matters. An added contact
// fills a default only while it is empty, and deleting the default contact promotes the first one
// left. Types 1 and 5 count as phones and 3 as e-mail, while 6 feeds neither default.
TEST_F(AddressBookTest, DefaultPhoneAndEMailFollowAddsAndDeletes)
{
    // Each step runs on the open edit of one person; the defaults are read
    // from the edited row, then from the table once the edit is saved.
    const ContactStep steps[] = {
        {"add", "h-mobile", "H", 1, "h-mobile", ""},
        {"add", "p-line", "P", 5, "h-mobile", ""}, // a set default stays
        {"add", "w-mail", "W", 3, "h-mobile", "w-mail"},
        {"add", "p-mail", "P", 3, "h-mobile", "w-mail"},
        {"add", "p-fax", "P", 6, "h-mobile", "w-mail"},    // not a phone
        {"delete", "w-mail", "", 0, "h-mobile", "p-mail"}, // the next by kind
        {"delete", "h-mobile", "", 0, "p-line", "p-mail"},
        {"delete", "p-line", "", 0, "", "p-mail"}, // no phone left
        {"add", "w-mobile", "W", 1, "w-mobile", "p-mail"},
        {"add", "p-mobile", "P", 1, "w-mobile", "p-mail"},
    };
    const int person = addPerson(QStringLiteral("Nowak, Jan"));
    openAddressSection();
    selectInList(person);
    ASSERT_TRUE(book->BeginEditAddress());

    // Maps each label to the id its row received, so that a default id can be turned back into a
    // label. An id that belongs to no added contact reads as "?" and fails the comparison legibly.
    QHash<QString, int> ids;
    auto numberOf = [&](const QString &field) {
        const TZvField &f = dm->AddressBook.FieldByName(field);
        return f.IsNull() ? QString() : ids.key(f.AsInteger(), QStringLiteral("?"));
    };
    auto listOf = [&](const QString &kind) -> TZvQuery & {
        return kind == "P" ? dm->PrivContacts : kind == "H" ? dm->HomeContacts : dm->WorkContacts;
    };
    for (const ContactStep &s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + s.label);
        if (QLatin1String(s.what) == QLatin1String("add")) {
            TZvQuery &q = listOf(QLatin1String(s.kind));
            q.Append();
            q.FieldByName(QStringLiteral("contact_type_id")).SetAsInteger(s.type);
            q.FieldByName(QStringLiteral("number")).SetAsString(QLatin1String(s.label));
            q.Post();
            // The test set neither the address id nor the kind: both come from the new-record
            // handler of the list.
            EXPECT_EQ(q.FieldByName(kAddressId).AsInteger(), person);
            EXPECT_EQ(q.FieldByName(QStringLiteral("kind")).AsString(), QLatin1String(s.kind));
            ids.insert(QLatin1String(s.label), q.FieldByName(QStringLiteral("contact_id")).AsInteger());
        } else {
            // The step does not say which list holds the contact, so all three are tried until one
            // finds it.
            const int id = ids.value(QLatin1String(s.label));
            bool gone = false;
            for (TZvQuery *q : {&dm->PrivContacts, &dm->HomeContacts, &dm->WorkContacts})
                if (!gone && q->Locate(QStringLiteral("contact_id"), id)) {
                    // Deleting through the dataset runs the handlers before and after the delete,
                    // which an SQL statement would bypass.
                    q->Delete();
                    gone = true;
                }
            ASSERT_TRUE(gone);
        }
        EXPECT_EQ(numberOf(QStringLiteral("default_phone_id")), QLatin1String(s.phone));
        EXPECT_EQ(numberOf(QStringLiteral("default_e_mail_id")), QLatin1String(s.email));
    }
    ASSERT_TRUE(book->PostAddress());
    // The deletes saved the row in the middle of the edit, yet the one transaction lasted until
    // here.
    EXPECT_FALSE(dm->DocDB.InTransaction());
    EXPECT_EQ(scalar("SELECT default_phone_id FROM address_book WHERE address_id=?", {person}),
              ids.value("w-mobile"));
    EXPECT_EQ(scalar("SELECT default_e_mail_id FROM address_book WHERE address_id=?", {person}),
              ids.value("p-mail"));
}

// The rows go in out of order, so the order read back can only come from the queries.
TEST_F(AddressBookTest, PhoneListsOfferPrivateThenHomeThenWorkAndMobilesFirst)
{
    const int person = addPerson(QStringLiteral("Nowak, Jan"));
    for (const auto &[kind, type, number] :
         std::initializer_list<std::tuple<const char *, int, const char *>>{{"W", 5, "w5"},
                                                                            {"H", 1, "h1"},
                                                                            {"P", 5, "p5"},
                                                                            {"P", 1, "p1"},
                                                                            {"W", 1, "w1"},
                                                                            {"P", 3, "p3"},
                                                                            {"H", 3, "h3"}})
        insert("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?,?,?,?)",
               {person, kind, type, number});
    // Sets the person by hand between closing and opening, the way CheckDefaultContact reads the
    // same queries.
    auto read = [&](TZvQuery &q) {
        q.Close();
        q.ParamByName("ADDRESS_ID").SetAsInteger(person);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next())
            out << q.FieldByName("CONTACT_CALC").AsString();
        q.Close();
        return out;
    };
    // The kind comes first and the type second: p1 and p5, then h1, then w1 and w5. The contacts
    // of type 3 are absent here and make up the e-mail list; the cell phones are those of type 1
    // alone.
    EXPECT_EQ(read(dm->Phones), QStringList({"p1", "p5", "h1 (Dom)", "w1 (Praca)", "w5 (Praca)"}));
    EXPECT_EQ(read(dm->CellPhones), QStringList({"p1", "h1 (Dom)", "w1 (Praca)"}));
    EXPECT_EQ(read(dm->EMails), QStringList({"p3", "h3 (Dom)"}));
}

TEST_F(AddressBookTest, ListShowsPostalAddressesAndContactTexts)
{
    const int empty = addPerson(QStringLiteral("Adam"));
    const int full = addPerson(QStringLiteral("Beata"));
    // Written before the section opens, so the list's first read already has the values.
    dm->DocDB.Execute("UPDATE address_book SET home_province='śląskie', work_street='Polna 1', "
                      "office_location='p. 12', work_city='Gliwice' WHERE address_id=?",
                      {full});
    insert("INSERT INTO contacts (address_id, kind, contact_type_id, number, description) VALUES (?,?,?,?,?)",
           {full, "P", 1, "600100200", "służbowy"});
    openAddressSection();

    selectInList(empty);
    EXPECT_EQ(dm->SelAddress.FieldByName("home_address").AsString(), QStringLiteral("\n\r\n\r"));
    // The leading blank is the one that joins street and office, kept although both are empty.
    EXPECT_EQ(dm->SelAddress.FieldByName("work_address").AsString(), QStringLiteral(" \n\r\n\r"));
    EXPECT_TRUE(dm->PrivContacts.IsEmpty());

    selectInList(full);
    EXPECT_EQ(dm->SelAddress.FieldByName("home_address").AsString(),
              QStringLiteral("\n\r(woj. śląskie)\n\r"));
    // Street and office are joined into the first line; the city keeps its trailing blank because
    // no province follows.
    EXPECT_EQ(dm->SelAddress.FieldByName("work_address").AsString(),
              QStringLiteral("Polna 1 p. 12\n\rGliwice \n\r"));
    // The display text goes through the field's own handler, which gives the same joined street as
    // the address above.
    EXPECT_EQ(dm->SelAddress.FieldByName("work_street").DisplayText(), QStringLiteral("Polna 1 p. 12"));
    // The details follow the list.
    ASSERT_EQ(dm->PrivContacts.RecordCount(), 1);
    EXPECT_EQ(dm->PrivContacts.FieldByName("contact_calc").AsString(),
              QStringLiteral("600100200 (służbowy)"));

    // Each detail list is read once a move, for the person moved to.
    std::map<QString, int> reads;
    // Opening a query reports a scroll, so counting scrolls counts the reads. The handler slot is
    // free on these six, as the address book sets no scroll handler on them.
    const std::array<TZvQuery *, 6> details{&dm->PrivContacts, &dm->HomeContacts, &dm->WorkContacts,
                                            &dm->Additions,    &dm->AddressTasks, &dm->AddressAppointm};
    for (TZvQuery *q : details)
        q->AfterScroll = [&reads](TZvDataSet &ds) { ++reads[ds.Name]; };
    // The handlers refer to the local map, while the datasets live on until the fixture is torn
    // down, so they must be taken off before the map goes.
    auto detach = qScopeGuard([&details] {
        for (TZvQuery *q : details)
            q->AfterScroll = nullptr;
    });
    selectInList(empty);
    EXPECT_TRUE(dm->PrivContacts.IsEmpty());
    // Catches a list that was not read at all, which the loop below could not notice.
    EXPECT_EQ(reads.size(), 6u);
    for (const auto &[name, count] : reads)
        EXPECT_EQ(count, 1) << name.toStdString();
}

// ---------------------------------------------------------------- deleting persons

TEST_F(AddressBookTest, DeletingAPersonTakesEveryRowThatNamesItAndNothingElse)
{
    // Three persons, so that rows of the deleted one stand beside rows of others, and one
    // connection does not involve it at all.
    const int gone = addPerson(QStringLiteral("Kowalski, Jan"));
    const int other = addPerson(QStringLiteral("Nowak, Anna"));
    const int third = addPerson(QStringLiteral("Zieliński, Piotr"));
    const qint64 phone = insert(
        "INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?,'P',1,'1')", {gone});
    const qint64 mail = insert(
        "INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?,'W',3,'a@b')", {gone});
    insert("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?,'H',5,'2')", {gone});
    insert("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?,'P',1,'3')", {other});
    // The person's row and its contacts now refer to each other, which the deletion has to cope
    // with.
    dm->DocDB.Execute("UPDATE address_book SET default_phone_id=?, default_e_mail_id=? WHERE address_id=?",
                      {phone, mail, gone});
    insert("INSERT INTO additions (address_id, addition_name) VALUES (?, 'notatka')", {gone});
    insert("INSERT INTO anniversaries (address_id, annivers_date) VALUES (?, '1980-05-01')", {gone});
    insert("INSERT INTO anniversaries (address_id, annivers_date) VALUES (?, '1981-06-02')", {other});
    // A task and an appointment only link to the person, so the links must go while the entries
    // themselves stay.
    const qint64 task = insert("INSERT INTO tasks (subject) VALUES ('zadanie')");
    insert("INSERT INTO workgroups (task_id, address_id) VALUES (?, ?)", {task, gone});
    insert("INSERT INTO workgroups (task_id, address_id) VALUES (?, ?)", {task, other});
    const qint64 meeting = insert("INSERT INTO appointments (subject) VALUES ('spotkanie')");
    insert("INSERT INTO invitations (appointm_id, address_id) VALUES (?, ?)", {meeting, gone});
    insert("INSERT INTO connections (address1_id, address2_id) VALUES (?, ?)", {gone, other});
    insert("INSERT INTO connections (address1_id, address2_id) VALUES (?, ?)", {other, gone}); // second party
    insert("INSERT INTO connections (address1_id, address2_id) VALUES (?, ?)", {other, third});
    const qint64 group = insert("INSERT INTO groups (group_name) VALUES ('Rodzina')");
    insert("INSERT INTO group_addresses (group_id, address_id) VALUES (?, ?)", {group, gone});
    insert("INSERT INTO group_addresses (group_id, address_id) VALUES (?, ?)", {group, other});
    openAddressSection();
    // Opening the section selected the current person; cleared, so that nobody but the intended
    // one is deleted.
    book->AddressKeys().Clear();
    book->AddressKeys().AddKey(gone);

    // The result counts the persons deleted, not their rows.
    EXPECT_EQ(book->DeleteSelectedAddresses(), 1);

    // Connections are checked apart because they can name the person in either of two columns.
    for (const char *table : {"address_book", "contacts", "additions", "anniversaries", "workgroups",
                              "invitations", "group_addresses"})
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE address_id=?").arg(table), {gone}), 0)
            << table;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM connections WHERE address1_id=? OR address2_id=?", {gone, gone}),
              0);
    // The others keep theirs, and tasks and appointments stay.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM address_book"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts WHERE address_id=?", {other}), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM anniversaries WHERE address_id=?", {other}), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM workgroups WHERE address_id=?", {other}), 1);
    // The one left joins the second and third person. Both connections with the deleted person are
    // gone, whichever side it stood on.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM connections"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM group_addresses WHERE address_id=?", {other}), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM appointments"), 1);
    EXPECT_FALSE(dm->DocDB.InTransaction());
    // The list shows the rest, with the current person selected.
    EXPECT_EQ(dm->SelAddress.RecordCount(), 2);
    // The deleted person's key has given way to that of the person now current.
    EXPECT_EQ(book->AddressKeys().Count(), 1);
}

TEST_F(AddressBookTest, PersonHeldByAnotherSessionIsSkippedWholeAndKeepsItsKey)
{
    QList<int> people;
    // Each person gets a contact and an addition, rows that would show a deletion that stopped
    // halfway.
    for (const char *name : {"Adamski, Jan", "Borek, Ewa", "Cichy, Olaf"}) {
        people << addPerson(QLatin1String(name));
        insert("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?,'P',1,'5')",
               {people.last()});
        insert("INSERT INTO additions (address_id, addition_name) VALUES (?, 'x')", {people.last()});
    }
    openAddressSection();
    book->AddressKeys().Clear();
    for (int id : people)
        book->AddressKeys().AddKey(id);

    // Another program's session edits the second person.
    TZvSession otherSession;
    TZvDatabase other(&otherSession, QStringLiteral("Other"));
    other.SetDirectory(folder);
    // The lock lasts as long as this object, that is, to the end of the test. The fixture's short
    // retry settings let the delete give up on it quickly.
    zv::db::TZvRecordLock held(other, QStringLiteral("address_book"), people.at(1));

    // The held person stands between the other two, and both of them are still deleted.
    EXPECT_EQ(book->DeleteSelectedAddresses(), 2);
    ASSERT_EQ(book->AddressKeys().Count(), 1);
    // The key that stays selected tells which person was left out.
    EXPECT_EQ(book->AddressKeys().GetKey(0), people.at(1));
    // The refusal can still be read after the call, although the other two deletions succeeded.
    EXPECT_EQ(book->LastErrorCode(), ZV_ERR_LOCKED);
    // Nothing of the held person went, not even the rows before its own.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM address_book"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts WHERE address_id=?", {people.at(1)}), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM additions WHERE address_id=?", {people.at(1)}), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts"), 1);
    EXPECT_FALSE(dm->DocDB.InTransaction());
    const auto records = ui->records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const ScriptedUserInterface::Record &r) {
        return r.kind == ScriptedUserInterface::Kind::ProgressStart &&
               r.text == QStringLiteral("Usuwanie adresów...");
    }));
}

// ---------------------------------------------------------------- the address edit

// The address view's side, as the data module calls it.
class RecordingView : public TAddressViewCallbacks
{
public:
    explicit RecordingView(TDocAddressBook &b) : book(b) {}
    TDocAddressBook &book;
    QStringList calls;
    // Tells the address book that the letter filter is in use, so that a saved edit applies it
    // again.
    bool filterOn = true;
    void RefreshView() override { calls << "refresh"; }
    bool LetterFilterOn() const override { return filterOn; }
    // "#" stands for the whole list, which FilterAddressList knows as an empty letter. The call
    // goes through to the address book, so the list really changes and its rows can be checked.
    void ApplyLetterFilter(const QString &letter) override
    {
        calls << "letter " + letter;
        book.FilterAddressList(letter == "#" ? QString() : letter);
    }
    void EndAddressEdit() override { calls << "end edit"; }
};

TEST_F(AddressBookTest, SavedEditReappliesTheLetterFilterOnItsPersonAndMovesAskTheViewFirst)
{
    // Two persons share the initial Ż and one does not, so the letter filter has somebody to leave
    // out.
    const int zak = addPerson(QStringLiteral("Żak, Jan"));
    addPerson(QStringLiteral("Adamski, Jan"));
    addPerson(QStringLiteral("Żuk, Ewa"));
    RecordingView view(*book);
    book->AddressView = &view;
    // The address book outlives this local view, so its pointer must be cleared before the view
    // goes.
    auto forget = qScopeGuard([this] { book->AddressView = nullptr; });
    openAddressSection();
    selectInList(zak);
    EXPECT_TRUE(view.calls.contains("refresh"));

    ASSERT_TRUE(book->BeginEditAddress());
    view.calls.clear();
    dm->SelAddress.Next(); // the view saves the open edit before the list moves
    EXPECT_EQ(view.calls.first(), QStringLiteral("end edit"));
    // The recording view only notes the call and leaves the edit open, so the test can go back to
    // the person and save the edit itself below.
    selectInList(zak);

    view.calls.clear();
    ASSERT_TRUE(book->PostAddress());
    // The letter comes from the initial of the saved search name, so the person just saved is
    // among those listed.
    EXPECT_TRUE(view.calls.contains("letter Ż"));
    EXPECT_EQ(dm->SelAddress.FieldByName(kAddressId).AsInteger(), zak);
    // The saved person is also the selected one, not merely the current row.
    EXPECT_EQ(book->AddressKeys().GetKey(0), zak);
    EXPECT_EQ(listed(), QStringList({"Żak, Jan", "Żuk, Ewa"}));
    // Saved, the hook is gone: moving no longer asks the view.
    view.calls.clear();
    dm->SelAddress.Next();
    EXPECT_FALSE(view.calls.contains("end edit"));

    // A person without a search name brings the whole list back.
    selectInList(zak);
    ASSERT_TRUE(book->BeginEditAddress());
    // With no name there is no initial to filter by, hence the "#" expected below.
    dm->AddressBook.FieldByName("search_name").Clear();
    ASSERT_TRUE(book->PostAddress());
    EXPECT_TRUE(view.calls.contains("letter #"));
    EXPECT_EQ(listed().size(), 3);
}

TEST_F(AddressBookTest, EditOfAPersonHeldElsewhereIsRefusedAndLeavesNothingOpen)
{
    const int person = addPerson(QStringLiteral("Nowak, Jan"));
    openAddressSection();
    selectInList(person);
    TZvSession otherSession;
    TZvDatabase other(&otherSession, QStringLiteral("Other"));
    other.SetDirectory(folder);
    // Makes the lock attempt from this session further down fail at once instead of trying again.
    otherSession.LockRetryCount = 0;
    {
        // The inner block ends this lock, so that the same person can be edited after it.
        zv::db::TZvRecordLock held(other, QStringLiteral("address_book"), person);
        EXPECT_FALSE(book->BeginEditAddress());
        EXPECT_EQ(book->LastErrorCode(), ZV_ERR_LOCKED);
        // A refused edit must take back what it had begun: neither a transaction nor an edit state
        // may remain.
        EXPECT_FALSE(dm->DocDB.InTransaction());
        EXPECT_EQ(dm->AddressBook.State(), dsBrowse);
        EXPECT_FALSE(book->EditOpen());
        // The same refusal again, this time raised as the message meant for the user.
        EXPECT_THAT([&] { book->BeginEditAddressOrRaise(); },
                    ::testing::ThrowsMessage<EZarvoError>(::testing::StrEq("Rekord jest zablokowany.")));
    }
    // Free again; now this edit holds the row against the other session.
    ASSERT_TRUE(book->BeginEditAddress());
    // The roles are turned round: this time the other session asks for the row and is refused
    // while the edit is open.
    EXPECT_THAT(
        [&] { zv::db::TZvRecordLock attempt(other, QStringLiteral("address_book"), person); },
        ::testing::Throws<EZvEngineError>(::testing::Property(&EZvEngineError::ErrorCode, ZV_ERR_LOCKED)));
    book->CancelAddress();
    // The temporary lock is taken and dropped within this line; getting it proves that cancelling
    // released the row.
    EXPECT_NO_THROW(zv::db::TZvRecordLock(other, QStringLiteral("address_book"), person));
}

// Runs two new addresses, one with the defaults on that is cancelled and one with them off that is
// saved, so each half also shows what the other must not do.
TEST_F(AddressBookTest, NewAddressTakesTheDefaultsAndCancelLeavesNoRow)
{
    dm->Settings->UseDefaultVal = true;
    dm->Settings->DefaultCity = QStringLiteral("Łódź");
    dm->Settings->DefaultProvince = QStringLiteral("łódzkie");
    dm->Settings->DefaultCountry = QStringLiteral("Polska");
    dm->Settings->DefaultContact = QStringLiteral("faks"); // the built-in kind 6, named in any case
    addPerson(QStringLiteral("Adamski, Jan"));
    openAddressSection();

    ASSERT_TRUE(book->BeginNewAddress());
    // Checks one home and one work field, as the new-record handler fills both sets from the same
    // settings.
    EXPECT_EQ(dm->AddressBook.FieldByName("work_city").AsString(), QStringLiteral("Łódź"));
    EXPECT_EQ(dm->AddressBook.FieldByName("home_country").AsString(), QStringLiteral("Polska"));
    dm->PrivContacts.Append();
    // The handler has looked up the type's id by its name as soon as the row was appended.
    EXPECT_EQ(dm->PrivContacts.FieldByName("contact_type_id").AsInteger(), 6);
    dm->PrivContacts.FieldByName("number").SetAsString("700");
    dm->PrivContacts.Post();
    // The contact was already posted, but inside the edit's transaction, so cancelling takes it
    // back with the person.
    book->CancelAddress();
    // The one left is the person added before the edit.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM address_book"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts"), 0);

    dm->Settings->UseDefaultVal = false;
    ASSERT_TRUE(book->BeginNewAddress());
    EXPECT_TRUE(dm->AddressBook.FieldByName("home_city").IsNull());
    dm->AddressBook.FieldByName("search_name").SetAsString("Bielska, Ewa");
    dm->PrivContacts.Append();
    EXPECT_TRUE(dm->PrivContacts.FieldByName("contact_type_id").IsNull());
    dm->PrivContacts.FieldByName("number").SetAsString("800");
    dm->PrivContacts.Post();
    // The new person has its id before the save, and the contact posted under it must keep it.
    const int id = dm->AddressBook.FieldByName(kAddressId).AsInteger();
    ASSERT_TRUE(book->PostAddress());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts WHERE address_id=?", {id}), 1);
    // After the save the list stands on the new person, who is also the only one selected.
    EXPECT_EQ(dm->SelAddress.FieldByName(kAddressId).AsInteger(), id);
    ASSERT_EQ(book->AddressKeys().Count(), 1);
    EXPECT_EQ(book->AddressKeys().GetKey(0), id);
}

TEST_F(AddressBookTest, FailedSaveShowsTheEngineErrorAndKeepsTheEditOpen)
{
    const int person = addPerson(QStringLiteral("Nowak, Jan"));
    // The trigger refuses one nickname only, so correcting that field is enough for a second save
    // to pass.
    dm->DocDB.Execute("CREATE TRIGGER tbl.refuse_nick BEFORE UPDATE ON address_book WHEN NEW.nickname='zły' "
                      "BEGIN SELECT RAISE(ABORT, 'pseudonim odrzucony'); END");
    openAddressSection();
    selectInList(person);
    ASSERT_TRUE(book->BeginEditAddress());
    dm->AddressBook.FieldByName("nickname").SetAsString("zły");

    // The failure comes back as a result and not as an exception, with one message shown that
    // equals the stored error text.
    EXPECT_FALSE(book->PostAddress());
    ASSERT_EQ(ui->messages().size(), 1);
    EXPECT_EQ(ui->messages().first(), book->LastError());
    // This is the code under which the trigger's abort arrives.
    EXPECT_EQ(book->LastErrorCode(), ZV_ERR_KEYVIOL);
    // A failed save must not lose the entries: the edit, its transaction and the row's edit state
    // all remain, so the user can correct the value and save again.
    EXPECT_TRUE(book->EditOpen());
    EXPECT_TRUE(dm->DocDB.InTransaction());
    EXPECT_EQ(dm->AddressBook.State(), dsEdit);

    dm->AddressBook.FieldByName("nickname").SetAsString("dobry");
    // Succeeds without a new BeginEditAddress, which shows that it was still the same edit.
    EXPECT_TRUE(book->PostAddress());
    EXPECT_FALSE(dm->DocDB.InTransaction());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM address_book WHERE nickname='dobry'"), 1);
}

TEST_F(AddressBookTest, ConnectionNeedsAnotherPerson)
{
    const int a = addPerson(QStringLiteral("Adamski, Jan"));
    const int b = addPerson(QStringLiteral("Borek, Ewa"));
    openAddressSection();
    selectInList(a);
    ASSERT_TRUE(book->BeginEditAddress());
    TZvTable &c = dm->Connections;
    c.Append();
    // The first person of the connection is filled in from the person being edited.
    EXPECT_EQ(c.FieldByName("address1_id").AsInteger(), a);
    // Refused before the post, so the row stays pending and the rest of the test goes on with it.
    EXPECT_THAT([&] { c.Post(); }, ::testing::ThrowsMessage<EZarvoError>(
                                       ::testing::StrEq("Osoba w koneksji nie została wybrana.")));
    // This check runs as the value is set, without waiting for the post.
    EXPECT_THAT([&] { c.FieldByName("address2_id").SetAsInteger(a); },
                ::testing::ThrowsMessage<EZarvoError>(
                    ::testing::StrEq("Osoba nie może być w koneksji sama ze sobą.")));
    // The refused value was not kept in the field.
    EXPECT_TRUE(c.FieldByName("address2_id").IsNull());
    c.FieldByName("address2_id").SetAsInteger(b);
    ASSERT_TRUE(book->PostAddress()); // posts the pending connection
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM connections WHERE address1_id=? AND address2_id=?", {a, b}), 1);
    // Listed with the person again, the other party's name looked up.
    ASSERT_EQ(c.RecordCount(), 1);
    EXPECT_EQ(c.FieldByName("Search_name").AsString(), QStringLiteral("Borek, Ewa"));
}

// ---------------------------------------------------------------- names and mail addressees

TEST_F(AddressBookTest, AddressNameExistsLooksAtOtherPersonsOnly)
{
    // An id of 0 leaves nobody out, while Jan's own id leaves out Jan. An empty name is not
    // compared, and if both are given both must match, so the right search name with "Inny" finds
    // nobody. With both empty, any other person is enough, hence true for 0 and false for Jan, the
    // only person there.
    const int jan = addPerson(QStringLiteral("Nowak, Jan"), QStringLiteral("Jan Nowak"));
    struct Case
    {
        int id;
        const char *search, *display;
        bool exists;
    } cases[] = {{0, "Nowak, Jan", "", true}, {jan, "Nowak, Jan", "", false},
                 {0, "", "Jan Nowak", true},  {0, "Nowak, Jan", "Inny", false},
                 {0, "", "", true},           {jan, "", "", false}};
    for (const Case &c : cases)
        EXPECT_EQ(book->AddressNameExists(c.id, QLatin1String(c.search), QString::fromUtf8(c.display)),
                  c.exists)
            << c.id << " " << c.search << "|" << c.display;
}

// Covers an address already stored, new persons with and without a display name, and a new address
// for a known person, then compares all the contacts in one table.
TEST_F(AddressBookTest, MailAddresseesAreFiledOnceUnderTheirPerson)
{
    const int maria = addPerson(QStringLiteral("Wiśniewska, Maria"), QStringLiteral("Maria Wiśniewska"));
    const qint64 old =
        insert("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?,'P',3,'m@x.pl')",
               {maria});
    dm->DocDB.Execute("UPDATE address_book SET default_e_mail_id=? WHERE address_id=?", {old, maria});
    // The contact and the default were written by SQL, so the open tables must read them before
    // the filing looks for matches.
    dm->AddressList.Refresh();
    dm->AllContacts.Refresh();

    // The name is given in small letters, yet the person is stored as Jan Kowalski with capitals.
    book->AddEMailToAddressBook(QStringLiteral("jan.kowalski@x.pl"), QStringLiteral("jan kowalski"));
    book->AddEMailToAddressBook(QStringLiteral("JAN.KOWALSKI@X.PL"),
                                QStringLiteral("Jan Kowalski")); // stored
    // Without a display name the person's name comes from the mailbox: anna.nowak gives two names,
    // zenon only one.
    book->AddEMailToAddressBook(QStringLiteral("anna.nowak@x.pl"), QString());
    book->AddEMailToAddressBook(QStringLiteral("zenon@x.pl"), QString());
    // Maria is found whatever the case of her name, so she gets a second contact and no second
    // person is made.
    book->AddEMailToAddressBook(QStringLiteral("maria2@x.pl"), QStringLiteral("maria wiśniewska"));

    // One row for each contact. The last column is 1 where the contact is its person's default
    // e-mail, so it shows that Maria's earlier default survived the new address.
    TZvQuery q(&dm->DocDB,
               "SELECT a.first_name, a.last_name, a.search_name, a.display_name, c.kind, "
               "c.contact_type_id, c.number, a.default_e_mail_id = c.contact_id AS is_default "
               "FROM address_book a JOIN contacts c ON c.address_id = a.address_id ORDER BY c.contact_id");
    q.Open();
    QStringList rows;
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList cells;
        for (int i = 0; i < q.FieldCount(); ++i)
            cells << q.Fields(i).AsString();
        rows << cells.join('|');
    }
    EXPECT_EQ(rows, QStringList({"||Wiśniewska, Maria|Maria Wiśniewska|P|3|m@x.pl|1",
                                 "Jan|Kowalski|Kowalski, Jan|Jan Kowalski|P|3|jan.kowalski@x.pl|1",
                                 "Anna|Nowak|Nowak, Anna|Anna Nowak|P|3|anna.nowak@x.pl|1",
                                 "||Zenon|Zenon|P|3|zenon@x.pl|1",
                                 "||Wiśniewska, Maria|Maria Wiśniewska|P|3|maria2@x.pl|0"}));
    // Maria and the three persons made here: the repeated address and Maria's second one added
    // nobody.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM address_book"), 4);
}

// Filing an address for a known person also needs that person's row, so a lock held elsewhere must
// undo the whole filing.
TEST_F(AddressBookTest, AddresseeOfAPersonHeldElsewhereLeavesNothingBehind)
{
    const int maria = addPerson(QStringLiteral("Wiśniewska, Maria"), QStringLiteral("Maria Wiśniewska"));
    TZvSession otherSession;
    TZvDatabase other(&otherSession, QStringLiteral("Other"));
    other.SetDirectory(folder);
    zv::db::TZvRecordLock held(other, QStringLiteral("address_book"), maria);

    // Here the lock error reaches the caller as an exception, unlike BeginEditAddress, which
    // returns false.
    EXPECT_THAT(
        [&] { book->AddEMailToAddressBook(QStringLiteral("m@x.pl"), QStringLiteral("Maria Wiśniewska")); },
        ::testing::Throws<EZvEngineError>(::testing::Property(&EZvEngineError::ErrorCode, ZV_ERR_LOCKED)));
    // The contact is not kept without its person's update, and both tables are out of their edit
    // state again.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contacts"), 0);
    EXPECT_EQ(dm->AllContacts.State(), dsBrowse);
    EXPECT_EQ(dm->AddressList.State(), dsBrowse);
    EXPECT_FALSE(dm->DocDB.InTransaction());
}

// ---------------------------------------------------------------- the list

TEST_F(AddressBookTest, ListIsInPolishOrderAndTheLetterFilterFoldsPolishInitials)
{
    // Added almost in reverse, so the order of the list cannot come from the ids.
    for (const char *name :
         {"Zebra", "żaba", "Źrebak", "Łukasz", "łoś", "Lis", "lamus", "Ćma", "cebula", "Anna", "Ąb", "7 dni"})
        addPerson(QString::fromUtf8(name));
    openAddressSection();
    // Accented letters sort as letters of their own after the plain ones, with case ignored: Ć
    // after c, Ł after l, then Z, Ź and Ż.
    EXPECT_EQ(listed(), QStringList({"7 dni", "Anna", "Ąb", "cebula", "Ćma", "lamus", "Lis", "łoś", "Łukasz",
                                     "Zebra", "Źrebak", "żaba"}));
    // Case is folded for Polish letters too, so ł and Ł find the same two persons. An accent is
    // not folded: L leaves out "łoś" and A leaves out "Ąb". A letter nobody begins with gives an
    // empty list.
    struct Case
    {
        const char *letter;
        QStringList names;
    } cases[] = {{"Ł", {"łoś", "Łukasz"}}, {"ł", {"łoś", "Łukasz"}}, {"L", {"lamus", "Lis"}},
                 {"c", {"cebula"}},        {"Ć", {"Ćma"}},           {"Ż", {"żaba"}},
                 {"A", {"Anna"}},          {"7", {"7 dni"}},         {"Q", {}}};
    for (const Case &c : cases) {
        book->FilterAddressList(QString::fromUtf8(c.letter));
        EXPECT_EQ(listed(), c.names) << c.letter;
    }
    // An empty letter brings back the statement without a filter after the filtered ones.
    book->FilterAddressList(QString());
    EXPECT_EQ(listed().size(), 12);
}

TEST_F(AddressBookTest, SearchResultsFilterShowsOnlyTheFoundPersons)
{
    addPerson(QStringLiteral("Adamski, Jan"));
    const int found = addPerson(QStringLiteral("Borek, Ewa"));
    addPerson(QStringLiteral("Cichy, Olaf"));
    dm->Results.Open();
    // A result row refers to a person through its id alone.
    dm->Results.Append();
    dm->Results.FieldByName("Result_id").SetAsInteger(found);
    dm->Results.Post();
    openAddressSection();

    // Switched while the list is open: the rows must change without the section being opened
    // again.
    book->SetSearchResultsFilter(true);
    EXPECT_EQ(listed(), QStringList({"Borek, Ewa"}));
    book->SetSearchResultsFilter(false);
    EXPECT_EQ(listed().size(), 3);
}

// The setting is read as the section opens, so it has to be set first. The letter A finds "alicja"
// as well because case is ignored.
TEST_F(AddressBookTest, SectionOpensOnLetterAWhenFilteredAndSelectsTheCurrentPerson)
{
    const int anna = addPerson(QStringLiteral("Anna"));
    addPerson(QStringLiteral("alicja"));
    addPerson(QStringLiteral("Bogdan"));
    dm->Settings->FilterAddress = true;
    openAddressSection();
    EXPECT_EQ(listed(), QStringList({"alicja", "Anna"}));
    dm->SelAddress.First();
    // Opening a second time must start a new selection and not add to the one left from before.
    dm->AddressSection.Close();
    openAddressSection();
    ASSERT_EQ(book->AddressKeys().Count(), 1);
    EXPECT_EQ(book->AddressKeys().GetKey(0), dm->SelAddress.FieldByName(kAddressId).AsInteger());
    EXPECT_NE(book->AddressKeys().GetKey(0), anna); // alicja comes first
}

// Jan has two addresses and Ewa one containing "_", so the test covers several addresses, several
// columns and the escaping of the pattern.
TEST_F(AddressBookTest, PersonsMailListsMessagesFromOrToItsAddressesNewestFirst)
{
    const int jan = addPerson(QStringLiteral("Kowalski, Jan"));
    const int ewa = addPerson(QStringLiteral("Nowak, Ewa"));
    insert("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?,'P',3,'jan@x.pl')",
           {jan});
    insert("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?,'W',3,'j.k@firma.pl')",
           {jan});
    insert("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?,'P',3,'ewa_n@x.pl')",
           {ewa});
    // Jan is the sender of the first message and, in capitals, on the copy list of the second,
    // which match because both sides are upper-cased. "obca" belongs to neither person.
    for (const auto &[subject, from, cc, received] :
         std::initializer_list<std::tuple<const char *, const char *, const char *, const char *>>{
             {"od Jana", "Jan <jan@x.pl>", "", "2026-01-02 10:00:00"},
             {"do wiadomości", "szef@firma.pl", "J.K@FIRMA.PL", "2026-01-03 10:00:00"},
             {"obca", "inny@x.pl", "", "2026-01-04 10:00:00"},
             {"od Ewy", "ewa_n@x.pl", "", "2026-01-05 10:00:00"},
             // "_" of Ewa's address is no wildcard
             {"od Eweliny", "ewaxn@x.pl", "", "2026-01-06 10:00:00"}})
        insert("INSERT INTO mail_messages (folder_id, subject, \"from\", cc_list, received_date) VALUES "
               "(3,?,?,?,?)",
               {subject, from, cc, received});
    openAddressSection();
    selectInList(jan);
    book->OpenAddressMail();
    auto subjects = [&] {
        QStringList out;
        // Reads the rows by their number, so the mail table's cursor does not move.
        for (int i = 0; i < dm->AddressMail.RecordCount(); ++i)
            out << dm->AddressMail.ValueAt(i, dm->AddressMail.FieldByName("subject").Index()).toString();
        return out;
    };
    // The later message comes first although it was inserted second.
    EXPECT_EQ(subjects(), QStringList({"do wiadomości", "od Jana"}));
    selectInList(ewa); // the open list follows the person
    EXPECT_EQ(subjects(), QStringList({"od Ewy"}));
}

// ---------------------------------------------------------------- groups

TEST_F(AddressBookTest, GroupStatementsAndDeletingSelectedGroups)
{
    const int a = addPerson(QStringLiteral("Adamski, Jan"));
    const int b = addPerson(QStringLiteral("Borek, Ewa"));
    const int family = int(insert("INSERT INTO groups (group_name) VALUES ('Rodzina')"));
    const int work = int(insert("INSERT INTO groups (group_name) VALUES ('Praca')"));
    const int club = int(insert("INSERT INTO groups (group_name) VALUES ('Klub')"));
    // The groups were inserted by SQL, so the open table has to read them.
    dm->Groups.Refresh();

    EXPECT_FALSE(book->IsAddressInGroup(a, family));
    book->AddAddressToGroup(a, family);
    book->AddAddressToGroup(a, family); // no test of its own: a second row
    book->AddAddressToGroup(b, family);
    book->AddAddressToGroup(b, work);
    EXPECT_TRUE(book->IsAddressInGroup(a, family));
    // Two rows for the first person and one for the second.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM group_addresses WHERE group_id=?", {family}), 3);
    book->RemoveAddressFromGroup(a, family);
    // One call removed both of the first person's rows, as a single one left would still make this
    // true.
    EXPECT_FALSE(book->IsAddressInGroup(a, family));

    ASSERT_TRUE(dm->GroupsSection.Open());
    // The move runs the scroll handler of the groups, which reads the members of the group moved
    // to.
    dm->Groups.Locate("group_id", family);
    EXPECT_EQ(dm->GroupAddresses.RecordCount(), 1);
    EXPECT_EQ(dm->GroupAddresses.FieldByName("SEARCH_NAME").AsString(), QStringLiteral("Borek, Ewa"));

    book->GroupKeys().Clear();
    book->GroupKeys().AddKey(family);
    book->GroupKeys().AddKey(work);
    // The mark is a calculated field that looks at the selection keys, so it is worked out again
    // after they change.
    dm->Groups.Refresh();
    dm->Groups.Locate("group_id", club);
    EXPECT_FALSE(dm->Groups.FieldByName("checked").AsBoolean());
    dm->Groups.Locate("group_id", work);
    EXPECT_TRUE(dm->Groups.FieldByName("checked").AsBoolean());

    EXPECT_EQ(book->DeleteSelectedGroups(), 2);
    EXPECT_EQ(book->GroupKeys().Count(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM groups"), 1);
    // The memberships went with their groups; the group that stays never had any.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM group_addresses"), 0);
}

} // namespace

TEST_F(AddressBookTest, OtherSectionsFindEntriesByNumberAndPersonsByDisplayNameInAnyCase)
{
    const int jan = addPerson(QStringLiteral("Kowalski, Jan"), QStringLiteral("Jan Kowalski"));
    // A second person with the same display name, to show that the first one is returned.
    addPerson(QStringLiteral("Kowalski, Jan 2"), QStringLiteral("Jan Kowalski"));
    const qint64 mail =
        insert(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                              "VALUES (?, 'P', 3, 'Jan@Example.PL')"),
               {jan});
    // Goes through the interface that the data module offers to other sections, which takes the
    // module as an argument.
    TDocContactsServices &services = *dm->ContactsServices;
    // The stored address has capitals and the one asked for has none.
    EXPECT_EQ(services.ContactIdWithNumber(*dm, QStringLiteral("jan@example.pl")), mail);
    EXPECT_EQ(services.ContactIdWithNumber(*dm, QStringLiteral("ewa@example.pl")), 0);
    EXPECT_EQ(services.AddressIdByDisplayName(*dm, QStringLiteral("JAN KOWALSKI")), jan);
    EXPECT_EQ(services.AddressIdByDisplayName(*dm, QStringLiteral("Ewa")), 0);
    // An empty name must find nobody, not a person who happens to have no display name.
    EXPECT_EQ(services.AddressIdByDisplayName(*dm, QString()), 0);
}
