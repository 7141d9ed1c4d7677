#pragma once

#include <QKeySequence>

class QAction;
class QActionGroup;
class QString;
class QWidget;

namespace zv::mail::ui {

// An action of a mail window named `name`: checkable in `group` when one is
// given; a key works while the focus is inside `host`.
QAction *MakeViewAction(QWidget &host, const char *name, const QString &text, QActionGroup *group = nullptr,
                        const QKeySequence &key = {});

} // namespace zv::mail::ui
