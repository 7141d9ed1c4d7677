/*
 * Runs data-bound controls against a real people table in both directions: the current row appears
 * in the controls, and what is typed reaches the table when the row is posted. The fixture joins
 * table and controls through one data source and installs a scripted user interface that records
 * messages. Tests drive the controls with keys, clicks and focus changes, then read the result
 * back with stored(), which uses a table object of its own.
 */
#include "platform/db/tests/db_fixture.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/widgets/db_controls.h"
#include "testsupport/qt_wait.h"
#include "widget_test_helpers.h"

#include <QTest>
#include <QVBoxLayout>

using namespace zv::test;

namespace {

// A form of bound controls over the people table, and a plain edit to move
// the focus to.
class DbControlsTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
        addPeople({{QStringLiteral("Ala"), 30, 1},
                   {QStringLiteral("Bożena"), 41, 1},
                   {QStringLiteral("Cyprian"), 52, 2}});
        // NameIndex sets the row order, so records 1, 2 and 3 are Ala, Bożena and Cyprian.
        table = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
        source = std::make_unique<TZvDataSource>(table.get());
        auto *layout = new QVBoxLayout(&form);
        for (auto *w : std::initializer_list<QWidget *>{name, age, active, birthday, notes, other})
            layout->addWidget(w);
        name->setObjectName(QStringLiteral("NameEdit"));
        bind(name->Binding(), "name");
        bind(age->Binding(), "age");
        bind(active->Binding(), "active");
        bind(birthday->Binding(), "birthday");
        bind(notes->Binding(), "notes");
        form.show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(&form));
        // The form's user interface is swapped last, and the previous one is kept for TearDown.
        // The raw pointer ui is for reading messages and is usable only while the scripted
        // interface is installed.
        previousUi = zv::ui::setUserInterface(
            std::unique_ptr<zv::ui::UserInterface>(ui = new zv::ui::ScriptedUserInterface));
    }
    void TearDown() override
    {
        // The picture has to be taken before the form is hidden and the table goes away.
        if (qEnvironmentVariableIsSet("ZV_SHOTS"))
            form.grab().save(QStringLiteral("/tmp/db_controls.png"));
        zv::ui::setUserInterface(std::move(previousUi));
        form.hide();
        DbFixture::TearDown();
    }
    void bind(TZvFieldBinding &b, const char *field)
    {
        b.SetDataSource(source.get());
        b.SetDataField(QLatin1String(field));
    }
    // Reads a field through a freshly opened table, so the answer is what was posted and not what
    // a control or the test's own table still holds. recNo counts in name order, so a test that
    // renames a row must allow for the row moving.
    QString stored(int recNo, const char *field)
    {
        TZvTable check(db.get(), QStringLiteral("people"));
        check.SetIndexName(QStringLiteral("NameIndex"));
        check.Open();
        check.SetRecNo(recNo);
        return check.FieldByName(QLatin1String(field)).AsString();
    }

    std::unique_ptr<TZvTable> table;
    std::unique_ptr<TZvDataSource> source;
    // Members are destroyed in reverse order, so the form and its controls go before the source
    // and the table they are bound to.
    QWidget form;
    TZvDBEdit *name = new TZvDBEdit;
    TZvDBEdit *age = new TZvDBEdit;
    TZvDBCheckBox *active = new TZvDBCheckBox;
    TZvDBDateEdit *birthday = new TZvDBDateEdit;
    TZvDBMemo *notes = new TZvDBMemo;
    QLineEdit *other = new QLineEdit;
    zv::ui::ScriptedUserInterface *ui = nullptr;
    std::unique_ptr<zv::ui::UserInterface> previousUi;
};

TEST_F(DbControlsTest, ShowTheCurrentRowAndNullsAsEmpty)
{
    EXPECT_EQ(name->text(), QStringLiteral("Ala"));
    EXPECT_EQ(age->text(), QStringLiteral("30"));
    // A null is neither true nor false, and the check box shows it as its third state.
    EXPECT_EQ(active->checkState(), Qt::PartiallyChecked); // null
    EXPECT_TRUE(birthday->text().trimmed().isEmpty());
    EXPECT_EQ(name->maxLength(), 20);
    table->Next();
    EXPECT_EQ(name->text(), QStringLiteral("Bożena"));
    table->Edit();
    table->FieldByName("age").SetAsInteger(42); // set from code: shows at once
    EXPECT_EQ(age->text(), QStringLiteral("42"));
    // Cancel drops the 42, and the control returns to the stored 41 without being told to.
    table->Cancel();
    EXPECT_EQ(age->text(), QStringLiteral("41"));
    table->Close();
    EXPECT_EQ(name->text(), QString());
    EXPECT_TRUE(name->isReadOnly());
}

TEST_F(DbControlsTest, TypingEditsAndLeavingTheRowPosts)
{
    name->setFocus();
    name->selectAll();
    typeText(name, QStringLiteral("Agnieszka"));
    // No Edit call was made; the typing itself put the table into edit state.
    EXPECT_EQ(table->State(), dsEdit);
    QTest::mouseClick(active, Qt::LeftButton, {}, QPoint(8, active->height() / 2)); // on the box
    EXPECT_EQ(active->checkState(), Qt::Checked);
    table->Next(); // leaving the row posts what the controls hold
    EXPECT_EQ(table->State(), dsBrowse);
    // "Agnieszka" still sorts before "Bożena", so the renamed row stays record 1.
    EXPECT_EQ(stored(1, "name"), QStringLiteral("Agnieszka"));
    EXPECT_EQ(stored(1, "active"), QStringLiteral("True"));
    EXPECT_EQ(name->text(), QStringLiteral("Bożena"));

    // Post from code takes the pending value of the control too.
    notes->setFocus();
    typeText(notes, QStringLiteral("zażółć"));
    table->Post();
    EXPECT_EQ(stored(2, "notes"), QStringLiteral("zażółć"));
}

TEST_F(DbControlsTest, ValidationRefusesLeavingTheControl)
{
    // An exception thrown on exit is shown as a message, and the focus goes back to the control.
    name->Binding().OnExit = [](QWidget &w) {
        if (static_cast<QLineEdit &>(w).text().isEmpty())
            throw zv::Error(0, QStringLiteral("Podaj nazwę."));
    };
    // This check sits on the field, not on the control, yet leaving the edit with 200 in it is
    // refused in the same way.
    table->FieldByName("age").OnValidate = [](TZvField &f) {
        if (f.AsInteger() > 150)
            throw zv::Error(0, QStringLiteral("Niepoprawny wiek."));
    };
    // hasFocus() is true only inside the active window, so the form is activated first.
    QApplication::setActiveWindow(&form);
    name->setFocus();
    ZV_TRY_VERIFY(name->hasFocus());
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    other->setFocus();
    ZV_TRY_VERIFY(name->hasFocus());
    EXPECT_EQ(ui->messages(), QStringList{QStringLiteral("Podaj nazwę.")});

    typeText(name, QStringLiteral("Ola"));
    other->setFocus();
    // Running events for a moment gives a refusal time to pull the focus back, so the next check
    // shows that it really stayed.
    QTest::qWait(20);
    EXPECT_TRUE(other->hasFocus());

    age->setFocus();
    age->selectAll();
    typeText(age, QStringLiteral("200"));
    other->setFocus();
    ZV_TRY_VERIFY(age->hasFocus());
    EXPECT_EQ(ui->messages().last(), QStringLiteral("Niepoprawny wiek."));
}

TEST_F(DbControlsTest, AControlOutlivesItsDataSet)
{
    // The table goes while the source and the controls live on, so they must let go of it by
    // themselves.
    table.reset();
    EXPECT_TRUE(name->text().isEmpty());
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("x"));
    other->setFocus(); // leaving writes nowhere, and nothing breaks
}

TEST_F(DbControlsTest, ReadOnlyFieldsAndControlsRefuseTyping)
{
    table->FieldByName("name").ReadOnly = true;
    // The field's flag changed after the control was bound; Reset makes the control take it over.
    name->Binding().Reset();
    EXPECT_TRUE(name->isReadOnly());
    age->Binding().SetReadOnly(true);
    EXPECT_TRUE(age->isReadOnly());
    age->setFocus();
    typeText(age, QStringLiteral("9"));
    // The refused key neither changes the text nor starts an edit.
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(age->text(), QStringLiteral("30"));
}

TEST_F(DbControlsTest, LookupComboShowsTheListTextAndStoresTheKey)
{
    db->CreateTable(groupsDef());
    auto groups = openTable(QStringLiteral("groups"));
    // The groups are numbered in the order they are added, so "Rodzina" has key 1 and "Praca" key
    // 2.
    for (const char *g : {"Rodzina", "Praca"}) {
        groups->Append();
        groups->FieldByName("group_name").SetAsString(QLatin1String(g));
        groups->Post();
    }
    auto *combo = new TZvDBLookupComboBox(&form);
    combo->SetListSource(groups.get(), QStringLiteral("group_id"), QStringLiteral("group_name"));
    bind(combo->Binding(), "group_id");
    EXPECT_EQ(combo->currentText(), QStringLiteral("Rodzina"));
    combo->setCurrentIndex(1);
    // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so the test emits
    // it to play the user.
    emit combo->activated(1);
    table->Post();
    EXPECT_EQ(stored(1, "group_id"), QStringLiteral("2"));
}

// Pointing the data source at another dataset takes its controls along:
// they show, edit and post that dataset, and the first one is left alone.
TEST_F(DbControlsTest, ControlsFollowTheirSourceToAnotherDataSet)
{
    auto older = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    // Of the ages 30, 41 and 52 only the last passes, so this table stands on Cyprian while the
    // first one stays on Ala.
    older->SetFilter(QStringLiteral("age > 45"));
    older->SetFiltered(true);
    source->SetDataSet(older.get());
    EXPECT_EQ(name->text(), QStringLiteral("Cyprian"));
    EXPECT_EQ(age->text(), QStringLiteral("52"));

    name->setFocus();
    name->selectAll();
    typeText(name, QStringLiteral("Czesław"));
    EXPECT_EQ(older->State(), dsEdit);
    EXPECT_EQ(table->State(), dsBrowse);
    older->Post();
    // "Czesław" sorts after "Bożena" just as "Cyprian" did, so the row is still record 3.
    EXPECT_EQ(stored(3, "name"), QStringLiteral("Czesław"));
    EXPECT_EQ(table->FieldByName("name").AsString(), QStringLiteral("Ala"));

    // A source that goes away leaves its controls empty and harmless.
    source.reset();
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(name->isReadOnly());
    // Moving the dataset must no longer reach controls whose source is gone.
    older->Next();
    EXPECT_TRUE(name->text().isEmpty());
}

} // namespace
