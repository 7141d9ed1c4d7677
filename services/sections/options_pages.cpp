/*
 * Swaps what a settings page shows by emptying its existing layout, nested layouts one level down
 * included, and adding the new widget.
 */
#include "services/sections/options_pages.h"

#include <QLayout>
#include <QWidget>

TZvOptionsPages::~TZvOptionsPages() = default;

void ReplaceOptionsPage(QWidget *page, QWidget *content)
{
    QLayout *layout = page->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *inner = item->layout())
            while (QLayoutItem *child = inner->takeAt(0)) {
                // takeAt only detaches the item, so its widget needs its own delete.
                delete child->widget();
                delete child;
            }
        delete item->widget();
        delete item;
    }
    layout->addWidget(content);
}
