#include "platform/ui/widgets/zv_controls.h"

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
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TZvSectionForm::TZvSectionForm(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}
