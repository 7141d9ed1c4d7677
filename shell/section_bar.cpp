#include "shell/section_bar.h"

#include <QToolButton>
#include <QVBoxLayout>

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
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(60);
    connect(button, &QToolButton::clicked, this, [button, onClick = std::move(onClick)] {
        // The check mark follows the section in front, not the click.
        button->setChecked(!button->isChecked());
        if (onClick)
            onClick();
    });
    FLayout->insertWidget(FLayout->count() - 1, button);
    return button;
}

int TZvSectionBar::ButtonCount() const { return FLayout->count() - 1; }

QToolButton *TZvSectionBar::Button(int index) const
{
    QLayoutItem *item = FLayout->itemAt(index);
    return item ? qobject_cast<QToolButton *>(item->widget()) : nullptr;
}

void TZvSectionBar::SetCurrent(const QString &objectName)
{
    for (int i = 0; i < ButtonCount(); ++i)
        if (QToolButton *b = Button(i))
            b->setChecked(b->objectName() == objectName);
}
