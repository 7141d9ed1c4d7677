/*
 * Drives an image combo box that shows a task's category from a dictionary table and writes a
 * choice back to the task row. The fixture links two data sources to the combo: one for the edited
 * rows, one for the lookup. Tests call LoadItems after moving to a row, then send keys and check
 * the text, the data set state and the stored value.
 */
#include "platform/ui/widgets/image_combo_box.h"
#include "platform/ui/widgets/skin_manager.h"

#include "dictionary_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

class ImageComboBox : public zv::test::DictionaryFixture
{
protected:
    void SetUp() override
    {
        DictionaryFixture::SetUp();
        // Ids follow insertion: Praca 1, Dom 2, Żagle 3. The second argument is the picture index,
        // null for Dom.
        addCategory(QStringLiteral("Praca"), 0, QVariant());
        addCategory(QStringLiteral("Dom"), QVariant(), QVariant()); // id 2
        addCategory(QStringLiteral("Żagle"), 1, QVariant());
        addTask(QStringLiteral("z kategorią"), 2);
        // No category has id 99, so this row refers to a missing entry.
        addTask(QStringLiteral("kategorii już nie ma"), 99);
        addTask(QStringLiteral("bez kategorii"), QVariant());
        dictionary->Open();
        rows->Open();
        source.SetDataSet(rows.get());
        lookup.SetDataSet(dictionary.get());
        combo.SetDataSource(&source);
        combo.SetDataField(QStringLiteral("category_id"));
        combo.SetLookupSource(&lookup);
        combo.SetLookupField(QStringLiteral("category_id"));
        combo.SetLookupDisplay(QStringLiteral("name"));
        combo.SetPictureField(QStringLiteral("picture"));
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        images.AddImage(red);
        combo.SetImages(&images);
    }

    QVariant storedCategory()
    {
        // A second table object reads the database itself, so an edit still pending in rows is not
        // mistaken for a stored one.
        TZvTable check(&db, QStringLiteral("tasks"));
        check.Open();
        check.SetRecNo(rows->RecNo());
        return check.FieldByName(QStringLiteral("category_id")).Value();
    }

    TZvDataSource source;
    TZvDataSource lookup;
    TZvImageList images;
    TZvImageComboBox combo;
};

} // namespace

TEST_F(ImageComboBox, LoadItemsListsTheDictionaryAndSelectsTheStoredValue)
{
    combo.LoadItems();
    ASSERT_EQ(combo.count(), 4);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("(Brak)"));
    EXPECT_EQ(combo.itemText(3), QStringLiteral("Żagle"));
    EXPECT_EQ(combo.PictureIndex(0), -1);
    EXPECT_EQ(combo.PictureIndex(1), 0);
    EXPECT_EQ(combo.PictureIndex(2), -1) << "a null picture shows none";
    EXPECT_FALSE(combo.itemIcon(1).isNull());
    // The image list holds a single picture at index 0, so index 1 yields no icon.
    EXPECT_TRUE(combo.itemIcon(3).isNull()) << "picture 1 is not in the list";

    const struct
    {
        int row;
        const char *shown;
    } cases[] = {{1, "Dom"}, {2, "(Brak)"}, {3, "(Brak)"}};
    // Row 1 stores id 2 and shows Dom; the unknown id 99 and the null both fall back to "(Brak)".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        rows->SetRecNo(c.row);
        combo.LoadItems();
        EXPECT_EQ(combo.currentText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(rows->State(), dsBrowse) << "loading writes nothing back";
    }
    // The search is case-sensitive, and "(Brak)" at index 0 puts Dom at 2.
    EXPECT_EQ(combo.IndexOfText(QStringLiteral("dom")), -1);
    EXPECT_EQ(combo.IndexOfText(QStringLiteral("Dom")), 2);
}

TEST_F(ImageComboBox, ChoosingWithTheKeyboardStoresTheKeyAndBrakStoresNull)
{
    rows->First();
    combo.LoadItems();
    combo.show();
    combo.setFocus();

    // Moves from Dom at index 2 to Żagle at 3, which only puts the row in edit state; Post writes
    // id 3.
    QTest::keyClick(&combo, Qt::Key_Down);
    ASSERT_EQ(combo.currentText(), QStringLiteral("Żagle"));
    EXPECT_EQ(rows->State(), dsEdit);
    rows->Post();
    EXPECT_EQ(storedCategory(), QVariant(3));

    QTest::keyClick(&combo, Qt::Key_Home);
    ASSERT_EQ(combo.currentIndex(), 0);
    rows->Post();
    EXPECT_TRUE(storedCategory().isNull());
}

TEST_F(ImageComboBox, AChoiceThatCannotBeStoredIsNotShown)
{
    rows->Close();
    rows->ReadOnly = true;
    rows->Open();
    rows->First(); // "Dom"
    combo.LoadItems();
    combo.show();

    // The key would select Żagle, but the row cannot be edited, so the combo goes back to Dom.
    QTest::keyClick(&combo, Qt::Key_Down);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Dom"));
    EXPECT_EQ(rows->State(), dsBrowse);
    EXPECT_EQ(storedCategory(), QVariant(2));
}
