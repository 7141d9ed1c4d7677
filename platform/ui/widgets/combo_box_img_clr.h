#pragma once

#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

class TZvImageList;

class TZvDataSource;
class QPainter;

// What an item of TZvComboBoxImgClr shows.
struct TObjectItem
{
    int ImageIndex = -1; // -1 = no picture
    QString Text;
    QColor Color = Qt::white;
};

// A combo box whose items each show a picture, a colour square and a text
// (categories, priorities). The item's text is the combo box's item text.
class TZvComboBoxImgClr : public QComboBox
{
    Q_OBJECT
public:
    explicit TZvComboBoxImgClr(QWidget *parent = nullptr);

    // The pictures that ImageIndex values index.
    // The list is the skin's; it must outlive the combo box or be unset first.
    const TZvImageList *ImageList() const { return FImageList; }
    void SetImageList(const TZvImageList *images);
    bool HasImageList() const { return FImageList != nullptr; }

    // Appends an item; returns its index.
    int AddItem(int ImageIndex, const QColor &Color, const QString &Text);
    // Index of the first item whose text equals `text` exactly, -1 when none.
    int IndexOfText(const QString &Text) const;
    TObjectItem Item(int index) const;

    // Paints item `index` into `rect`: the background (highlight when
    // selected, else white), the top-left 15 x 15 pixels of its picture at
    // the left, its colour square 16 pixels in and its text 40 pixels in.
    void DrawItem(QPainter &painter, const QRect &rect, int index, bool selected) const;
    // Height of one item in the list.
    int ItemHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const TZvImageList *FImageList = nullptr;
};

// A TZvComboBoxImgClr filled from a dictionary dataset: one item per row,
// after "(Brak)". It owns a data source of its own; a form may give it
// another.
class TZvDBComboBoxImgClr : public TZvComboBoxImgClr
{
    Q_OBJECT
public:
    explicit TZvDBComboBoxImgClr(QWidget *parent = nullptr);
    ~TZvDBComboBoxImgClr() override;

    TZvDataSource *DataSource() const { return FDataSource; }
    // nullptr goes back to the combo box's own data source.
    void SetDataSource(TZvDataSource *source);
    const QString &TextField() const { return FTextField; }
    void SetTextField(const QString &field) { FTextField = field; }
    // An integer 0x00BBGGRR; null shows white.
    const QString &ColorField() const { return FColorField; }
    void SetColorField(const QString &field) { FColorField = field; }
    // Null shows no picture.
    const QString &PictureIndexField() const { return FPictureIndexField; }
    void SetPictureIndexField(const QString &field) { FPictureIndexField = field; }

    // Rebuilds the items from the dataset (opening it, without moving its
    // cursor). Does nothing until the data source has a dataset and the
    // image list is set.
    void LoadItems();

    // The colour of a stored 0x00BBGGRR value.
    static QColor ColorFromStored(int value);

private:
    std::unique_ptr<TZvDataSource> FOwnSource;
    TZvDataSource *FDataSource = nullptr;
    QString FTextField;
    QString FColorField;
    QString FPictureIndexField;
};
