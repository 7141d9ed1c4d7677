/*
 * Builds a QAction owned by its host widget and, on request, ties it to an action group and a
 * shortcut.
 */
#include "mail/ui/view_action.h"

#include <QAction>
#include <QActionGroup>
#include <QWidget>

namespace zv::mail::ui {

QAction *MakeViewAction(QWidget &host, const char *name, const QString &text, QActionGroup *group,
                        const QKeySequence &key)
{
    auto *a = new QAction(text, &host);
    a->setObjectName(QLatin1String(name));
    if (group) {
        a->setCheckable(true);
        group->addAction(a);
    }
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // A shortcut is live only through a widget that holds the action, hence adding it here.
        host.addAction(a);
    }
    return a;
}

} // namespace zv::mail::ui
