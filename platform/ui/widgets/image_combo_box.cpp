/*
 * Fills a combo box from a lookup dataset and keeps it in step with one field of an edited
 * dataset, in both directions. LoadItems builds the items and then selects the field's value; a
 * later index change reaches StoreValue through the signal connected in the constructor. FLoading
 * separates the two directions: index changes made while it is true are not written to the field.
 * Item 0 is the "none" entry, so the dictionary's rows start at item 1.
 */
#include "platform/ui/widgets/image_combo_box.h"

#include "platform/ui/widgets/skin_manager.h"

#include "platform/core/error.h"
#include "platform/db/dataset.h"
#include "platform/ui/widgets/logging.h"
#include "platform/ui/widgets/zv_controls.h"

#include <QPixmap>
#include <QScopedValueRollback>

namespace {

TZvDataSet *openDataSet(TZvDataSource *source)
{
    TZvDataSet *ds = source ? source->DataSet() : nullptr;
    return ds && ds->Active() ? ds : nullptr;
}

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

} // namespace

TZvImageComboBox::TZvImageComboBox(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading || !FDataSource)
            return;
        // A slot is an edge: nothing may be thrown through Qt's signal code.
        try {
            StoreValue();
        } catch (...) {
            qCWarning(zvLogWidgets) << "Storing the choice of" << objectName()
                                    << "failed:" << zv::currentExceptionText();
            showStoredValue();
        }
    });
}

void TZvImageComboBox::LoadItems()
{
    // clear() and the first addItem() change the current index as well; without the flag the
    // rebuild would write null into the field.
    QScopedValueRollback loading(FLoading, true);
    clear();
    addItem(zv::ui::NoneItemText(), -1);
    if (TZvDataSet *lookup = openDataSet(FLookupSource)) {
        const int display = lookup->FieldByName(FLookupDisplay).Index();
        const TZvField *picture = FPictureField.isEmpty() ? nullptr : &lookup->FieldByName(FPictureField);
        const int rows = lookup->RecordCount();
        for (int row = 0; row < rows; ++row) {
            const QVariant pic = picture ? lookup->ValueAt(row, picture->Index()) : QVariant();
            const int index = isNull(pic) ? -1 : pic.toInt();
            const QImage image = FImages ? FImages->Image(index) : QImage();
            if (image.isNull())
                addItem(lookup->ValueAt(row, display).toString(), index);
            else
                addItem(QIcon(QPixmap::fromImage(image)), lookup->ValueAt(row, display).toString(), index);
        }
    }
    SelectCurrentValue();
}

void TZvImageComboBox::SelectCurrentValue()
{
    // When called from LoadItems the rollback restores true, not false, so the outer guard holds
    // until LoadItems ends.
    QScopedValueRollback loading(FLoading, true);
    TZvDataSet *ds = openDataSet(FDataSource);
    TZvDataSet *lookup = openDataSet(FLookupSource);
    if (!ds || !lookup) {
        setCurrentIndex(count() > 0 ? 0 : -1);
        return;
    }
    const QVariant value = ds->FieldByName(FDataField).Value();
    // The stored key is turned into its display text and the item is found by that text, because
    // the items carry the picture index as data, not the key.
    const QVariant shown = isNull(value) ? QVariant() : lookup->Lookup(FLookupField, {value}, FLookupDisplay);
    setCurrentIndex(isNull(shown) ? 0 : IndexOfText(shown.toString()));
}

int TZvImageComboBox::IndexOfText(const QString &text) const
{
    for (int i = 0; i < count(); ++i)
        if (itemText(i) == text)
            return i;
    return -1;
}

void TZvImageComboBox::StoreValue()
{
    TZvDataSet *ds = FDataSource ? FDataSource->DataSet() : nullptr;
    if (!ds)
        return;
    QVariant value;
    // Item 0 and the empty selection -1 leave the value invalid, which stands for null.
    if (currentIndex() >= 1)
        if (TZvDataSet *lookup = openDataSet(FLookupSource))
            value = lookup->Lookup(FLookupDisplay, {currentText()}, FLookupField);
    if (ds->State() == dsBrowse)
        ds->Edit();
    ds->FieldByName(FDataField).SetValue(value);
}

void TZvImageComboBox::showStoredValue()
{
    // The box must not show a choice the field does not hold.
    try {
        SelectCurrentValue();
    } catch (...) {
        qCWarning(zvLogWidgets) << "Showing the value of" << objectName()
                                << "failed:" << zv::currentExceptionText();
    }
}

int TZvImageComboBox::PictureIndex(int item) const
{
    // addItem keeps the picture index as the item's data.
    const QVariant v = itemData(item);
    // An item number outside the list has no data and gives -1 too.
    return v.isValid() ? v.toInt() : -1;
}
