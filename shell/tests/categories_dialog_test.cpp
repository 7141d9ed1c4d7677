/*
 * Drives the categories dialog over an open identity, without a user at the screen. Tests move the
 * cursor in the data module's tables, refresh the dialog's actions and trigger them. The RunEditor
 * hook then takes the place of the modal editor: it fills in the controls and returns true for OK
 * or false for cancel. Results are read back with separate SQL queries and from the scripted
 * message boxes. Hooks and scripted answers must be set before the trigger, because the whole
 * exchange happens inside it.
 */
#include "shell/categories_dialog.h"

#include "datastore/doc_dm.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/db_controls.h"
#include "platform/ui/widgets/skin_manager.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "shell/main_actions.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/program_skin.h"
#include "testsupport/qt_wait.h"
#include "testsupport/scripted_ui.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// A missing child is reported by its object name, but the test is not stopped and the caller
// receives null.
template <typename T> T *childNamed(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}
QComboBox *combo(QWidget &w, const char *name) { return childNamed<QComboBox>(w, name); }
QPushButton *buttonNamed(QWidget &w, const char *name) { return childNamed<QPushButton>(w, name); }
TZvDBEdit *nameBox(QWidget &w) { return childNamed<TZvDBEdit>(w, "Category"); }
TZarvoDBGrid *grid(QWidget &w) { return childNamed<TZarvoDBGrid>(w, "DBGrid"); }
// Types a name over the one in the editor's name box, as a user does.
void typeName(QWidget &editor, const QString &text)
{
    TZvDBEdit *box = nameBox(editor);
    // Without the selection the typed keys would be added to the old name instead of replacing it.
    box->selectAll();
    QTest::keyClicks(box, text);
}

class CategoriesDialogTest : public MainWindowOverIdentity
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowOverIdentity::SetUp());
        ASSERT_NO_FATAL_FAILURE(openIdentity());
        pictures.SetSize(16);
        // Three pictures give the editor's icon list four entries, since "(Brak)" comes first.
        for (const QColor &c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(c);
            pictures.AddImage(image);
        }
    }
    // The dialog gets plain pointers to the fixture's picture list, which outlives it as a fixture
    // member. The fourth slot is null, as in the screenshot test, so a dictionary without pictures
    // is covered too.
    std::unique_ptr<TCategoriesDlg> dialog(int dictionary)
    {
        auto dlg = std::make_unique<TCategoriesDlg>(
            *dm, std::array<const TZvImageList *, 5>{&pictures, &pictures, &pictures, nullptr, &pictures},
            nullptr);
        dlg->SetDictionary(dictionary);
        return dlg;
    }
    // Returns the fields of the first record only. A query with no records gives an empty list,
    // because the loop condition tests for that before any field is read.
    QVariantList row(const QString &sql)
    {
        TZvQuery q(&dm->DocDB, sql);
        q.Open();
        QVariantList out;
        for (int i = 0; !q.IsEmpty() && i < q.FieldCount(); ++i)
            out << q.Fields(i).Value();
        return out;
    }
    int count(const QString &table)
    {
        return row(QStringLiteral("SELECT count(*) FROM ") + table).value(0).toInt();
    }

    zv::test::ScriptedUi ui;
    TZvImageList pictures;
};

TEST_F(CategoriesDialogTest, AddsEditsAndDeletesACalendarCategory)
{
    auto dlg = dialog(TCategoriesDlg::dictCalendar);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Kategorie"));
    EXPECT_EQ(combo(*dlg, "Dictionaries")->currentText(), QStringLiteral("Kategorie kalendarza"));
    EXPECT_EQ(grid(*dlg)->ColumnFields(), QStringList({"picture_id", "color", "cal_category"}));
    const int before = count("cal_categories");

    // Both flags start as true, so the later EXPECT_FALSE checks also prove that the hook ran and
    // did see the controls disabled.
    bool okAtFirst = true, gridEnabled = true;
    dlg->RunEditor = [&](TCategoryEditDlg &editor) {
        okAtFirst = buttonNamed(editor, "OKBtn")->isEnabled();
        gridEnabled = grid(*dlg)->isEnabled();
        EXPECT_EQ(editor.Color(), QColor(Qt::white));
        EXPECT_EQ(combo(editor, "IconList")->currentText(), QStringLiteral("(Brak)"));
        EXPECT_EQ(combo(editor, "IconList")->count(), 4);
        typeName(editor, QStringLiteral("Wakacje"));
        EXPECT_TRUE(buttonNamed(editor, "OKBtn")->isEnabled());
        editor.SetColor(QColor(241, 174, 119));
        combo(editor, "IconList")->setCurrentIndex(combo(editor, "IconList")->findText(QStringLiteral("1")));
        return true;
    };
    dlg->NewEntry->trigger();
    EXPECT_FALSE(okAtFirst) << "OK waits for a name";
    EXPECT_FALSE(gridEnabled);
    EXPECT_TRUE(grid(*dlg)->isEnabled());
    EXPECT_EQ(count("cal_categories"), before + 1);
    // The colour is stored with red in the lowest byte: 119 * 65536 + 174 * 256 + 241 = 7843569
    // for RGB (241, 174, 119). Icon labels count from one and stored ids from zero, so "1" is
    // saved as picture 0.
    EXPECT_EQ(row("SELECT color, picture_id FROM cal_categories WHERE cal_category='Wakacje'"),
              QVariantList({QVariant(119 << 16 | 174 << 8 | 241), QVariant(0)}));

    // Editing starts from the row; "(Brak)" stores no picture.
    ASSERT_TRUE(dm->CalCategories.Locate("cal_category", "Wakacje"));
    // Which actions are enabled depends on the current row, so they are refreshed after the cursor
    // moves and before one is triggered.
    dlg->UpdateActions();
    dlg->RunEditor = [](TCategoryEditDlg &editor) {
        EXPECT_EQ(nameBox(editor)->text(), QStringLiteral("Wakacje"));
        EXPECT_EQ(editor.Color(), QColor(241, 174, 119));
        EXPECT_EQ(combo(editor, "IconList")->currentText(), QStringLiteral("1"));
        combo(editor, "IconList")->setCurrentIndex(0);
        typeName(editor, QStringLiteral("Wakacje nad morzem"));
        return true;
    };
    dlg->EditEntry->trigger();
    EXPECT_EQ(row("SELECT picture_id IS NULL FROM cal_categories WHERE cal_category='Wakacje nad morzem'"),
              QVariantList({QVariant(1)}));

    // Cancelling changes nothing.
    dlg->RunEditor = [](TCategoryEditDlg &editor) {
        typeName(editor, QStringLiteral("Inaczej"));
        return false;
    };
    dlg->EditEntry->trigger();
    // Browse state shows that the cancelled edit was dropped and not left pending on the row.
    EXPECT_EQ(dm->CalCategories.State(), dsBrowse);
    EXPECT_EQ(count("cal_categories"), before + 1);
    EXPECT_TRUE(dm->CalCategories.Locate("cal_category", "Wakacje nad morzem"));

    dlg->UpdateActions();
    // The answer is queued first because the question is asked, and has to be answered, while the
    // action is still running.
    ui->pushAnswer(zv::ui::Button::Yes);
    dlg->DeleteEntry->trigger();
    EXPECT_EQ(count("cal_categories"), before);
    ASSERT_FALSE(ui->records().isEmpty());
    EXPECT_EQ(ui->records().last().text, QStringLiteral("Czy chcesz usunąć wybraną kategorię?"));
    EXPECT_EQ(ui->records().last().icon, zv::ui::Icon::Warning);
}

TEST_F(CategoriesDialogTest, NamesAreUniqueWhateverTheLetterCase)
{
    auto dlg = dialog(TCategoriesDlg::dictCalendar);
    // A built-in name the key clicks can type.
    ASSERT_TRUE(dm->CalCategories.Locate("cal_category", "Praca"));
    const QString builtIn = dm->CalCategories.FieldByName("cal_category").AsString();
    const int before = count("cal_categories");
    dlg->RunEditor = [&](TCategoryEditDlg &editor) {
        // "Praca" is entered as "PRACA", which differs from the stored name in case alone. The
        // hook returns true, so the refusal comes after the editor was accepted and not from its
        // OK button.
        typeName(editor, builtIn.toUpper());
        return true;
    };
    dlg->NewEntry->trigger();
    EXPECT_EQ(count("cal_categories"), before);
    EXPECT_EQ(dm->CalCategories.State(), dsBrowse);
    EXPECT_EQ(ui->messages(),
              QStringList({QStringLiteral("Nie można dodać kategorii lub podana kategoria już istnieje.")}));
    EXPECT_EQ(ui->records().last().icon, zv::ui::Icon::Error);

    // Renaming another category to it is refused too; the row keeps its name.
    ui->clear();
    // The hook from above is still installed, so this edit enters the same upper-case name on a
    // different row.
    dm->CalCategories.Last();
    const QString other = dm->CalCategories.FieldByName("cal_category").AsString();
    // If the last row were the built-in one itself, the rename would clash with no other row and
    // the test would prove nothing.
    ASSERT_NE(other, builtIn);
    dlg->UpdateActions();
    dlg->EditEntry->trigger();
    EXPECT_EQ(
        ui->messages(),
        QStringList({QStringLiteral("Nie można zmienić kategorii lub podana kategoria już istnieje.")}));
    EXPECT_EQ(row(QStringLiteral("SELECT count(*) FROM cal_categories WHERE cal_category='%1'").arg(other)),
              QVariantList({QVariant(1)}));
}

TEST_F(CategoriesDialogTest, BuiltInRowsOfTheOtherDictionariesStay)
{
    auto dlg = dialog(TCategoriesDlg::dictContacts);
    EXPECT_EQ(grid(*dlg)->ColumnFields(), QStringList({"picture_id", "contact_type"}));
    // Id 6 is the last built-in contact type: it can be neither edited nor deleted, while the row
    // added below gets id 7 and allows both.
    ASSERT_TRUE(dm->ContactTypes.Locate("contact_type_id", 6));
    dlg->UpdateActions();
    EXPECT_TRUE(dlg->NewEntry->isEnabled());
    EXPECT_FALSE(dlg->EditEntry->isEnabled());
    EXPECT_FALSE(dlg->DeleteEntry->isEnabled());
    EXPECT_FALSE(buttonNamed(*dlg, "EditBtn")->isEnabled());

    bool colorEnabled = true, iconEnabled = true;
    dlg->RunEditor = [&](TCategoryEditDlg &editor) {
        colorEnabled = combo(editor, "ColorList")->isEnabled();
        iconEnabled = combo(editor, "IconList")->isEnabled();
        typeName(editor, QStringLiteral("Komunikator"));
        return true;
    };
    dlg->NewEntry->trigger();
    EXPECT_FALSE(colorEnabled);
    EXPECT_FALSE(iconEnabled);
    // The icon list was disabled for this dictionary, so the new row has a null picture, which
    // reads back as an invalid QVariant.
    EXPECT_EQ(row("SELECT contact_type_id, picture_id FROM contact_types WHERE contact_type='Komunikator'"),
              QVariantList({QVariant(7), QVariant()}));
    ASSERT_TRUE(dm->ContactTypes.Locate("contact_type_id", 7));
    dlg->UpdateActions();
    EXPECT_TRUE(dlg->EditEntry->isEnabled());
    EXPECT_TRUE(dlg->DeleteEntry->isEnabled());

    // Built-in limits of the others: anniversaries 3, connections 10, safe 4.
    const struct
    {
        // The data set is the data module's own, so locating a row in it also moves the row that
        // the dialog's actions refer to.
        int dictionary;
        TZvDataSet *ds;
        const char *id;
        int limit;
    } limits[] = {{TCategoriesDlg::dictAnnivers, &dm->AnniversTypes, "annivers_type_id", 3},
                  {TCategoriesDlg::dictConnections, &dm->ConnectTypes, "connect_type_id", 10},
                  {TCategoriesDlg::dictSafe, &dm->SafeCategories, "category_id", 4}};
    for (const auto &l : limits) {
        SCOPED_TRACE(l.id);
        dlg->SetDictionary(l.dictionary);
        // The row whose id equals the limit is the boundary case: for the safe, id 4 must still be
        // protected. An off-by-one in the limit, 3 instead of 4, would enable the action here.
        ASSERT_TRUE(l.ds->Locate(QLatin1String(l.id), l.limit));
        dlg->UpdateActions();
        EXPECT_FALSE(dlg->DeleteEntry->isEnabled());
    }
    // Every calendar category may change.
    dlg->SetDictionary(TCategoriesDlg::dictCalendar);
    ASSERT_TRUE(dm->CalCategories.Locate("cal_category_id", 1));
    dlg->UpdateActions();
    EXPECT_TRUE(dlg->EditEntry->isEnabled());
    EXPECT_TRUE(dlg->DeleteEntry->isEnabled());
}

TEST_F(CategoriesDialogTest, ColourBoxOffersTheColoursAndAnyOther)
{
    // Built without the dialog, so the colour box stays disabled until the test switches it on;
    // the dialog leaves it off for contacts.
    TCategoryEditDlg editor(&pictures, nullptr);
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Kategoria"));
    EXPECT_FALSE(combo(editor, "ColorList")->isEnabled());
    editor.EnableColor(true);
    QComboBox *box = combo(editor, "ColorList");
    // Indexes run from 0 to 21, and the last one is the "Inny..." entry that asks PickColor for a
    // colour.
    ASSERT_EQ(box->count(), 22);
    EXPECT_EQ(box->itemData(1).value<QColor>(), QColor(141, 173, 214));
    EXPECT_EQ(box->itemData(20).value<QColor>(), QColor(255, 153, 255));
    EXPECT_EQ(box->itemText(21), QStringLiteral("Inny..."));
    editor.PickColor = [](const QColor &) { return QColor(1, 2, 3); };
    box->setCurrentIndex(21);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test has
    // to emit it by hand.
    emit box->activated(21);
    EXPECT_EQ(editor.Color(), QColor(1, 2, 3));
    // An invalid QColor is how the picker reports that the user cancelled.
    editor.PickColor = [](const QColor &) { return QColor(); };
    // The index is taken from the count again, so the last entry is found even if the earlier pick
    // changed the number of entries.
    box->setCurrentIndex(box->count() - 1);
    emit box->activated(box->count() - 1);
    EXPECT_EQ(editor.Color(), QColor(1, 2, 3)) << "a cancelled choice keeps the colour";
    // "Pomoc" opens the categories' page (the help windows' test follows it).
    EXPECT_TRUE(buttonNamed(editor, "HelpBtn")->isEnabled());
}

TEST_F(CategoriesDialogTest, MainWindowOpensTheChosenDictionary)
{
    QList<int> opened;
    // The replacement only notes the dictionary and returns, so no modal exec() blocks the test.
    CategoriesDialogRunner() = [&opened](TCategoriesDlg &dlg) {
        opened << dlg.CurrentDictionary();
        return 0;
    };
    TMainActions::Of(*form)->ActionUpdate();
    TMainActions::Of(*form)->Categories->trigger();
    form->EditCategories(TCategoriesDlg::dictAnnivers);
    // The runner is reached through a function and outlives this test, so one that runs the dialog
    // is put back. The lambda above refers to a local list and must not stay installed.
    CategoriesDialogRunner() = [](TCategoriesDlg &dlg) { return dlg.exec(); };
    // The menu action opens dictionary 0, and the direct call passes on dictAnnivers, which is 2.
    EXPECT_EQ(opened, QList<int>({0, 2}));
}

} // namespace

namespace {

// Saves pictures of the dialog and its editor for a person to look at; without the environment
// variable it is skipped and compares nothing.
TEST_F(CategoriesDialogTest, Screenshot)
{
    if (qEnvironmentVariableIsEmpty("ZV_SCREENSHOTS"))
        GTEST_SKIP() << "set ZV_SCREENSHOTS to a folder to look at the dialogs";
    const QString shots = qEnvironmentVariable("ZV_SCREENSHOTS");
    // The skin owns the image lists whose addresses go to the dialog, so it is declared first and
    // destroyed last.
    zv::test::ProgramSkin skin;
    auto &images = skin.Images();
    // The built-in categories, in the standard colours.
    int i = 0;
    for (dm->CalCategories.First(); !dm->CalCategories.Eof(); dm->CalCategories.Next(), ++i) {
        dm->CalCategories.Edit();
        // Entry 0 of the standard colours is passed over and the rest repeat. With five colours,
        // rows 0 to 3 would get entries 1 to 4, and row 4 would get entry 1 again.
        dm->CalCategories.FieldByName("color").SetAsInteger(
            CategoryColorToStored(TCategoryEditDlg::StandardColors()[size_t(
                1 + i % (TCategoryEditDlg::StandardColors().size() - 1))]));
        dm->CalCategories.Post();
    }
    TCategoriesDlg dlg(*dm,
                       {&images[TZvSkinMgr::Calendar], &images[TZvSkinMgr::Contacts],
                        &images[TZvSkinMgr::Anniversaries], nullptr, &images[TZvSkinMgr::Safe]},
                       nullptr);
    dlg.SetDictionary(TCategoriesDlg::dictCalendar);
    dlg.show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(&dlg));
    // Keeps the event loop running for a moment so that pending paint events are handled before
    // the grab.
    QTest::qWait(300);
    dlg.grab().save(shots + QStringLiteral("/categories.png"));
    dm->CalCategories.First();
    dlg.RunEditor = [&shots](TCategoryEditDlg &editor) {
        editor.show();
        EXPECT_TRUE(zv::test::waitForWindowExposed(&editor));
        QTest::qWait(300);
        editor.grab().save(shots + QStringLiteral("/category_edit.png"));
        // Returning false cancels the edit, so taking the picture does not change the row.
        return false;
    };
    dlg.UpdateActions();
    dlg.EditEntry->trigger();
}

} // namespace
