#pragma once

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFontComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QWidget>

// The program's own control classes. Most behave exactly as their Qt base;
// the forms (and Designer files, as promoted widgets) name these classes so
// that a later change of look or behaviour has one place to go.

class TZvButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};

class TZvPanel : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;
};

class TZvCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
};

class TZvRadioButton : public QRadioButton
{
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;
};

// The find dialog's criteria grid.
class TZvStringGrid : public QTableWidget
{
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;
};

// The message editor's one-line Unicode field.
class TZvEditControl : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

class TZvFontComboBox : public QFontComboBox
{
    Q_OBJECT
public:
    using QFontComboBox::QFontComboBox;
    // The family of the chosen font.
    QString GetFontName() const { return currentFont().family(); }
};

// A combo box of the styled dialogs. An invalid border colour (the default)
// leaves the style's frame alone; a valid one is drawn over it.
class TZvComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor FBorderColor;
};

// Base of the section windows. A section window is a page of the main
// window's stack, shown one at a time and filling it; it never has a frame
// of its own.
class TZvSectionForm : public QWidget
{
    Q_OBJECT
public:
    explicit TZvSectionForm(QWidget *parent = nullptr);
};

class QAction;
class QKeySequence;

namespace zv::ui {
// An action of a section window, found by its object name; its key works
// while the focus is in a widget the action is added to (or its children).
QAction *NewViewAction(QObject *owner, const char *name, const QString &text, const QString &hint,
                       const QKeySequence &key);
// The first item of the dictionary combo boxes: no choice.
inline QString NoneItemText() { return QStringLiteral("(Brak)"); }
} // namespace zv::ui
