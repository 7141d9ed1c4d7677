/*
 * Tests a combo box whose items carry a picture, a colour square and a text, both loaded from the
 * dictionary table and added by hand. The fixture stores one category with picture and colour and
 * one with nulls, then binds the box to the table's fields. drawn() paints an item into an image,
 * so the tests can check single pixels.
 */
#include "platform/ui/widgets/combo_box_img_clr.h"
#include "platform/ui/widgets/skin_manager.h"

#include "dictionary_fixture.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

class DBComboBoxImgClr : public zv::test::DictionaryFixture
{
protected:
    void SetUp() override
    {
        // The base creates the tables and the dictionary object that the lines below use, so it
        // runs first.
        DictionaryFixture::SetUp();
        addCategory(QStringLiteral("Pilne"), 0, 0x0000FF); // red, stored as 0x00BBGGRR
        addCategory(QStringLiteral("Łódź"), QVariant(), QVariant());
        combo.DataSource()->SetDataSet(dictionary.get());
        combo.SetTextField(QStringLiteral("name"));
        combo.SetColorField(QStringLiteral("color"));
        combo.SetPictureIndexField(QStringLiteral("picture"));
        QImage green(16, 16, QImage::Format_ARGB32);
        green.fill(Qt::green);
        // The list holds this one picture, at index 0, which is the index "Pilne" stores.
        images.AddImage(green);
    }

    // Item `index` as the list draws it.
    QImage drawn(int index, bool selected)
    {
        QImage image(160, combo.ItemHeight(), QImage::Format_ARGB32);
        // Blue is none of the red, green and white expected later, so a pixel that DrawItem leaves
        // unpainted fails the check.
        image.fill(Qt::blue);
        QPainter p(&image);
        combo.DrawItem(p, image.rect(), index, selected);
        return image;
    }

    TZvImageList images;
    TZvDBComboBoxImgClr combo;
};

} // namespace

TEST_F(DBComboBoxImgClr, LoadItemsWaitsForTheImageListThenListsTheDictionary)
{
    combo.LoadItems();
    EXPECT_EQ(combo.count(), 0);

    combo.SetImageList(&images);
    combo.LoadItems();
    EXPECT_TRUE(dictionary->Active());
    // The "(Brak)" item comes before the two categories, so dictionary rows start at index 1.
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.Item(0).Text, QStringLiteral("(Brak)"));
    EXPECT_EQ(combo.Item(1).ImageIndex, 0);
    EXPECT_EQ(combo.Item(1).Color, QColor(Qt::red));
    EXPECT_EQ(combo.Item(2).Text, QStringLiteral("Łódź"));
    EXPECT_EQ(combo.Item(2).ImageIndex, -1) << "null picture";
    EXPECT_EQ(combo.Item(2).Color, QColor(Qt::white)) << "null colour";
    EXPECT_EQ(combo.IndexOfText(QStringLiteral("Łódź")), 2);
    EXPECT_EQ(combo.IndexOfText(QStringLiteral("łódź")), -1);

    combo.LoadItems();
    EXPECT_EQ(combo.count(), 3) << "loading again rebuilds, it does not append";
}

TEST_F(DBComboBoxImgClr, ItemsShowPictureColourSquareAndText)
{
    combo.SetImageList(&images);
    combo.LoadItems();

    const QImage pilne = drawn(1, false);
    EXPECT_EQ(pilne.pixelColor(3, 3), QColor(Qt::green)) << "picture at the left";
    // The source picture is 16 pixels wide, but columns 0 to 14 show it; column 15 is already
    // background.
    EXPECT_EQ(pilne.pixelColor(15, 3), QColor(Qt::white)) << "only 15 x 15 pixels of it";
    EXPECT_EQ(pilne.pixelColor(23, 7), QColor(Qt::red)) << "colour square 16 pixels in";
    EXPECT_EQ(pilne.pixelColor(155, 3), QColor(Qt::white));

    const QImage plain = drawn(2, false);
    EXPECT_EQ(plain.pixelColor(3, 3), QColor(Qt::white)) << "no picture";
    EXPECT_EQ(plain.pixelColor(23, 7), QColor(Qt::white)) << "white square";

    const QImage selected = drawn(2, true);
    // Column 155 lies past the short text, where the selection background shows.
    EXPECT_EQ(selected.pixelColor(155, 3), combo.palette().color(QPalette::Highlight));

    // Index 0 does not exist in an empty box, yet drawing it has to work and paint the background.
    TZvComboBoxImgClr empty;
    const QImage none = [&] {
        QImage image(60, 16, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QPainter p(&image);
        empty.DrawItem(p, image.rect(), 0, false);
        return image;
    }();
    EXPECT_EQ(none.pixelColor(23, 7), QColor(Qt::white)) << "an empty box only fills";
}

TEST(ComboBoxImgClr, AddItemKeepsPictureColourAndText)
{
    TZvComboBoxImgClr combo;
    EXPECT_EQ(combo.IndexOfText(QStringLiteral("x")), -1);
    EXPECT_EQ(combo.AddItem(4, Qt::yellow, QStringLiteral("Żółty")), 0);
    // Equal texts are kept as separate items, and the lookup below returns the lower index.
    EXPECT_EQ(combo.AddItem(-1, Qt::cyan, QStringLiteral("Żółty")), 1);
    EXPECT_EQ(combo.IndexOfText(QStringLiteral("Żółty")), 0) << "the first match";
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Żółty"));
    EXPECT_EQ(combo.Item(0).ImageIndex, 4);
    EXPECT_EQ(combo.Item(1).Color, QColor(Qt::cyan));
}
