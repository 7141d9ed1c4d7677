#pragma once

#include <QComboBox>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>

class TZvImageList;

class TZvDataSource;

// A picture-and-text combo box over a dictionary (lookup) table that edits one
// field of a dataset: the items are "(Brak)" and the dictionary's rows; the
// field holds the chosen row's LookupField value, or null for "(Brak)".
class TZvImageComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TZvImageComboBox(QWidget *parent = nullptr);

    // The edited dataset and field.
    TZvDataSource *DataSource() const { return FDataSource; }
    void SetDataSource(TZvDataSource *source) { FDataSource = source; }
    const QString &DataField() const { return FDataField; }
    void SetDataField(const QString &field) { FDataField = field; }
    // The dictionary: the key stored in DataField, the text shown and the
    // picture index (a null picture shows none).
    TZvDataSource *LookupSource() const { return FLookupSource; }
    void SetLookupSource(TZvDataSource *source) { FLookupSource = source; }
    const QString &LookupField() const { return FLookupField; }
    void SetLookupField(const QString &field) { FLookupField = field; }
    const QString &LookupDisplay() const { return FLookupDisplay; }
    void SetLookupDisplay(const QString &field) { FLookupDisplay = field; }
    const QString &PictureField() const { return FPictureField; }
    void SetPictureField(const QString &field) { FPictureField = field; }
    // The pictures the PictureField values index.
    // The list is the skin's; it must outlive the combo box or be unset first.
    const TZvImageList *Images() const { return FImages; }
    void SetImages(const TZvImageList *images) { FImages = images; }

    // Rebuilds the items from the dictionary (without moving its cursor) and
    // selects the edited field's value. The forms call it after opening their
    // data; it writes nothing back.
    void LoadItems();
    // Selects the item of the edited field's current value: "(Brak)" for null
    // or a value the dictionary does not hold.
    void SelectCurrentValue();
    // Index of the first item whose text equals `text` exactly, -1 when none.
    int IndexOfText(const QString &text) const;
    // Writes the choice into DataField (null for "(Brak)"), putting the
    // dataset into edit state when it browses. Runs on every change of the
    // selection that LoadItems does not make; when the value cannot be
    // written there, the box goes back to the stored value.
    void StoreValue();

    // The picture index of an item (-1 = none).
    int PictureIndex(int item) const;

private:
    void showStoredValue();

    QString FDataField;
    TZvDataSource *FDataSource = nullptr;
    QString FLookupDisplay;
    QString FLookupField;
    TZvDataSource *FLookupSource = nullptr;
    QString FPictureField;
    const TZvImageList *FImages = nullptr;
    bool FLoading = false;
};
