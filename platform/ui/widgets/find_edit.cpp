#include "platform/ui/widgets/find_edit.h"

#include "platform/core/error.h"
#include "platform/db/dataset.h"
#include "platform/ui/widgets/logging.h"

#include <QAction>
#include <QKeyEvent>

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

bool isCaretKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

constexpr int PrefixOptions = loCaseInsensitive | loPartialKey;

// An enabled command of a widget around the edit, below its window, bound to
// this Ctrl key.
bool viewCommandKey(const QWidget &edit, const QKeyEvent &key)
{
    if (!(key.modifiers() & Qt::ControlModifier) || isModifierKey(key.key()))
        return false;
    const QKeySequence pressed(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    for (const QWidget *w = edit.parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        for (const QAction *a : w->actions())
            if (a->isEnabled() && a->shortcuts().contains(pressed))
                return true;
    return false;
}

} // namespace

PrefixFindEdit::PrefixFindEdit(QWidget *parent) : QLineEdit(parent) {}

void PrefixFindEdit::FocusAndSelect()
{
    setFocus();
    if (FAutoSelect)
        selectAll();
}

int PrefixFindEdit::caretStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

void PrefixFindEdit::Complete(const QString &prefix, const QString &value)
{
    setText(value);
    setSelection(int(prefix.size()), int(value.size() - prefix.size()));
}

void PrefixFindEdit::changeBegin()
{
    if (OnChangeBegin)
        OnChangeBegin(*this);
}

bool PrefixFindEdit::event(QEvent *event)
{
    // The view's commands win over the edit's own Ctrl keys (Ctrl+E is the
    // end of the line, Ctrl+D a delete here): left unaccepted, the key goes
    // to the shortcut.
    if (event->type() == QEvent::ShortcutOverride &&
        viewCommandKey(*this, *static_cast<QKeyEvent *>(event))) {
        event->ignore();
        return true;
    }
    return QLineEdit::event(event);
}

void PrefixFindEdit::keyPressEvent(QKeyEvent *event)
{
    // A modifier's own stroke would overwrite what the letter's stroke keeps.
    if (!isModifierKey(event->key())) {
        const QString before = text();
        FFirstCharBefore = before.isEmpty() ? QChar() : before.at(0);
        FSelectedBefore = hasSelectedText();
        FPressedKey = event->key();
    }
    QLineEdit::keyPressEvent(event);
}

void PrefixFindEdit::keyReleaseEvent(QKeyEvent *event)
{
    // A key whose press went to a command (its shortcut) is no stroke of the
    // edit: searching again would move the list away from what the command
    // left current.
    const bool ownStroke = event->key() == FPressedKey;
    if (!event->isAutoRepeat() && !isModifierKey(event->key()))
        FPressedKey = 0;
    if (FDataSet && ownStroke && !isModifierKey(event->key())) {
        // An event handler is an edge: nothing may be thrown through Qt.
        try {
            keyUp(event->key());
        } catch (...) {
            qCWarning(zvLogWidgets) << "Searching from" << objectName()
                                    << "failed:" << zv::currentExceptionText();
        }
    }
    QLineEdit::keyReleaseEvent(event);
}

void PrefixFindEdit::keyUp(int key)
{
    const QString current = text();
    if (!current.isEmpty() && current.at(0) != FFirstCharBefore)
        changeBegin();
    if (!FDataSet->Active() || isCaretKey(key))
        return;
    if (key == Qt::Key_Backspace) {
        const int caret = caretStart();
        if (caret == 0)
            return;
        // With a completion shown, the backspace took it away; one typed
        // letter goes with it.
        const QString prefix = FSelectedBefore ? current.left(caret - 1) : current;
        if (prefix.isEmpty())
            clear();
        else
            LocateText(prefix);
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        changeBegin();
    const QString prefix = current.left(caretStart());
    if (!prefix.isEmpty())
        LocateText(prefix);
}

bool TDBFindEdit::locateIn(const QString &field, const QString &prefix, QString &value)
{
    if (field.isEmpty() || !DataSet()->Locate(field, prefix.trimmed(), PrefixOptions))
        return false;
    value = DataSet()->FieldByName(field).AsString();
    return true;
}

bool TDBFindEdit::LocateText(const QString &prefix)
{
    QString value;
    if (!locateIn(FKeyField1, prefix, value) && !locateIn(FKeyField2, prefix, value))
        return false;
    Complete(prefix, value);
    return true;
}

void TZvFindEdit::SetKeyFields(const QStringList &fields)
{
    if (FKeyFields != fields)
        FKeyFields = fields;
}

bool TZvFindEdit::LocateText(const QString &prefix)
{
    qsizetype blanks = 0;
    while (blanks < prefix.size() && prefix.at(blanks).isSpace())
        ++blanks;
    const QString wanted = prefix.mid(blanks);
    for (const QString &field : FKeyFields) {
        if (!DataSet()->Locate(field, wanted, PrefixOptions))
            continue;
        const QString value = DataSet()->FieldByName(field).AsString();
        if (!value.toUpper().startsWith(wanted.toUpper()))
            continue;
        const bool whole = prefix.toUpper() == value.toUpper();
        Complete(prefix, value);
        if (whole)
            emit textChanged(text());
        return true;
    }
    return false;
}
