/*
 * Checks two dialogs through their public widgets: the message source window and the column
 * chooser. For the source window the tests read the highlighting colours straight from the text
 * layout and look at the clipboard after a copy. For the column chooser a fake skin supplies plain
 * squares whose colour encodes list and number, so finding a colour in a screenshot proves which
 * picture was drawn. The skin source is global and must be set before a dialog is built and
 * cleared afterwards.
 */
#include "mail/ui/message_source_dialog.h"
#include "platform/ui/widgets/skin_images.h"
#include "testsupport/qt_wait.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// The colour a memo gives the character at `column` of line `line`.
QColor colourAt(const QPlainTextEdit &memo, int line, int column)
{
    // Highlighting colours live in the layout's format ranges and not in the document's own
    // character formats. A range covers start up to, but not including, start + length: start 6
    // with length 3 covers columns 6 to 8. A column outside all ranges gives an invalid colour,
    // which the tests read as plain text.
    const QTextBlock block = memo.document()->findBlockByNumber(line);
    for (const QTextLayout::FormatRange &r : block.layout()->formats())
        if (column >= r.start && column < r.start + r.length)
            return r.format.foreground().color();
    return {};
}

TEST(MsgSourceDlg, ColoursTagsCommentsAcrossLinesAndNumbers)
{
    TMsgSourceDlg dlg;
    // Columns count from 0. In the first line the opening tag takes 0 to 10, the word 11 to 15,
    // and the closing tag starts at 16. In the second the comment starts at 6 and the inner tag at
    // 21. In the third the comment ends at column 8, and the number takes 13 and 14.
    dlg.Body->setPlainText(QStringLiteral("<p class=x>tekst</p>\n"
                                          "przed <!-- komentarz <b>\n"
                                          "dalej --> po 42\n"
                                          "zwykły"));
    const QColor tag = colourAt(*dlg.Body, 0, 0);
    const QColor comment = colourAt(*dlg.Body, 1, 6);
    const QColor number = colourAt(*dlg.Body, 2, 13);
    EXPECT_TRUE(tag.isValid());
    EXPECT_TRUE(comment.isValid());
    EXPECT_TRUE(number.isValid());
    // The actual colours are left open; tag and number just have to differ from the comment.
    EXPECT_NE(tag, comment);
    EXPECT_NE(number, comment);
    EXPECT_EQ(colourAt(*dlg.Body, 0, 16), tag);         // "</p>"
    EXPECT_FALSE(colourAt(*dlg.Body, 0, 12).isValid()); // "tekst"
    EXPECT_FALSE(colourAt(*dlg.Body, 1, 0).isValid());  // "przed"
    EXPECT_EQ(colourAt(*dlg.Body, 1, 22), comment);     // a tag inside the comment
    EXPECT_EQ(colourAt(*dlg.Body, 2, 0), comment);      // the comment goes on...
    EXPECT_EQ(colourAt(*dlg.Body, 2, 8), comment);      // ...to its "-->"
    EXPECT_FALSE(colourAt(*dlg.Body, 2, 10).isValid()); // "po"
    EXPECT_FALSE(colourAt(*dlg.Body, 3, 0).isValid());
}

TEST(MsgSourceDlg, ReadOnlyUntilEditingIsEnabledAndCopiesPlainText)
{
    TMsgSourceDlg dlg;
    EXPECT_TRUE(dlg.Body->isReadOnly());
    EXPECT_EQ(dlg.Body->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    EXPECT_FALSE(dlg.CancelBtn->isEnabled());
    dlg.EnableEditing();
    EXPECT_FALSE(dlg.Body->isReadOnly());
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    EXPECT_TRUE(dlg.CancelBtn->isEnabled());

    dlg.Body->setPlainText(QStringLiteral("<b>1</b>\nb"));
    dlg.Body->selectAll();
    dlg.Body->copy();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The list must match exactly. A Qt text editor normally offers HTML along with the plain
    // text, which would let markup reach the program that pastes it.
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(data->text(), QStringLiteral("<b>1</b>\nb"));
}

class MsgColumnsDlgTest : public ::testing::Test
{
protected:
    // Each picture is filled with a colour that tells its list and number.
    void SetUp() override
    {
        // Pictures of the MsgStatus list have blue 255 and their number in green, so number 4 is
        // (0, 4, 255). Pictures of other lists carry the number in red with no blue, so the two
        // kinds cannot be confused.
        zv::ui::setSkinImageSource([](const QString &list, int index) {
            QPixmap p(16, 16);
            p.fill(list == QLatin1String("MsgStatus") ? QColor(0, index, 255) : QColor(index, 0, 0));
            return p;
        });
    }
    // An empty source takes the fake skin away, so it does not reach later tests.
    void TearDown() override { zv::ui::setSkinImageSource({}); }
    // Looks for one pixel of exactly this colour. QRect's bottom and right are the last row and
    // column inside the rectangle, hence the "<=" in both loops.
    static bool shows(const QImage &image, const QRect &rect, const QColor &colour)
    {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    }
};

TEST_F(MsgColumnsDlgTest, IconColumnsShowTheirPictureInPlaceOfTheCaption)
{
    TMsgColumnsDlg dlg;
    const struct
    {
        const char *field;
        int picture;
    } cases[] = {{"icon_index", 4},   {"flagged", 16}, {"parked", 18}, {"spam", 20},
                 {"attachments", 15}, {"from", -1},    {"subject", -1}};
    // The columns are added without a caption; the field name alone decides which picture a row
    // shows.
    for (const auto &c : cases)
        dlg.AddColumn(QString(), QLatin1String(c.field), true);
    // The dialog is shown before the screenshot, and the one image serves all rows.
    dlg.show();
    const QImage image = dlg.ColumnList->viewport()->grab().toImage();
    for (int row = 0; row < int(std::size(cases)); ++row) {
        const auto &c = cases[row];
        SCOPED_TRACE(c.field);
        EXPECT_EQ(TMsgColumnsDlg::ColumnPicture(QLatin1String(c.field)), c.picture);
        const QRect rect = dlg.ColumnList->visualItemRect(dlg.ColumnList->item(row));
        EXPECT_EQ(rect.height(), 18);
        // Tests the row against the pictures of all icon columns: its own must be there and the
        // others must not. The row for "flagged" has (0, 16, 255) but not (0, 4, 255). Rows with
        // -1 match none, as no real picture has that number.
        for (const auto &other : cases) {
            if (other.picture >= 0) {
                EXPECT_EQ(shows(image, rect, QColor(0, other.picture, 255)), other.picture == c.picture);
            }
        }
    }
    // The picture moves with its column.
    dlg.ColumnList->setCurrentRow(0);
    dlg.ColumnDownExecute();
    // The list lays the moved rows out again on its next turn.
    const auto showsAt = [&](int row, const QColor &colour) {
        return shows(dlg.ColumnList->viewport()->grab().toImage(),
                     dlg.ColumnList->visualItemRect(dlg.ColumnList->item(row)), colour);
    };
    // Takes a new screenshot on each try until the moved picture appears. Once it has, the rows
    // are laid out and the other one can be checked directly.
    EXPECT_TRUE(zv::test::waitFor([&] { return showsAt(1, QColor(0, 4, 255)); }));
    EXPECT_TRUE(showsAt(0, QColor(0, 16, 255)));
}

TEST_F(MsgColumnsDlgTest, ArrowsShowTheirMenuPicturesAndFollowTheirActions)
{
    TMsgColumnsDlg dlg;
    for (auto [button, picture] : {std::pair{dlg.UpBtn, 89}, std::pair{dlg.DownBtn, 90}}) {
        ASSERT_FALSE(button->icon().isNull());
        // These pictures are not from MsgStatus, so the red part of a pixel in the middle is the
        // picture number.
        EXPECT_EQ(button->icon().pixmap(16, 16).toImage().pixelColor(8, 8).red(), picture);
    }
    dlg.AddColumn(QStringLiteral("Od"), QStringLiteral("from"), true);
    dlg.AddColumn(QStringLiteral("Temat"), QStringLiteral("subject"), false);
    // The second of two rows is the last, so it can move up but not down.
    dlg.ColumnList->setCurrentRow(1);
    EXPECT_TRUE(dlg.ColumnUp->isEnabled());
    EXPECT_TRUE(dlg.UpBtn->isEnabled());
    EXPECT_FALSE(dlg.DownBtn->isEnabled());
    dlg.UpBtn->click();
    // The unchecked state moves with the column, and the current row follows it to the top, so the
    // arrows swap their enabled states.
    EXPECT_EQ(dlg.FieldNames(), (QStringList{"subject", "from"}));
    EXPECT_FALSE(dlg.Checked(0));
    EXPECT_FALSE(dlg.UpBtn->isEnabled());
    EXPECT_TRUE(dlg.DownBtn->isEnabled());

    // Without a skin the buttons keep their text only.
    zv::ui::setSkinImageSource({});
    // A new dialog is needed, built after the skin has been taken away.
    TMsgColumnsDlg bare;
    EXPECT_TRUE(bare.UpBtn->icon().isNull());
    EXPECT_EQ(bare.UpBtn->text(), QStringLiteral("Do góry"));
    EXPECT_EQ(bare.DownBtn->text(), QStringLiteral("Do dołu"));
}

} // namespace
