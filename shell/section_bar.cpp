/*
 * Keeps a column of checkable buttons above one trailing stretch, and the counting, inserting and
 * clearing all rely on that stretch being the last layout item. Adding a button or resizing the
 * bar runs FitButtons, which picks one size for the whole column. A click only calls back; the
 * check mark moves when SetCurrent is called.
 */
#include "shell/section_bar.h"

#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A large button: its picture over its caption.
constexpr int kLargeHeight = 60;

} // namespace

TZvSectionBar::TZvSectionBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OutlookBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Mid);
    setMinimumWidth(96);
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(4, 6, 4, 6);
    FLayout->setSpacing(2);
    FLayout->addStretch(1);
}

void TZvSectionBar::Clear()
{
    // Stops at the stretch. takeAt hands over the layout item but not its widget, so both are
    // deleted, the widget first because it is reached through the item.
    while (FLayout->count() > 1) {
        QLayoutItem *item = FLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
}

QToolButton *TZvSectionBar::AddButton(const QString &objectName, const QString &caption, const QIcon &icon,
                                      std::function<void()> onClick)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setText(caption);
    button->setToolTip(caption);
    button->setIcon(icon);
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A checkable button has already toggled itself when clicked is emitted, so inverting it
    // restores the earlier state.
    connect(button, &QToolButton::clicked, this, [button, onClick = std::move(onClick)] {
        // The check mark follows the section in front, not the click.
        button->setChecked(!button->isChecked());
        if (onClick)
            onClick();
    });
    FLayout->insertWidget(FLayout->count() - 1, button);
    FitButtons();
    return button;
}

void TZvSectionBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FitButtons();
}

void TZvSectionBar::FitButtons()
{
    // Large buttons where they all fit; in a low window (800x600) each
    // would cover the caption of the one above, so small ones, the picture
    // beside the caption.
    const int count = ButtonCount();
    const QMargins margins = FLayout->contentsMargins();
    // With spacing 2 and margins of 6 above and below, ten buttons need 10 * 60 + 9 * 2 = 618, so
    // a bar at least 630 high shows them large.
    const bool large = count * kLargeHeight + (count - 1) * FLayout->spacing() <=
                       height() - margins.top() - margins.bottom();
    for (int i = 0; i < count; ++i) {
        QToolButton *b = Button(i);
        if (!b)
            continue;
        b->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
        b->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
        b->setMinimumHeight(large ? kLargeHeight : 0);
    }
}

int TZvSectionBar::ButtonCount() const { return FLayout->count() - 1; }

// Null for an index out of range and for the stretch, which has no widget.
QToolButton *TZvSectionBar::Button(int index) const
{
    QLayoutItem *item = FLayout->itemAt(index);
    return item ? qobject_cast<QToolButton *>(item->widget()) : nullptr;
}

// A name that no button carries clears every mark. setChecked emits no clicked signal, so no
// callback runs.
void TZvSectionBar::SetCurrent(const QString &objectName)
{
    for (int i = 0; i < ButtonCount(); ++i)
        if (QToolButton *b = Button(i))
            b->setChecked(b->objectName() == objectName);
}
