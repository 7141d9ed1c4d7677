/*
 * Draws an optional coloured frame over a combo box, lets section windows expand in both
 * directions, and builds ready-named actions with a tooltip and shortcut only where given.
 */
#include "platform/ui/widgets/zv_controls.h"

#include <QAction>
#include <QKeySequence>
#include <QPainter>

void TZvComboBox::SetBorderColor(const QColor &color)
{
    if (FBorderColor == color)
        return;
    FBorderColor = color;
    update();
}

void TZvComboBox::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    if (!FBorderColor.isValid())
        return;
    QPainter p(this);
    p.setPen(FBorderColor);
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past its rectangle, so a 100 by 24 box is drawn as 99
    // by 23 to keep the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TZvSectionForm::TZvSectionForm(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QAction *zv::ui::NewViewAction(QObject *owner, const char *name, const QString &text, const QString &hint,
                               const QKeySequence &key)
{
    auto *a = new QAction(text, owner);
    a->setObjectName(QLatin1String(name));
    if (!hint.isEmpty())
        a->setToolTip(hint);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    return a;
}
