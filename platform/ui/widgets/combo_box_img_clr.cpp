/*
 * Draws combo box items as a picture, a colour square and a text, and fills such a box from a
 * dataset. AddItem spreads an item over Qt's item roles and Item puts it together again. DrawItem
 * paints it both for the popup, through the delegate, and for the closed box, from paintEvent, so
 * the two look alike. LoadItems feeds dataset rows through AddItem and needs the image list and a
 * dataset in place first.
 */
#include "platform/ui/widgets/combo_box_img_clr.h"

#include "platform/ui/widgets/skin_manager.h"

#include "platform/db/dataset.h"
#include "platform/ui/widgets/zv_controls.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace {

// addItem keeps its user data, here the image index, in Qt::UserRole, so the colour takes the next
// role.
constexpr int ColorRole = Qt::UserRole + 1;
constexpr int PictureSize = 15;
constexpr int SquareLeft = 16;
constexpr int TextLeft = 40;
constexpr int TextTop = 2;

// Draws the popup's rows the same way as the closed box.
class ImgClrDelegate : public QAbstractItemDelegate
{
public:
    // The combo box is also the parent, so the delegate is deleted with it.
    explicit ImgClrDelegate(TZvComboBoxImgClr *combo) : QAbstractItemDelegate(combo), FCombo(combo) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        FCombo->DrawItem(*painter, option.rect, index.row(), option.state & QStyle::State_Selected);
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // A text 60 pixels wide gives a row of 40 + 60 + 4 = 104 pixels.
        const int textWidth = FCombo->fontMetrics().horizontalAdvance(index.data().toString());
        return {TextLeft + textWidth + 4, FCombo->ItemHeight()};
    }

private:
    TZvComboBoxImgClr *FCombo;
};

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

} // namespace

TZvComboBoxImgClr::TZvComboBoxImgClr(QWidget *parent) : QComboBox(parent)
{
    setItemDelegate(new ImgClrDelegate(this));
}

void TZvComboBoxImgClr::SetImageList(const TZvImageList *images)
{
    FImageList = images;
    // Items keep just an index into the list, so a repaint is enough and they need no rebuilding.
    update();
}

int TZvComboBoxImgClr::AddItem(int ImageIndex, const QColor &Color, const QString &Text)
{
    addItem(Text, ImageIndex);
    const int index = count() - 1;
    setItemData(index, Color, ColorRole);
    return index;
}

int TZvComboBoxImgClr::IndexOfText(const QString &Text) const
{
    for (int i = 0; i < count(); ++i)
        if (itemText(i) == Text)
            return i;
    return -1;
}

TObjectItem TZvComboBoxImgClr::Item(int index) const
{
    TObjectItem item;
    // An index out of range, such as -1 for no selection, gives the defaults: no picture, empty
    // text, white.
    if (index < 0 || index >= count())
        return item;
    const QVariant picture = itemData(index);
    // toInt() on a missing value would give 0, which is a real picture index, hence the explicit
    // -1.
    item.ImageIndex = picture.isValid() ? picture.toInt() : -1;
    item.Text = itemText(index);
    const QVariant color = itemData(index, ColorRole);
    if (color.isValid())
        item.Color = color.value<QColor>();
    return item;
}

int TZvComboBoxImgClr::ItemHeight() const
{
    // A font 14 pixels high gives 14 + 2 * 2 = 18; one of 10 pixels gives 16, so that the picture
    // still fits.
    return std::max(PictureSize + 1, fontMetrics().height() + 2 * TextTop);
}

void TZvComboBoxImgClr::DrawItem(QPainter &painter, const QRect &rect, int index, bool selected) const
{
    painter.save();
    painter.fillRect(rect, selected ? palette().color(QPalette::Highlight) : QColor(Qt::white));
    // With no current item the background is still painted, and nothing else.
    if (count() > 0 && index >= 0 && index < count()) {
        const TObjectItem item = Item(index);
        if (item.ImageIndex != -1) {
            const QImage picture = FImageList ? FImageList->Image(item.ImageIndex) : QImage();
            if (!picture.isNull())
                painter.drawImage(rect.topLeft(), picture, QRect(0, 0, PictureSize, PictureSize));
        }
        // The square keeps an outline so that a white colour still shows.
        const QRect square(rect.left() + SquareLeft, rect.top(), PictureSize, PictureSize);
        painter.fillRect(square, item.Color);
        painter.setPen(Qt::gray);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the
        // shrink keeps the outline within the 15 x 15 square.
        painter.drawRect(square.adjusted(0, 0, -1, -1));
        painter.setPen(selected ? palette().color(QPalette::HighlightedText) : QColor(Qt::black));
        painter.drawText(rect.adjusted(TextLeft, TextTop, 0, 0),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item.Text);
    }
    painter.restore();
}

void TZvComboBoxImgClr::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style gets no text or icon and draws just the frame and arrow; the content comes from
    // DrawItem below.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The closed box shows the item as one row of the list, centred.
    const int height = std::min(field.height(), ItemHeight());
    // A field 24 pixels high with items of 18 leaves 3 pixels above the row.
    const QRect row(field.left(), field.top() + (field.height() - height) / 2, field.width(), height);
    DrawItem(painter, row, currentIndex(), hasFocus());
}

TZvDBComboBoxImgClr::TZvDBComboBoxImgClr(QWidget *parent)
    : TZvComboBoxImgClr(parent), FOwnSource(std::make_unique<TZvDataSource>()), FDataSource(FOwnSource.get())
{}

// Defined here, where TZvDataSource is a complete type; the header only declares it, and
// unique_ptr could not delete it there.
TZvDBComboBoxImgClr::~TZvDBComboBoxImgClr() = default;

void TZvDBComboBoxImgClr::SetDataSource(TZvDataSource *source)
{
    // Falling back to the own source keeps FDataSource non-null, which LoadItems relies on.
    FDataSource = source ? source : FOwnSource.get();
}

QColor TZvDBComboBoxImgClr::ColorFromStored(int value)
{
    // 0x0080FF gives QColor(255, 128, 0), an orange.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void TZvDBComboBoxImgClr::LoadItems()
{
    TZvDataSet *ds = FDataSource->DataSet();
    if (!ds || !HasImageList())
        return;
    // Cleared only after the checks above, so a call that comes too early leaves the present items
    // alone.
    clear();
    // This entry takes index 0, so dataset row n becomes item n + 1.
    AddItem(-1, Qt::white, zv::ui::NoneItemText());
    ds->Open();
    // The field positions are looked up once, after opening, and then used for each row.
    const int text = ds->FieldByName(FTextField).Index();
    const int color = ds->FieldByName(FColorField).Index();
    const int picture = ds->FieldByName(FPictureIndexField).Index();
    const int rows = ds->RecordCount();
    for (int row = 0; row < rows; ++row) {
        const QVariant c = ds->ValueAt(row, color);
        const QVariant p = ds->ValueAt(row, picture);
        AddItem(isNull(p) ? -1 : p.toInt(), isNull(c) ? QColor(Qt::white) : ColorFromStored(c.toInt()),
                ds->ValueAt(row, text).toString());
    }
}
