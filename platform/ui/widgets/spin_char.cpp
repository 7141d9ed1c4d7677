/*
 * Edits a single letter whose value is kept only as the line edit's text. Arrow steps go through
 * stepBy to SpinUp or SpinDown, and spin finds the neighbour by position in FAlfabet. Typed
 * characters are filtered in keyPressEvent by AcceptsChar, while pasted text meets validate.
 * SetLetter and loss of focus replace a letter outside the alphabet with its first one.
 */
#include "platform/ui/widgets/spin_char.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <iterator>

TSpinChar::TSpinChar(QWidget *parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    lineEdit()->setText(QStringLiteral("A"));
}

// Letters must be given in upper case, because input is upper-cased before the lookup. The shown
// text is not rechecked here.
void TSpinChar::SetAlfabet(const QString &alfabet) { FAlfabet = alfabet; }

QChar TSpinChar::GetLetter() const
{
    const QString text = lineEdit()->text();
    return text.isEmpty() ? QChar() : text.at(0);
}

void TSpinChar::SetLetter(QChar value)
{
    // With the default alphabet "c" becomes "C", while "ł" becomes "Ł", is not found and gives
    // "A". An empty alphabet clears the text.
    const QChar letter = CheckLetter(value.toUpper());
    lineEdit()->setText(letter.isNull() ? QString() : QString(letter));
}

void TSpinChar::SetEditorEnabled(bool enabled)
{
    FEditorEnabled = enabled;
    updateEditor();
}

QChar TSpinChar::CheckLetter(QChar ch) const
{
    if (FAlfabet.isEmpty())
        return QChar();
    return !ch.isNull() && FAlfabet.contains(ch) ? ch : FAlfabet.at(0);
}

// Letters are compared in upper case, Polish ones too, so "ł" finds "Ł".
bool TSpinChar::AcceptsChar(QChar ch) const
{
    const bool control = ch.unicode() < 32 && ch != QLatin1Char('\r');
    if (!FEditorEnabled && (ch == QLatin1Char('\b') || (ch.unicode() >= 32 && ch.unicode() <= 255)))
        return false;
    return FAlfabet.contains(ch.toUpper()) || control;
}

void TSpinChar::SpinUp() { spin(FIncrement); }

void TSpinChar::SpinDown() { spin(-FIncrement); }

void TSpinChar::spin(int delta)
{
    if (isReadOnly()) {
        QApplication::beep();
        return;
    }
    const QChar letter = GetLetter();
    const int p = letter.isNull() ? 0 : int(FAlfabet.indexOf(letter)) + 1; // 1-based, 0 when absent
    // From "C" (3) a delta of 1 gives 4, "D". An absent letter counts as 0, so +1 gives "A" and -1
    // does nothing. A step past either end is dropped whole, not shortened: "X" (24) plus 5 stays
    // "X".
    const int target = p + delta;
    if (target < 1 || target > FAlfabet.size())
        return;
    lineEdit()->setText(QString(FAlfabet.at(target - 1)));
    if (hasFocus())
        lineEdit()->selectAll();
}

void TSpinChar::stepBy(int steps)
{
    // Stepping singly lets a long jump go as far as it can: ten steps up from "T" with increment 1
    // stop at "Z".
    for (int i = 0; i < qAbs(steps); ++i)
        steps > 0 ? SpinUp() : SpinDown();
}

// Room for a wide letter beside the arrows.
QSize TSpinChar::sizeHint() const
{
    QSize hint = QAbstractSpinBox::sizeHint();
    hint.setWidth(qMax(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 36));
    return hint;
}

QSize TSpinChar::minimumSizeHint() const { return sizeHint(); }

QAbstractSpinBox::StepEnabled TSpinChar::stepEnabled() const
{
    // Read-only still "spins", so the step can beep.
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State TSpinChar::validate(QString &input, int &) const
{
    // Pasting is filtered like typing: one letter of the alphabet at most.
    if (input.isEmpty())
        return QValidator::Intermediate;
    if (input.size() == 1 && FAlfabet.contains(input.at(0).toUpper())) {
        input = input.toUpper();
        return QValidator::Acceptable;
    }
    return QValidator::Invalid;
}

void TSpinChar::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Keys that move or close go to the spin box and the dialog as usual.
    static const int kPassed[] = {Qt::Key_Up,       Qt::Key_Down,   Qt::Key_PageUp,
                                  Qt::Key_PageDown, Qt::Key_Return, Qt::Key_Enter,
                                  Qt::Key_Escape,   Qt::Key_Tab,    Qt::Key_Backtab};
    const bool navigation =
        std::find(std::begin(kPassed), std::end(kPassed), event->key()) != std::end(kPassed);
    if (!navigation && text.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const QChar ch = text.at(0);
        if (!AcceptsChar(ch)) {
            QApplication::beep();
            event->accept();
            return;
        }
        // A typed letter replaces the current one.
        if (ch.unicode() >= 32 && !isReadOnly()) {
            // Set directly, since inserting beside the present letter would make two characters,
            // which validate rejects.
            lineEdit()->setText(QString(ch.toUpper()));
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinChar::focusInEvent(QFocusEvent *event)
{
    QAbstractSpinBox::focusInEvent(event);
    // A mouse click places the cursor itself, so the text is selected only when focus arrives
    // without the left button.
    if (FAutoSelect && !(QApplication::mouseButtons() & Qt::LeftButton))
        lineEdit()->selectAll();
}

void TSpinChar::focusOutEvent(QFocusEvent *event)
{
    const QChar letter = GetLetter();
    // Done before the base handler, which emits editingFinished, so its receivers read a letter
    // already corrected.
    if (letter.isNull() || !FAlfabet.contains(letter))
        SetLetter(letter);
    QAbstractSpinBox::focusOutEvent(event);
}

void TSpinChar::updateEditor()
{
    // Cut and paste need the editor; the arrows work either way.
    lineEdit()->setReadOnly(isReadOnly() || !FEditorEnabled);
}
