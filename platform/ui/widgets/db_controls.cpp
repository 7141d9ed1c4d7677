/*
 * Binds Qt edit controls to dataset fields. Each constructor gives its TZvFieldBinding three
 * callbacks: one shows a field (or a blank state when there is none), one writes the control's
 * value to the field, and one applies the read-only state. The control's own change signal then
 * calls Changed() on the binding. The lookup combo box also keeps a list dataset, whose rows
 * become its items with the key as item data.
 */
#include "platform/ui/widgets/db_controls.h"

#include "platform/core/error.h"
#include "platform/ui/widgets/logging.h"

using Access = TZvFieldBinding::Access;

TZvDBEdit::TZvDBEdit(QWidget *parent) : QLineEdit(parent)
{
    FBinding = new TZvFieldBinding(
        this, Access{[this](TZvField *f) {
                         // The limit goes first because QLineEdit cuts text to its current
                         // maximum: with 5 left from an earlier field, a 20-character value would
                         // lose 15. Fields that are not sized strings get 32767, QLineEdit's
                         // default.
                         setMaxLength(f && f->DataType() == TZvFieldKind::String && f->Size() > 0 ? f->Size()
                                                                                                  : 32767);
                         setText(f ? f->Text() : QString());
                     },
                     [this](TZvField &f) { f.SetText(text()); }, [this](bool ro) { setReadOnly(ro); }});
    // textEdited comes from the user's typing and not from setText, so showing a field does not
    // report a change.
    connect(this, &QLineEdit::textEdited, this, [this] { FBinding->Changed(); });
}

TZvDBMemo::TZvDBMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    FBinding =
        new TZvFieldBinding(this, Access{[this](TZvField *f) { setPlainText(f ? f->AsString() : QString()); },
                                         [this](TZvField &f) { f.SetAsString(toPlainText()); },
                                         [this](bool ro) { setReadOnly(ro); }});
    // textChanged also fires on setPlainText, so Changed() is reached while a field is being shown
    // as well.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { FBinding->Changed(); });
}

TZvDBCheckBox::TZvDBCheckBox(QWidget *parent) : QCheckBox(parent)
{
    FBinding = new TZvFieldBinding(
        this, Access{[this](TZvField *f) {
                         // The third state is allowed just while the field is null. Without a
                         // field the box is plainly unchecked.
                         setTristate(f && f->IsNull());
                         setCheckState(!f || f->IsNull() ? (f ? Qt::PartiallyChecked : Qt::Unchecked)
                                                         : (f->AsBoolean() ? Qt::Checked : Qt::Unchecked));
                     },
                     [this](TZvField &f) { f.SetAsBoolean(checkState() == Qt::Checked); },
                     [this](bool ro) {
                         // QCheckBox has no read-only mode; shutting out mouse and keyboard focus
                         // gives one without the greyed look of a disabled box.
                         setAttribute(Qt::WA_TransparentForMouseEvents, ro);
                         setFocusPolicy(ro ? Qt::NoFocus : Qt::StrongFocus);
                     }});
    // A click leaves the null state for good.
    connect(this, &QCheckBox::clicked, this, [this] {
        // The first click on a null therefore stores true; later clicks switch between true and
        // false.
        if (isTristate()) {
            setTristate(false);
            setCheckState(Qt::Checked);
        }
        FBinding->Changed();
    });
}

TZvDBComboBox::TZvDBComboBox(QWidget *parent) : QComboBox(parent)
{
    FBinding = new TZvFieldBinding(this, Access{[this](TZvField *f) {
                                                    // StoreIndex is read at each call, so it can be set
                                                    // after construction. A text that is not among the
                                                    // items gives -1 from findText, which shows no
                                                    // selection.
                                                    if (!f || f->IsNull())
                                                        setCurrentIndex(-1);
                                                    else
                                                        setCurrentIndex(StoreIndex ? f->AsInteger()
                                                                                   : findText(f->AsString()));
                                                },
                                                [this](TZvField &f) {
                                                    // No selection is stored as null, the reverse of how
                                                    // a null is shown.
                                                    if (currentIndex() < 0)
                                                        f.Clear();
                                                    else if (StoreIndex)
                                                        f.SetAsInteger(currentIndex());
                                                    else
                                                        f.SetAsString(currentText());
                                                },
                                                [this](bool ro) { setEnabled(!ro); }});
    // activated follows a choice by the user, not setCurrentIndex, so showing a field does not
    // report a change.
    connect(this, &QComboBox::activated, this, [this] { FBinding->Changed(); });
}

TZvDBLookupComboBox::TZvDBLookupComboBox(QWidget *parent) : QComboBox(parent)
{
    FBinding = new TZvFieldBinding(
        this, Access{[this](TZvField *f) { setCurrentIndex(f && !f->IsNull() ? findData(f->Value()) : -1); },
                     [this](TZvField &f) { f.SetValue(currentIndex() < 0 ? QVariant() : currentData()); },
                     [this](bool ro) { setEnabled(!ro); }});
    connect(this, &QComboBox::activated, this, [this] { FBinding->Changed(); });
}

void TZvDBLookupComboBox::SetListSource(TZvDataSet *list, const QString &keyField, const QString &listField)
{
    FList = list;
    FKeyField = keyField;
    FListField = listField;
    // If the list is not active yet, this leaves the box empty, and Refill has to be called again
    // once it is open.
    Refill();
}

void TZvDBLookupComboBox::Refill()
{
    clear();
    if (!FList || !FList->Active())
        return;
    // Values straight from the view: the list's cursor stays where it is.
    const int key = FList->FieldByName(FKeyField).Index();
    const int text = FList->FieldByName(FListField).Index();
    for (int row = 0, n = FList->RecordCount(); row < n; ++row)
        addItem(FList->DisplayTextAt(row, text), FList->ValueAt(row, key));
    // Rebuilding the items has upset the current index. The reset comes last, when the new keys
    // are there to be found.
    FBinding->Reset();
}

namespace {
// An empty date or time edit: its minimum with blank text.
const QDate NoDate(1899, 12, 30);
} // namespace

TZvDBDateEdit::TZvDBDateEdit(QWidget *parent) : QDateEdit(parent)
{
    setMinimumDate(NoDate);
    // Qt shows this text in place of the minimum date. It is a space because an empty special text
    // turns the feature off.
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    FBinding = new TZvFieldBinding(
        this, Access{[this](TZvField *f) { setDate(f && !f->IsNull() ? f->AsDate() : NoDate); },
                     [this](TZvField &f) {
                         // The minimum stands for null in both directions, so 1899-12-30 itself
                         // cannot be stored as a date.
                         if (date() == NoDate)
                             f.Clear();
                         else
                             f.SetAsDate(date());
                     },
                     [this](bool ro) { setReadOnly(ro); }});
    connect(this, &QDateEdit::dateChanged, this, [this] { FBinding->Changed(); });
}

TZvDBTimeEdit::TZvDBTimeEdit(QWidget *parent) : QTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("HH:mm"));
    FBinding = new TZvFieldBinding(
        this, Access{[this](TZvField *f) { setTime(f && !f->IsNull() ? f->AsTime() : QTime(0, 0)); },
                     [this](TZvField &f) { f.SetAsTime(time()); }, [this](bool ro) { setReadOnly(ro); }});
    // Like dateChanged above, timeChanged also fires when the shown value is set from code.
    connect(this, &QTimeEdit::timeChanged, this, [this] { FBinding->Changed(); });
}
